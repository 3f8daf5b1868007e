// What the PBX sends: replies and notifications.
#pragma once

#include <string>
#include <variant>

#include "pbxclient/control/methods.h"

namespace quorin {

// The attributes of a reply's root element, each empty when absent, and the whole text.
struct ParseResponseParam {
  std::string rspid;
  std::string sessionid;
  std::string cseq;
  std::string cnt;
  std::string data;
};

struct Reply {
  RequestType type;  // with `cseq`, names the request that is answered
  int cseq;
  ParseResponseParam param;
};

struct Notification {
  int eventid;
  int length;
  int cnt;
  std::string text;
};

// The first stands for a text that is neither, and is dropped.
using Message = std::variant<std::monostate, Reply, Notification>;

// Only the first call does anything.
void init_xml_parser();

// Loads nothing from outside and prints nothing. A text that uses a declared entity is dropped.
Message data_parse_main(std::string text);

}  // namespace quorin
