/* The shortest host: signs in, lists the extensions, prints events and logs out.
 *
 *   mkdir -p storage/databases
 *   host storage ADDRESS PORT USER PASSWORD */
#include <stdio.h>
#include <stdlib.h>

#include <quorin/pbxapp.h>

/* Any of the library's threads may call this, and the event is gone when it returns. */
static int on_event(EventData* event) {
  printf("event %d with %d bytes\n", event->eventid, event->len);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: host STORAGE ADDRESS PORT USER PASSWORD\n");
    return 2;
  }

  /* A real host makes up a device mark once, at random, and keeps it secret. */
  const AppInfo app = {.appversion = "1.0", .useragent = "Example", .devicemark = "example-device"};
  if (pbxapp_set_storage_path(argv[1]) != 0) {
    fprintf(stderr, "the storage path is too long\n");
    return 2;
  }
  pbxapp_set_callback(on_event);
  pbxapp_init_app_info(&app, NULL);

  LoginInfo login = {.localport = atoi(argv[3])};
  snprintf(login.localip, sizeof login.localip, "%s", argv[2]);
  snprintf(login.username, sizeof login.username, "%s", argv[4]);
  snprintf(login.password, sizeof login.password, "%s", argv[5]);
  ServerInfo server;
  const int result = pbxapp_login_by_user_input(&login, NETWORK_LAN, NULL, &server, "custom");
  if (result != 0) {
    fprintf(stderr, "the login failed with %d\n", result);
    return 1;
  }
  printf("signed in to PBX %s; register at %s:%s\n", server.sn, server.registerip,
         server.registerport);

  int count = 0;
  ExtStatus* extensions = pbxapp_get_extstatus(&count);
  for (int i = 0; i < count; ++i) {
    printf("extension %s has status %d\n", extensions[i].extension, extensions[i].status);
  }
  pbxapp_free((void**)&extensions);

  return pbxapp_logout();
}
