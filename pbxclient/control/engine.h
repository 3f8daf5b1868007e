// Making a request of the PBX. Any thread may, and many at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pbxclient/control/message.h"
#include "pbxclient/control/methods.h"

namespace quorin {

class Connection;

inline constexpr int kNoRequest = -1;
inline constexpr int kNoReply = -3;
inline constexpr int kMalformedReply = -4;

// Numbered and encrypted for one connection, and never sent on another.
struct Request {
  std::shared_ptr<Connection> connection;
  RequestType type;
  int cseq;
  std::string record;  // as on the wire, with its separator

  // Nothing behind the reply is read until Connection::resume_reading().
  bool pauses_reading = false;
};

// For the current connection. With a wrapper, the body is that element's text and is escaped here;
// without, it is XML. Nothing when the key exchange has not come far enough for the method.
std::optional<Request> build_req_data(RequestType type, std::string_view body = {},
                                      std::string_view wrapper = {});

std::optional<Request> build_req_data(std::shared_ptr<Connection> connection, RequestType type,
                                      std::string_view body = {}, std::string_view wrapper = {});

// Blocks until the reply is there, the method's time-out has passed or the connection is replaced.
// Returns 0, kNoReply, or kMalformedReply when rspid, sessionid or cseq is empty.
int send_and_parse_response(Request request, ParseResponseParam& reply);

// The same exchange, without a judgement of the reply or a log line.
std::optional<ParseResponseParam> get_response(Request request);

// Queues a request whose reply nobody waits for.
void fill_senddata_to_list(Request request);

// 0 for "200", a positive number as it is, and kMalformedReply for anything else.
int status_code(std::string_view rspid);

}  // namespace quorin
