/* The transport: a reliable byte stream, or a stream of messages, over UDP (UDT version 4), either
 * straight to a peer or through the cloud relay.
 *
 * - A socket is an int ID above 0, not a descriptor.
 * - Unless it says otherwise, a function returns 0, or -1 after recording the calling thread's last
 *   error. A call that succeeds leaves the last error as it was. The codes are listed with
 *   CUDTException in <quorin/udt.hpp>; the usual ones are 5003 (bad argument), 5004 (no such
 *   socket), 2001 (connection broken or being closed) and 2002 (not connected).
 * - Any thread may call any function. Closing a socket, or the last udt_cleanup(), wakes the calls
 *   that are blocked on it, and they fail.
 * - An address is a sockaddr_in for an AF_INET socket and a sockaddr_in6 for any other. A buffer
 *   that receives one must have room for it; its length argument is only written.
 * - No keep-alive is sent. A connection that hears nothing for about 46 s breaks. */
#ifndef QUORIN_UDT_H
#define QUORIN_UDT_H

#include <stdint.h>
#include <sys/socket.h>

#include <quorin/export.h>

/* C lets a caller pass any int for an enumeration; this makes that well defined in C++ too. */
#ifdef __cplusplus
#define QUORIN_ANY_INT : int
#else
#define QUORIN_ANY_INT
#endif

QUORIN_BEGIN_DECLS

/* "Unopened": can be set only before the socket is bound or first connects.
 * "Unconnected": can't be set while it connects or is connected. */
typedef enum UDTOpt QUORIN_ANY_INT {
  /* int, bytes of a whole IP packet; 1564. Unopened. Bind and connect need at least 156, and a
   * connection uses at most 2076. */
  UDTOPT_SEGMENT_SIZE = 0,
  /* Whether sending blocks, and whether receiving, accepting and connecting do; both on.
   * udt_setsockopt() takes an int; everywhere else the value is one byte. */
  UDTOPT_SEND_BLOCKING = 1,
  UDTOPT_RECV_BLOCKING = 2,
  /* Set: the address of a CCCVirtualFactory, which is cloned. Unconnected. Get: a CCC*. */
  UDTOPT_CONGESTION_CONTROL = 3,
  UDTOPT_FLOW_WINDOW = 4,     /* int, packets in flight; 25600. Unconnected. */
  UDTOPT_SEND_BUFFER = 5,     /* int, bytes; 8192 packets. Unopened. */
  UDTOPT_RECV_BUFFER = 6,     /* int, bytes; 8192 packets. Unopened. */
  UDTOPT_LINGER = 7,          /* struct linger; on, 180 s. */
  UDTOPT_UDP_SEND_BUFFER = 8, /* int, bytes; 65536. Unopened. */
  UDTOPT_UDP_RECV_BUFFER = 9, /* int, bytes; 12812288. Unopened. */
  UDTOPT_RENDEZVOUS = 12,     /* One byte; off. Unconnected. */
  UDTOPT_SEND_TIMEOUT = 13,   /* int, milliseconds; -1 for none. */
  UDTOPT_RECV_TIMEOUT = 14,   /* int, milliseconds; -1 for none. */
  UDTOPT_REUSE_ADDRESS = 15,  /* One byte: sockets bound to one port share it; on. Unopened. */
  UDTOPT_MAX_BANDWIDTH = 16,  /* int64_t, bytes per second; -1 for no limit. */
  UDTOPT_STATE = 17,          /* int, read only: a UDTSockState. */
  UDTOPT_EVENTS = 18,         /* int, read only: UDTEPOLL_ bits. */
  UDTOPT_SEND_PENDING = 19,   /* int, read only: packets that the peer has not acknowledged. */
  UDTOPT_RECV_PENDING = 20    /* int, read only: packets that wait to be read. */
} UDTOpt;

