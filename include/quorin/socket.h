/* Small conveniences over system sockets and over the transport of <quorin/udt.h>.
 *
 * Failure is -1. Its reason is in errno for a system socket, and in udt_getlasterror_code() for
 * the functions that end in _udt. Ports are in host byte order. Nothing here raises SIGPIPE. */
#ifndef QUORIN_SOCKET_H
#define QUORIN_SOCKET_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <quorin/export.h>
#include <quorin/udt.h>

QUORIN_BEGIN_DECLS

typedef enum Socket_Protocol_Type QUORIN_ANY_INT {
  SOCKET_PROTOCOL_UDP = 1, /* Datagrams, or messages. */
  SOCKET_PROTOCOL_TCP = 2  /* A byte stream. */
} Socket_Protocol_Type;

typedef struct MySocket {
  int first;
  int second;
} MySocket;

/* System sockets, IPv4. */

/* Returns a new descriptor with address reuse on. */
QUORIN_API int socket_create(Socket_Protocol_Type proto);

/* Binds to `port`, which must be above 0, on every local address. */
QUORIN_API int socket_bind(int fd, int port);

QUORIN_API int socket_listen(int fd, int backlog);

/* Returns the accepted descriptor. Blocks. `addr` may be NULL. */
QUORIN_API int socket_accept(int fd, struct sockaddr_in* addr);

/* Looks `host` up, then blocks for up to 2 s. */
QUORIN_API int socket_conn(int fd, const char* host, int port);

/* Wait up to `retries` + 1 times for `ms` milliseconds, then receive once and return the byte
 * count. `from` has room for a sockaddr_in, or is NULL. */
QUORIN_API int socket_recv(int fd, char* buf, int size, int retries, int ms);
QUORIN_API int socket_recvfrom(int fd, char* buf, int size, int retries, int ms,
                               struct sockaddr* from);

/* Send once and return the byte count. socket_send() blocks for up to 3 s. */
QUORIN_API int socket_send(int fd, const char* buf, int len);
QUORIN_API int socket_sendto(int fd, const char* buf, int len, const struct sockaddr* to);

QUORIN_API int socket_close(int fd);

/* 0 when both are equal, 1 when they differ, -1 when either is NULL. */
QUORIN_API int socket_cmp(const MySocket* a, const MySocket* b);

/* Transport sockets. */

/* Returns a new socket; see udt_socket2(). */
QUORIN_API int socket_create_udt(Socket_Protocol_Type proto, int af, const char* domain,
                                 const char* linktype);

/* Binds to `port`, which must be above 0, on every local IPv4 address. */
QUORIN_API int socket_bind_udt(int sock, int port);

QUORIN_API int socket_listen_udt(int sock, int backlog);

/* Returns the accepted socket. Blocks. `addr` may be NULL. */
QUORIN_API int socket_accept_udt(int sock, struct sockaddr_in* addr);

/* Sets the socket up as a control connection (a small UDP buffer, no linger, a send time-out of
 * 5 s) and connects it to the numeric address `ip`. Blocks for up to 3 s. Each attempt needs a new
 * socket. */
QUORIN_API int socket_conn_udt(int sock, const char* ip, int port, int af);

/* Returns 0 once all `len` bytes are taken. Blocks as udt_send() does. */
QUORIN_API int socket_send_udt(int sock, const char* buf, int len, int mark);

/* Waits up to `retries` + 1 times for `ms` milliseconds, then returns the result of udt_recv(). */
QUORIN_API int socket_recv_udt(int sock, char* buf, int size, int retries, int ms);

QUORIN_API int socket_close_udt(int sock);

QUORIN_END_DECLS

#endif
