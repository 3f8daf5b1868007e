/* Signing in, staying signed in and signing out. See pbxapp.h for the conventions. */
#ifndef QUORIN_LOGIN_H
#define QUORIN_LOGIN_H

#include <quorin/export.h>

QUORIN_BEGIN_DECLS

/* Which of the PBX's addresses the device can reach. */
enum NetworkState { NETWORK_LAN = 1, NETWORK_REMOTE = 2, NETWORK_BOTH = 3, NETWORK_NONE = 4 };

typedef struct LoginInfo {
  char username[64];
  char password[256]; /* in clear, as its MD5, or a QR-code id, by the kind of login */
  char localip[128];  /* the PBX on the LAN: an address or a host name */
  int localport;
  char publicip[128]; /* the PBX from outside */
  int publicport;
  char pbxidentify[64]; /* the PBX's name at the relay; ";beta" behind it picks the test relay */
  char cachetype[16];   /* a host leaves it empty */
  int resetrelay;       /* 1 forgets the stored relay address first */
} LoginInfo;

QUORIN_END_DECLS

#endif