typedef enum UDTSockState QUORIN_ANY_INT {
  UDTSOCK_INIT = 1,
  UDTSOCK_OPENED = 2,
  UDTSOCK_LISTENING = 3,
  UDTSOCK_CONNECTING = 4,
  UDTSOCK_CONNECTED = 5,
  UDTSOCK_BROKEN = 6,
  UDTSOCK_CLOSING = 7,
  UDTSOCK_CLOSED = 8,
  UDTSOCK_ABSENT = 9 /* No socket has this ID. */
} UDTSockState;

enum { UDTEPOLL_READ = 1, UDTEPOLL_WRITE = 4, UDTEPOLL_ERROR = 8 };

/* The statistics of one connection. */
typedef struct CPerfMon {
  int64_t elapsed_ms;

  /* Since the socket was opened. Packets are data packets, retransmissions included. */
  int64_t total_packets_sent;
  int64_t total_packets_received;
  int total_send_losses;
  int total_receive_losses;
  int total_retransmissions;
  int total_acks_sent;
  int total_acks_received;
  int total_naks_sent;
  int total_naks_received;
  int64_t total_sending_us; /* The time during which the send buffer was not empty. */

  /* Since the last sample that cleared. */
  int64_t packets_sent;
  int64_t packets_received;
  int send_losses;
  int receive_losses;
  int retransmissions;
  int acks_sent;
  int acks_received;
  int naks_sent;
  int naks_received;
  double send_mbps;
  double receive_mbps;
  int64_t sending_us;

  /* At the moment of the sample. The windows count packets. */
  double send_period_us;
  int flow_window;
  int congestion_window;
  int packets_in_flight;
  double rtt_ms;
  double capacity_mbps;
  int free_send_bytes;
  int free_receive_bytes;
} CPerfMon;

/* Calls of these two pair up; making a socket while the transport is stopped counts as a start.
 * The last cleanup closes every socket and ends every thread before it returns. It waits only for
 * non-blocking sockets that were closed with unsent data and still linger. */
QUORIN_API int udt_startup(void);
QUORIN_API int udt_cleanup(void);

/* Returns a new socket, or -1. `type` is SOCK_STREAM or SOCK_DGRAM; `protocol` is ignored. */
QUORIN_API int udt_socket(int af, int type, int protocol);

/* The same, with the texts of the relay framing; either may be NULL. Framed datagrams carry
 * `domain` (63 characters are kept), and the `linktype` "qcs" says that the peer is the relay. */
QUORIN_API int udt_socket2(int af, int type, const char* domain, const char* linktype);

QUORIN_API int udt_bind(int sock, const struct sockaddr* addr, int addrlen);

/* Binds to an existing UDP socket, which the transport takes over and closes. If it already has a
 * reusable socket on that port, it shares that one and leaves `udpsock` to the caller. */
QUORIN_API int udt_bind2(int sock, int udpsock);

QUORIN_API int udt_listen(int sock, int backlog);

/* Returns a connected socket, or -1. Blocks; a non-blocking listener fails with 6002 instead.
 * `addr` may be NULL. Here and in udt_getpeername and udt_getsockname, `*addrlen` is the room at
 * `addr`: no more is written, and it is set to the address's whole length (16 or 28). */
QUORIN_API int udt_accept(int sock, struct sockaddr* addr, int* addrlen);

/* Blocks for up to 3 s (30 s for a rendezvous), then fails with 1001; 1002 means refused. A
 * non-blocking socket returns at once: it later raises UDTEPOLL_WRITE when it is connected, or
 * raises UDTEPOLL_ERROR and stays UDTSOCK_CONNECTING until it is closed. */
QUORIN_API int udt_connect(int sock, const struct sockaddr* addr, int addrlen);

/* With linger on and blocking sends, waits until the peer has all the data or the linger time is
 * over. A socket that is broken, closed or unknown needs no closing: the result is 0. */
QUORIN_API int udt_close(int sock);

/* Returns a UDTSockState. */
QUORIN_API int udt_getsockstate(int sock);

