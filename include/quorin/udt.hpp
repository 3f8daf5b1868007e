// The transport for C++ hosts. <quorin/udt.h> states the conventions and describes each function
// under its flat name; only what differs is said here. No function throws.
#ifndef QUORIN_UDT_HPP
#define QUORIN_UDT_HPP

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <iosfwd>
#include <set>
#include <vector>

#include <quorin/export.h>
#include <quorin/udt.h>

// A transport error. Its code is major * 1000 + minor.
class QUORIN_API CUDTException {
 public:
  static constexpr int SUCCESS = 0;
  static constexpr int ECONNSETUP = 1000;    // The connection could not be set up,
  static constexpr int ENOSERVER = 1001;     // for want of an answer,
  static constexpr int ECONNREJ = 1002;      // because the peer refused,
  static constexpr int ESOCKFAIL = 1003;     // because the UDP socket failed,
  static constexpr int ESECFAIL = 1004;      // or because the answer did not match the request.
  static constexpr int ECONNFAIL = 2000;     // The connection
  static constexpr int ECONNLOST = 2001;     // is broken or being closed,
  static constexpr int ENOCONN = 2002;       // or does not exist.
  static constexpr int ERESOURCE = 3000;     // The system has run out
  static constexpr int ETHREAD = 3001;       // of threads,
  static constexpr int ENOBUF = 3002;        // or of memory.
  static constexpr int EFILE = 4000;         // A file failed
  static constexpr int EINVRDOFF = 4001;     // when seeking to read,
  static constexpr int ERDPERM = 4002;       // when reading,
  static constexpr int EINVWROFF = 4003;     // when seeking to write,
  static constexpr int EWRPERM = 4004;       // or during a transfer in either direction.
  static constexpr int EINVOP = 5000;        // The call is not possible:
  static constexpr int EBOUNDSOCK = 5001;    // the socket is bound,
  static constexpr int ECONNSOCK = 5002;     // the socket is connected,
  static constexpr int EINVPARAM = 5003;     // an argument is wrong,
  static constexpr int EINVSOCK = 5004;      // there is no such socket,
  static constexpr int EUNBOUNDSOCK = 5005;  // the socket is not bound,
  static constexpr int ENOLISTEN = 5006;     // the socket does not listen,
  static constexpr int ERDVNOSERV = 5007;    // a rendezvous socket can't listen,
  static constexpr int ERDVUNBOUND = 5008;   // a rendezvous socket must be bound,
  static constexpr int ESTREAMILL = 5009;    // the socket is a SOCK_STREAM,
  static constexpr int EDGRAMILL = 5010;     // the socket is a SOCK_DGRAM,
  static constexpr int EDUPLISTEN = 5011;    // the port has a listener already,
  static constexpr int ELARGEMSG = 5012;     // the message is larger than the send buffer,
  static constexpr int EINVPOLLID = 5013;    // or there is no such epoll ID.
  static constexpr int EASYNCFAIL = 6000;    // The call would have to wait
  static constexpr int EASYNCSND = 6001;     // for room to send,
  static constexpr int EASYNCRCV = 6002;     // for something to receive,
  static constexpr int ETIMEOUT = 6003;      // or longer than its time-out.
  static constexpr int EPEERERR = 7000;      // The peer could not write the file it receives.
  static constexpr int EUNKNOWN = -1;

  // `err` is a system error number, 0 for none, or -1 for the calling thread's errno.
  explicit CUDTException(int major = 0, int minor = 0, int err = -1) noexcept;
  CUDTException(const CUDTException& other) noexcept;
  CUDTException& operator=(const CUDTException& other) noexcept;
  virtual ~CUDTException();

  // The text belongs to this object.
  virtual const char* getErrorMessage();
  virtual int getErrorCode() const;
  virtual void clear();

 private:
  int m_iMajorCode;
  int m_iMinorCode;
  int m_iSystemError;
  char m_acText[256] = {};
};

