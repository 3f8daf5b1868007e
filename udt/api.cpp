// Namespace UDT: where failures become a result of -1 and the calling thread's last error.
#include <algorithm>
#include <array>
#include <fstream>
#include <type_traits>

#include <quorin/udt.hpp>

#include "udt/manager.h"

namespace {

using quorin::CUDTUnited;
using quorin::udtError;

// It owns nothing and is never destroyed, so it still serves a host's exit handlers.
CUDTException& lastError() {
  alignas(CUDTException) thread_local unsigned char storage[sizeof(CUDTException)];
  thread_local auto* const error = new (storage) CUDTException;
  return *error;
}

// Only the calls that are expected to allocate report a shortage of memory as such.
enum class Memory { kIncidental, kExpected };

// Returns what `call` returns, 0 if that is nothing, and -1 if it throws.
template <class Call>
auto guard(Call call, Memory memory = Memory::kIncidental) {
  using Returned = decltype(call(CUDTUnited::instance()));
  using Result = std::conditional_t<std::is_void_v<Returned>, int, Returned>;
  const CUDTException unknown(-1, 0, 0);
  try {
    if constexpr (std::is_void_v<Returned>) {
      call(CUDTUnited::instance());
      return 0;
    } else {
      return call(CUDTUnited::instance());
    }
  } catch (const CUDTException& error) {
    lastError() = error;
  } catch (const std::bad_alloc&) {
    lastError() = memory == Memory::kExpected ? udtError(CUDTException::ENOBUF) : unknown;
  } catch (...) {
    lastError() = unknown;
  }
  return Result{-1};
}

void requireArgument(bool valid) {
  if (!valid) throw udtError(CUDTException::EINVPARAM);
}

// A length below 1 is an empty buffer.
size_t bufferSize(const char* buffer, int length) {
  requireArgument(buffer != nullptr || length <= 0);
  return std::max(length, 0);
}

// One of the four results of epoll_wait2.
struct ResultArray {
  std::set<int>* wanted() { return entries != nullptr && count != nullptr ? &ready : nullptr; }

  void deliver() {
    if (wanted() == nullptr) return;
    *count = std::clamp(*count, 0, static_cast<int>(ready.size()));
    std::copy_n(ready.begin(), *count, entries);
  }

  int* entries;
  int* count;
  std::set<int> ready;
};

}  // namespace

