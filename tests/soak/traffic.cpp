/*
 * Keeps the library busy from many threads and checks that what comes back is right. Each worker
 * repeats one kind of work, such as a request with a unique number, a read of the store or a SIP
 * call, while the library's callback counts events. Atomic counters are the link between them: the
 * await functions wait for a counter to rise, and flow compares them over a stretch of time. A
 * wrong answer fails the run at once, but an absent one is only left uncounted, since disturbances
 * cut connections.
 */
#include "tests/soak/traffic.h"

#include <numeric>

#include "runtime/text.h"
#include "tests/soak/site.h"
#include "tests/support/host.h"
#include "tests/support/process.h"
#include "tests/support/relay_host.h"

namespace quorin::soak {
namespace {

using namespace std::chrono_literals;
using test::Result;

constexpr Seconds kReplyTimeout = 30s;
constexpr int kFirstNumber = 1000;  // above every status that means something

// The callback is given only the event, so it finds its object here. There can be one Traffic at a
// time.
std::atomic<Traffic*> listener = nullptr;

// These give the number that came back, or nothing when no reply did.

std::optional<int> ask_for_record(int number) {
  const Result<SingleConfig> config(pbxapp_get_singleconf(std::to_string(number).c_str()));
  return config ? std::optional(to_int(config->confvalue)) : std::nullopt;
}

std::optional<int> ask_for_list(int number) {
  int count = 0;
  const Result<ExtensionVersion> list(pbxapp_get_ext_version(number, &count));
  if (!list) return std::nullopt;
  if (count != kListLength) fail(format("a list came with %d of %d records", count, kListLength));
  for (int i = 0; i < count; ++i) {
    // Gives back the first number that differs, for make_request to report. If request 1001 gets a
    // record with 1004, the run fails with both numbers.
    if (const int version = to_int(list.get()[i].version); version != number) return version;
  }
  return number;
}

std::optional<int> ask_for_status(int number) {
  const int status = pbxapp_operate_voicemail("read", std::to_string(number).c_str());
  // It is -1 while a new connection has no key yet.
  return status == -1 || status == -3 ? std::nullopt : std::optional(status);
}

// The first request gives up after 30 s and its answer comes at 40 s, when the next one has waited
// for about 10. A library that matched the two wrongly would return a result here.
void wait_in_vain() {
  const Result<IMInfo> info(Watchdog::timed("request", kReplyTimeout, pbxapp_get_im_info));
  if (info) fail("a request that the PBX had not answered got a reply");
}

// The rows are not examined, and none at all is fine. What counts is that reading ends in time
// while new call records are being stored.
void read_store() {
  int count = 0;
  const auto read = [&] { return pbxapp_cdr_read(&count); };
  const Result<Cdr> rows(Watchdog::timed("pbxapp_cdr_read", kReplyTimeout, read));
}

// The answer to the request, if it comes in time.
std::optional<std::string> transact(const test::UdpPeer& phone, const char* method,
                                    const std::string& call_id, const std::string& body) {
  // The same text is sent and searched for. It tells calls apart by id, and the INVITE from the
  // BYE of one call by method, so a late answer to an earlier request is passed over. Each such
  // stray starts the 500 ms anew.
  const std::string headers = format("Call-ID: %s\r\nCSeq: 1 %s\r\n", call_id.c_str(), method);
  phone.send(test::kLocalSipPort,
             format("%s sip:1002@pbx.invalid SIP/2.0\r\n%sContent-Length: %zu\r\n\r\n%s", method,
                    headers.c_str(), body.size(), body.c_str()));
  while (auto answer = phone.receive(500ms)) {
    if (contains(answer->text, headers)) return std::move(answer->text);
  }
  return std::nullopt;
}

// Waits for two more, since one may have been under way already.
void await_more(const char* what, Seconds limit, const std::atomic<int>& count) {
  const int target = count + 2;
  await(what, limit, [&] { return count >= target; });
}

}  // namespace

Traffic::Traffic() {
  // Set before the callback is registered, since an event may come right after that.
  listener = this;
  pbxapp_set_callback(take_event);
  for (std::atomic<int>& replies : replies_) {
    repeat(10ms, [this, &replies] { make_request(replies); });
  }
  repeat(10ms, wait_in_vain);
  repeat(500ms, read_store);
  repeat(50ms, [this] { place_call(); });
}

Traffic::~Traffic() {
  for (std::jthread& thread : threads_) thread.request_stop();
  // Requests that are waiting end with the connection. One that comes just after would wait for
  // its time-out, so each thread has time to see the stop first.
  std::this_thread::sleep_for(100ms);
  log_out();
  // Joins the threads while the counters and the phone they use still exist. The callback goes
  // last, because the logout and the last requests may still cause events.
  threads_.clear();
  pbxapp_set_callback(nullptr);
}

void Traffic::repeat(std::chrono::milliseconds gap, std::function<void()> work) {
  threads_.emplace_back([this, gap, work = std::move(work)](const std::stop_token& stop) {
    for (; !stop.stop_requested(); std::this_thread::sleep_for(gap)) {
      // Pausing skips new work but doesn't interrupt what is under way. The thread keeps looping,
      // so it still sees a stop.
      if (!paused_) work();
    }
  });
}

int Traffic::take_event(EventData* event) {
  Traffic& traffic = *listener;
  switch (event->eventid) {
    case EVENT_LOGIN_SUCCESS:
      return ++traffic.logins_;
    case EVENT_RELOGIN_FAILED:
      return ++traffic.warnings_;
    case EVENT_CDR_UPDATED:
      return ++traffic.call_records_;
    case EVENT_EXT_STATUS_CHANGED: {
      const int number = static_cast<const ExtStatus*>(event->data)->presenceid;
      // After 41, a 42 finds 41 and is in order; a 43, or a second 41, counts as a gap. It is no
      // failure yet, since numbers pass unheard between connections. That is for flow to judge.
      if (traffic.last_notification_.exchange(number) != number - 1) ++traffic.gaps_;
      return ++traffic.notifications_;
    }
    default:
      // A disturbance that brings about a new kind of event needs a case above, or it fails the
      // run here.
      fail(format("event %d, for which nothing gave cause", event->eventid));
  }
}

void Traffic::make_request(std::atomic<int>& replies) {
  constexpr std::array kQuestions{ask_for_record, ask_for_list, ask_for_status};
  // The counter is shared by the callers, so no two requests have the same number. It also picks
  // the question: 1000 asks for a list, 1001 for a status and 1002 for a record.
  const int number = kFirstNumber + requests_++;
  const auto ask = [&] { return kQuestions[number % kQuestions.size()](number); };
  const std::optional<int> reply = Watchdog::timed("request", kReplyTimeout, ask);
  if (!reply) return;
  if (*reply != number) fail(format("request %d got the reply %d", number, *reply));
  ++replies;
}

// With an offer, so that each call also asks the relay for media ports.
void Traffic::place_call() {
  const std::string call_id = format("call-%d", ++sip_calls_placed_);
  const std::string name = "s=" + call_id + "\r\n";
  const auto answer = transact(phone_, "INVITE", call_id,
                               name + "c=IN IP4 192.0.2.1\r\nm=audio 4000 RTP/AVP 0\r\n");
  // The SIP server returns the offer as it got it, so the answer must have this call's name. Port
  // 4000 in it would mean that the relay had not put its own media port there.
  if (answer && (!contains(*answer, name) || contains(*answer, "m=audio 4000 "))) {
    fail(call_id + " was answered with: " + *answer);
  }
  // The BYE is sent even if the INVITE got no answer, but only a call with both answers counts.
  if (transact(phone_, "BYE", call_id, "") && answer) ++sip_calls_completed_;
}

void Traffic::await_replies(Seconds limit) const {
  // Each thread is awaited by itself, so a stuck one can't hide behind the others. The limit
  // applies to each in turn, not to the whole.
  for (const auto& replies : replies_) await_more("a thread got no reply", limit, replies);
}

void Traffic::await_notifications(Seconds limit) const {
  await_more("no notification came", limit, notifications_);
}

void Traffic::await_sip(Seconds limit) const {
  await_more("no SIP call got through", limit, sip_calls_completed_);
}

void Traffic::flow(Seconds time) const {
  const int logins = logins_;
  const int gaps = gaps_;
  std::this_thread::sleep_for(time);
  // A new connection's first notifications can overtake the event of its login.
  if (gaps_ != gaps && !test::eventually([&] { return logins_ != logins; })) {
    fail("notifications were lost, repeated or reordered within one connection");
  }
}

void Traffic::report() const {
  // Only replies with the right number were counted, so the shortfall against the requests is what
  // was cut off, timed out or is still waiting.
  const int replies = std::accumulate(replies_.begin(), replies_.end(), 0);
  say(format("%d logins; told %d times that a re-login was failing", logins_.load(),
             warnings_.load()));
  say(format("%d requests from %d threads, %d answered, each to its own caller", requests_.load(),
             kCallers, replies));
  say(format("%d notifications, and %d call records stored", notifications_.load(),
             call_records_.load()));
  say(format("%d SIP calls through the tunnel", sip_calls_completed_.load()));
}

void log_out() {
  Watchdog::timed("pbxapp_logout", 6.1s, pbxapp_logout);
}

}  // namespace quorin::soak