namespace UDT {

// Both are -1.
QUORIN_API extern const int INVALID_SOCK;
QUORIN_API extern const int ERROR;

QUORIN_API int startup();
QUORIN_API int cleanup();

QUORIN_API int socket(int af, int type, int protocol);
QUORIN_API int socket2(int af, int type, const char* domain, const char* linktype);
QUORIN_API int bind(int u, const sockaddr* name, int namelen);
QUORIN_API int bind2(int u, int udpsock);
QUORIN_API int listen(int u, int backlog);
QUORIN_API int accept(int u, sockaddr* addr, int* addrlen);
QUORIN_API int connect(int u, const sockaddr* name, int namelen);

// Closes a broken socket too, and fails with 5004 for one that is closed or unknown.
QUORIN_API int close(int u);

QUORIN_API UDTSockState getsockstate(int u);
QUORIN_API int getpeername(int u, sockaddr* name, int* namelen);
QUORIN_API int getsockname(int u, sockaddr* name, int* namelen);

// Every truth value is a bool here.
QUORIN_API int getsockopt(int u, int level, UDTOpt optname, void* optval, int* optlen);
QUORIN_API int setsockopt(int u, int level, UDTOpt optname, const void* optval, int optlen);

QUORIN_API int send(int u, const char* buf, int len, int flags, int mark);
QUORIN_API int recv(int u, char* buf, int len, int flags);
QUORIN_API int sendmsg(int u, const char* buf, int len, int ttl, bool inorder);
QUORIN_API int recvmsg(int u, char* buf, int len);

QUORIN_API int64_t sendfile(int u, std::istream& ifs, int64_t& offset, int64_t size, int block);
QUORIN_API int64_t recvfile(int u, std::ostream& ofs, int64_t& offset, int64_t size, int block);
QUORIN_API int64_t sendfile2(int u, const char* path, int64_t* offset, int64_t size, int block);
QUORIN_API int64_t recvfile2(int u, const char* path, int64_t* offset, int64_t size, int block);

// Blocks until a socket is ready or `timeout` (null: no limit) is over, replaces each given set by
// its ready sockets and returns how many they are. A broken socket is ready in every set.
QUORIN_API int select(int nfds, std::set<int>* readfds, std::set<int>* writefds,
                      std::set<int>* exceptfds, const timeval* timeout);

// Sorts the ready ones of `fds` into the given vectors; broken, closed and unknown sockets go to
// `exceptfds` alone. A negative time-out means no limit.
QUORIN_API int selectEx(const std::vector<int>& fds, std::vector<int>* readfds,
                        std::vector<int>* writefds, std::vector<int>* exceptfds, int64_t msTimeOut);

QUORIN_API int epoll_create();
QUORIN_API int epoll_add_usock(int eid, int u, const int* events = nullptr);
QUORIN_API int epoll_add_ssock(int eid, int s, const int* events = nullptr);
QUORIN_API int epoll_remove_usock(int eid, int u);
QUORIN_API int epoll_remove_ssock(int eid, int s);

// Both return the number of ready entries.
QUORIN_API int epoll_wait(int eid, std::set<int>* readfds, std::set<int>* writefds,
                          int64_t msTimeOut, std::set<int>* lrfds = nullptr,
                          std::set<int>* lwfds = nullptr);
QUORIN_API int epoll_wait2(int eid, int* readfds, int* rnum, int* writefds, int* wnum,
                           int64_t msTimeOut, int* lrfds = nullptr, int* lrnum = nullptr,
                           int* lwfds = nullptr, int* lwnum = nullptr);

QUORIN_API int epoll_release(int eid);

QUORIN_API CUDTException& getlasterror();
QUORIN_API int getlasterror_code();
QUORIN_API const char* getlasterror_desc();

QUORIN_API int perfmon(int u, CPerfMon* perf, bool clear);

}  // namespace UDT

#endif