namespace UDT {

const int INVALID_SOCK = -1;
const int ERROR = -1;

int startup() {
  return guard([](CUDTUnited& manager) { manager.startup(); });
}

int cleanup() {
  guard([](CUDTUnited& manager) { manager.cleanup(); });
  return 0;
}

int socket(int af, int type, int /*protocol*/) {
  return socket2(af, type, nullptr, nullptr);
}

int socket2(int af, int type, const char* domain, const char* linktype) {
  return guard([&](CUDTUnited& manager) { return manager.newSocket(af, type, domain, linktype); },
               Memory::kExpected);
}

int bind(int u, const sockaddr* name, int namelen) {
  return guard([&](CUDTUnited& manager) { manager.bind(u, name, namelen); }, Memory::kExpected);
}

int bind2(int u, int udpsock) {
  return guard([&](CUDTUnited& manager) { manager.bind(u, udpsock); }, Memory::kExpected);
}

int listen(int u, int backlog) {
  return guard([&](CUDTUnited& manager) { manager.listen(u, backlog); }, Memory::kExpected);
}

int accept(int u, sockaddr* addr, int* addrlen) {
  return guard([&](CUDTUnited& manager) { return manager.accept(u, addr, addrlen); });
}

int connect(int u, const sockaddr* name, int namelen) {
  return guard([&](CUDTUnited& manager) { manager.connect(u, name, namelen); }, Memory::kExpected);
}

int close(int u) {
  return guard([&](CUDTUnited& manager) { manager.close(u); });
}

UDTSockState getsockstate(int u) {
  const int state = guard([&](CUDTUnited& manager) -> int { return manager.getStatus(u); });
  return state == ERROR ? UDTSOCK_ABSENT : static_cast<UDTSockState>(state);
}

int getpeername(int u, sockaddr* name, int* namelen) {
  return guard([&](CUDTUnited& manager) {
    const quorin::CIPAddress address = manager.getpeername(u);
    requireArgument(name != nullptr && namelen != nullptr);
    address.copyTo(name, namelen);
  });
}

int getsockname(int u, sockaddr* name, int* namelen) {
  return guard([&](CUDTUnited& manager) {
    const quorin::CIPAddress address = manager.getsockname(u);
    requireArgument(name != nullptr && namelen != nullptr);
    address.copyTo(name, namelen);
  });
}

int getsockopt(int u, int /*level*/, UDTOpt optname, void* optval, int* optlen) {
  return guard([&](CUDTUnited& manager) {
    const auto engine = manager.lookup(u);
    requireArgument(optlen != nullptr);
    engine->getOpt(optname, optval, *optlen);
  });
}

int setsockopt(int u, int /*level*/, UDTOpt optname, const void* optval, int optlen) {
  return guard([&](CUDTUnited& manager) { manager.lookup(u)->setOpt(optname, optval, optlen); });
}

int send(int u, const char* buf, int len, int /*flags*/, int mark) {
  return guard(
      [&](CUDTUnited& manager) {
        return manager.lookup(u)->send({buf, bufferSize(buf, len)}, mark);
      },
      Memory::kExpected);
}

int recv(int u, char* buf, int len, int /*flags*/) {
  return guard([&](CUDTUnited& manager) {
    return manager.lookup(u)->recv({buf, bufferSize(buf, len)});
  });
}

int sendmsg(int u, const char* buf, int len, int ttl, bool inorder) {
  return guard(
      [&](CUDTUnited& manager) {
        return manager.lookup(u)->sendmsg({buf, bufferSize(buf, len)}, ttl, inorder);
      },
      Memory::kExpected);
}

int recvmsg(int u, char* buf, int len) {
  return guard([&](CUDTUnited& manager) {
    return manager.lookup(u)->recvmsg({buf, bufferSize(buf, len)});
  });
}

int64_t sendfile(int u, std::istream& ifs, int64_t& offset, int64_t size, int block) {
  return guard(
      [&](CUDTUnited& manager) { return manager.lookup(u)->sendfile(ifs, offset, size, block); },
      Memory::kExpected);
}

int64_t recvfile(int u, std::ostream& ofs, int64_t& offset, int64_t size, int block) {
  return guard(
      [&](CUDTUnited& manager) { return manager.lookup(u)->recvfile(ofs, offset, size, block); });
}

int64_t sendfile2(int u, const char* path, int64_t* offset, int64_t size, int block) {
  return guard(
      [&](CUDTUnited&) {
        requireArgument(path != nullptr && offset != nullptr);
        std::ifstream file(path, std::ios::binary);
        return sendfile(u, file, *offset, size, block);
      },
      Memory::kExpected);
}

int64_t recvfile2(int u, const char* path, int64_t* offset, int64_t size, int block) {
  return guard([&](CUDTUnited&) {
    requireArgument(path != nullptr && offset != nullptr);
    std::ofstream file(path, std::ios::binary);
    return recvfile(u, file, *offset, size, block);
  });
}

int select(int /*nfds*/, std::set<int>* readfds, std::set<int>* writefds, std::set<int>* exceptfds,
           const timeval* timeout) {
  return guard(
      [&](CUDTUnited& manager) {
        requireArgument(readfds != nullptr || writefds != nullptr || exceptfds != nullptr);
        return manager.select(readfds, writefds, exceptfds, timeout);
      },
      Memory::kExpected);
}

int selectEx(const std::vector<int>& fds, std::vector<int>* readfds, std::vector<int>* writefds,
             std::vector<int>* exceptfds, int64_t msTimeOut) {
  return guard(
      [&](CUDTUnited& manager) {
        requireArgument(readfds != nullptr || writefds != nullptr || exceptfds != nullptr);
        return manager.selectEx(fds, readfds, writefds, exceptfds, msTimeOut);
      },
      Memory::kExpected);
}

int epoll_create() {
  return guard([](CUDTUnited& manager) { return manager.epoll().create(); });
}

int epoll_add_usock(int eid, int u, const int* events) {
  return guard([&](CUDTUnited& manager) { manager.epoll_add_usock(eid, u, events); });
}

int epoll_add_ssock(int eid, int s, const int* /*events*/) {
  return guard([&](CUDTUnited& manager) { manager.epoll().add_ssock(eid, s); });
}

int epoll_remove_usock(int eid, int u) {
  return guard([&](CUDTUnited& manager) { manager.epoll_remove_usock(eid, u); });
}

int epoll_remove_ssock(int eid, int s) {
  return guard([&](CUDTUnited& manager) { manager.epoll().remove_ssock(eid, s); });
}

int epoll_wait(int eid, std::set<int>* readfds, std::set<int>* writefds, int64_t msTimeOut,
               std::set<int>* lrfds, std::set<int>* lwfds) {
  return guard([&](CUDTUnited& manager) {
    return manager.epoll().wait(eid, readfds, writefds, msTimeOut, lrfds, lwfds);
  });
}

int epoll_wait2(int eid, int* readfds, int* rnum, int* writefds, int* wnum, int64_t msTimeOut,
                int* lrfds, int* lrnum, int* lwfds, int* lwnum) {
  std::array<ResultArray, 4> results = {
      {{readfds, rnum}, {writefds, wnum}, {lrfds, lrnum}, {lwfds, lwnum}}};
  const int count = epoll_wait(eid, results[0].wanted(), results[1].wanted(), msTimeOut,
                               results[2].wanted(), results[3].wanted());
  if (count > 0) {
    for (ResultArray& result : results) result.deliver();
  }
  return count;
}

int epoll_release(int eid) {
  return guard([&](CUDTUnited& manager) { manager.epoll().release(eid); });
}

CUDTException& getlasterror() {
  return lastError();
}

int getlasterror_code() {
  return lastError().getErrorCode();
}

const char* getlasterror_desc() {
  return lastError().getErrorMessage();
}

int perfmon(int u, CPerfMon* perf, bool clear) {
  return guard([&](CUDTUnited& manager) {
    const auto engine = manager.lookup(u);
    requireArgument(perf != nullptr);
    *perf = engine->sample(clear);
  });
}

}  // namespace UDT
