#include "pbxclient/control/engine.h"

#include "pbxclient/control/connection.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/session.h"

namespace quorin {

std::optional<Request> build_req_data(RequestType type, std::string_view body,
                                      std::string_view wrapper) {
  return build_req_data(current_connection(), type, body, wrapper);
}

std::optional<Request> build_req_data(std::shared_ptr<Connection> connection, RequestType type,
                                      std::string_view body, std::string_view wrapper) {
  const std::string method(method_name(type));
  const Keys keys = connection->keys();
  if (check_req_encrypt_correct(type, keys.encryptype)) {
    const std::string sessionid =
        session().with([](const AppSession& s) { return std::string(text_of(s.sessionid)); });
    const int cseq = connection->next_cseq();
    if (auto record = seal_envelope(write_envelope(type, sessionid, cseq, body, wrapper), keys)) {
      return Request{std::move(connection), type, cseq, std::move(*record)};
    }
  } else {
    QLOG_NOTICE("the requested encryption type is incorrect, %s\n", method.c_str());
  }
  QLOG_NOTICE("Generate data error. Method:%s\n", method.c_str());
  return std::nullopt;
}

int send_and_parse_response(Request request, ParseResponseParam& reply) {
  const RequestType type = request.type;
  std::optional<ParseResponseParam> received = get_response(std::move(request));
  if (!received) {
    QLOG_ERROR("Reply timeout. type:%d\n", type);
    return kNoReply;
  }
  reply = std::move(*received);
  return reply.rspid.empty() || reply.sessionid.empty() || reply.cseq.empty() ? kMalformedReply : 0;
}

std::optional<ParseResponseParam> get_response(Request request) {
  const std::shared_ptr<Connection> connection = request.connection;
  const std::chrono::milliseconds timeout = reply_timeout(request.type);
  return connection->exchange(std::move(request), timeout);
}

void fill_senddata_to_list(Request request) {
  const std::shared_ptr<Connection> connection = request.connection;
  connection->send(std::move(request));
}

int status_code(std::string_view rspid) {
  if (rspid == "200") return 0;
  const int status = to_int(rspid);
  return status > 0 ? status : kMalformedReply;
}

}  // namespace quorin
