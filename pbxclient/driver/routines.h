// The steps of the driver. Each uses the library as a host would, and prints what came of it.
#pragma once

#include <string>

#include "pbxclient/driver/options.h"

namespace quorin {

struct Driver {
  std::string storagepath;  // ends in '/'
  std::string printname;    // in every line
  bool is_login = false;
};

// The local time with milliseconds.
std::string get_current_date();

void initAppInfo(const DriverOptions& options);

void userLogin(Driver& driver, const DriverOptions& options, int logintimes);
void getAllExtStatus(const Driver& driver);
void getAllExtDetailedInfoJson(const Driver& driver);
void getCallCdr(const Driver& driver);
void getRingPriority(const Driver& driver);
void getFollowMe(const Driver& driver);
void getOtherSetting(const Driver& driver);
void userLogout(Driver& driver);

// No request number reaches these.

// One page of contacts. With '1' their photos are fetched into the storage directory too.
void getAllExtDetailedInfo(const Driver& driver, char with_photos);
void getImInfo(const Driver& driver);
void Play_sound_to_exten(const Driver& driver);
void Get_extcontactinfo(const Driver& driver);
void Set_singleconf();
void getPresence(const Driver& driver);

}  // namespace quorin