QUORIN_API int udt_getpeername(int sock, struct sockaddr* addr, int* addrlen);

/* Once connected, the host part is the one that the peer says it sees. */
QUORIN_API int udt_getsockname(int sock, struct sockaddr* addr, int* addrlen);

/* `level` is ignored. `len` is the size of `value`; the getter replaces it by the size written. */
QUORIN_API int udt_getsockopt(int sock, int level, UDTOpt opt, void* value, int* len);
QUORIN_API int udt_setsockopt(int sock, int level, UDTOpt opt, const void* value, int len);

/* SOCK_STREAM. Returns the bytes taken, which may be fewer than `len`, or -1. Blocks while the
 * buffer is full (6003 after the time-out, 6001 if non-blocking). With `mark` 1, the first
 * transmission of each packet carries the relay's mark bit. `flags` is ignored. */
QUORIN_API int udt_send(int sock, const char* buf, int len, int flags, int mark);

/* SOCK_STREAM. Returns the bytes read, or -1. Blocks while there are none (6003 after the time-out,
 * 6002 if non-blocking). After the peer has closed, what it sent is read first, then 2001 follows.
 * `flags` is ignored. */
QUORIN_API int udt_recv(int sock, char* buf, int len, int flags);

/* SOCK_DGRAM. Sends one whole message and returns `len`, or -1; blocks as udt_send() does. It is
 * given up when it needs repair after `ttl` milliseconds (-1: never). Unless `inorder`, it may be
 * delivered ahead of earlier messages. */
QUORIN_API int udt_sendmsg(int sock, const char* buf, int len, int ttl, int inorder);

/* SOCK_DGRAM. Reads one message and returns its length, or -1; blocks as udt_recv() does. What
 * does not fit into `buf` is lost. */
QUORIN_API int udt_recvmsg(int sock, char* buf, int len);

/* SOCK_STREAM. Transfer `size` bytes of a file from *offset on, `block` bytes at a time, and
 * advance *offset. They return the bytes transferred, or -1, and always block. The sender stops
 * early at the end of its file; the receiver creates or empties its file. */
QUORIN_API int64_t udt_sendfile2(int sock, const char* path, int64_t* offset, int64_t size,
                                 int block);
QUORIN_API int64_t udt_recvfile2(int sock, const char* path, int64_t* offset, int64_t size,
                                 int block);

/* The calling thread's last error. The text is valid until that thread's next failing call. */
QUORIN_API const char* udt_getlasterror_desc(void);
QUORIN_API int udt_getlasterror_code(void);
QUORIN_API void udt_clearlasterror(void);

QUORIN_API int udt_perfmon(int sock, CPerfMon* perf, int clear);

/* Returns a new epoll ID, or -1. */
QUORIN_API int udt_epoll_create(void);

/* `events` points to UDTEPOLL_ bits; NULL watches all three. */
QUORIN_API int udt_epoll_add_usock(int eid, int sock, const int* events);

/* Watches a system descriptor below 1024 for whatever a wait asks; `events` is ignored. */
QUORIN_API int udt_epoll_add_ssock(int eid, int syssock, const int* events);

QUORIN_API int udt_epoll_remove_usock(int eid, int sock);
QUORIN_API int udt_epoll_remove_ssock(int eid, int syssock);

/* Blocks for up to `ms` milliseconds (negative: no limit) until something is ready, and fails with
 * 6003 if nothing is. Each array comes with its count, capacity in and entries out; a pair may be
 * NULL. The first two pairs are for transport sockets, the others for system descriptors. An error
 * is reported once: in `readfds` when that is given, else in `writefds`. */
QUORIN_API int udt_epoll_wait2(int eid, int* readfds, int* rnum, int* writefds, int* wnum,
                               int64_t ms, int* lrfds, int* lrnum, int* lwfds, int* lwnum);

QUORIN_API int udt_epoll_release(int eid);

QUORIN_END_DECLS

#endif
