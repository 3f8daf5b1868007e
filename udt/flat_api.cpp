// The transport under plain C names.
#include <cstring>

#include <quorin/udt.h>
#include <quorin/udt.hpp>

namespace {

int status(int result) {
  return result == UDT::ERROR ? -1 : 0;
}

}  // namespace

int udt_startup() {
  return status(UDT::startup());
}

int udt_cleanup() {
  return status(UDT::cleanup());
}

int udt_socket(int af, int type, int protocol) {
  return UDT::socket(af, type, protocol);
}

int udt_socket2(int af, int type, const char* domain, const char* linktype) {
  return UDT::socket2(af, type, domain, linktype);
}

int udt_bind(int sock, const sockaddr* addr, int addrlen) {
  return status(UDT::bind(sock, addr, addrlen));
}

int udt_bind2(int sock, int udpsock) {
  return status(UDT::bind2(sock, udpsock));
}

int udt_listen(int sock, int backlog) {
  return status(UDT::listen(sock, backlog));
}

int udt_accept(int sock, sockaddr* addr, int* addrlen) {
  return UDT::accept(sock, addr, addrlen);
}

int udt_connect(int sock, const sockaddr* addr, int addrlen) {
  return status(UDT::connect(sock, addr, addrlen));
}

int udt_close(int sock) {
  return UDT::getsockstate(sock) <= UDTSOCK_CONNECTED ? status(UDT::close(sock)) : 0;
}

int udt_getsockstate(int sock) {
  return UDT::getsockstate(sock);
}

int udt_getpeername(int sock, sockaddr* addr, int* addrlen) {
  return status(UDT::getpeername(sock, addr, addrlen));
}

int udt_getsockname(int sock, sockaddr* addr, int* addrlen) {
  return status(UDT::getsockname(sock, addr, addrlen));
}

int udt_getsockopt(int sock, int level, UDTOpt opt, void* value, int* len) {
  return status(UDT::getsockopt(sock, level, opt, value, len));
}

int udt_setsockopt(int sock, int level, UDTOpt opt, const void* value, int len) {
  const bool isBlockingFlag = opt == UDTOPT_SEND_BLOCKING || opt == UDTOPT_RECV_BLOCKING;
  if (isBlockingFlag && value != nullptr && len >= static_cast<int>(sizeof(int))) {
    int number = 0;
    std::memcpy(&number, value, sizeof number);
    const bool flag = number != 0;
    return status(UDT::setsockopt(sock, level, opt, &flag, sizeof flag));
  }
  return status(UDT::setsockopt(sock, level, opt, value, len));
}

int udt_send(int sock, const char* buf, int len, int flags, int mark) {
  return UDT::send(sock, buf, len, flags, mark);
}

int udt_recv(int sock, char* buf, int len, int flags) {
  return UDT::recv(sock, buf, len, flags);
}

int udt_sendmsg(int sock, const char* buf, int len, int ttl, int inorder) {
  return UDT::sendmsg(sock, buf, len, ttl, inorder != 0);
}

int udt_recvmsg(int sock, char* buf, int len) {
  return UDT::recvmsg(sock, buf, len);
}

int64_t udt_sendfile2(int sock, const char* path, int64_t* offset, int64_t size, int block) {
  return UDT::sendfile2(sock, path, offset, size, block);
}

int64_t udt_recvfile2(int sock, const char* path, int64_t* offset, int64_t size, int block) {
  return UDT::recvfile2(sock, path, offset, size, block);
}

const char* udt_getlasterror_desc() {
  return UDT::getlasterror_desc();
}

int udt_getlasterror_code() {
  return UDT::getlasterror_code();
}

void udt_clearlasterror() {
  UDT::getlasterror().clear();
}

int udt_perfmon(int sock, CPerfMon* perf, int clear) {
  return status(UDT::perfmon(sock, perf, clear != 0));
}

int udt_epoll_create() {
  return UDT::epoll_create();
}

int udt_epoll_add_usock(int eid, int sock, const int* events) {
  return status(UDT::epoll_add_usock(eid, sock, events));
}

int udt_epoll_add_ssock(int eid, int syssock, const int* /*events*/) {
  return status(UDT::epoll_add_ssock(eid, syssock));
}

int udt_epoll_remove_usock(int eid, int sock) {
  return status(UDT::epoll_remove_usock(eid, sock));
}

int udt_epoll_remove_ssock(int eid, int syssock) {
  return status(UDT::epoll_remove_ssock(eid, syssock));
}

int udt_epoll_wait2(int eid, int* readfds, int* rnum, int* writefds, int* wnum, int64_t ms,
                    int* lrfds, int* lrnum, int* lwfds, int* lwnum) {
  return status(
      UDT::epoll_wait2(eid, readfds, rnum, writefds, wnum, ms, lrfds, lrnum, lwfds, lwnum));
}

int udt_epoll_release(int eid) {
  return status(UDT::epoll_release(eid));
}
