/*
 * Plays the app around the library: it starts it, logs in to a PBX of its own, and records the
 * events that the callback gets. The callback is a plain function with no object to go with it, so
 * the recorder's state is shared by the process and guarded by one mutex. An event is stored and
 * announced first, and only then handed to the test's action, without the lock.
 */
#include "tests/support/host.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace quorin::test {
namespace {

template <size_t N>
void fill(char (&field)[N], std::string_view text) {
  // copy() returns how many characters it took, N - 1 at most, so the end mark stays inside the
  // field. A field of 4 given "abcdef" holds "abc".
  field[text.copy(field, N - 1)] = '\0';
}

Event copy_of(const EventData& event) {
  Event copy{event.eventid,        event.len,         {},
             event.contactversion, event.totalnotify, event.curnotify};
  // The length decides, not a zero byte, as a payload may be an array of structs.
  if (event.data != nullptr) copy.payload.assign(static_cast<const char*>(event.data), event.len);
  return copy;
}

}  // namespace

// One for the process, and never destroyed: the callback may still be entered while a recorder
// goes.
struct EventRecorder::State {
  static State& get() {
    static auto& state = *new State;
    return state;
  }

  static int record(EventData* data) {
    State& state = get();
    const Event event = copy_of(*data);
    std::unique_lock lock(state.mutex);
    // Both lists take the place that the event is about to get, so this has to come before the
    // push_back.
    state.by_id[event.id].push_back(state.events.size());
    state.by_id[0].push_back(state.events.size());
    state.events.push_back(event);
    state.changed.notify_all();
    // A copy of the pointer keeps the function alive if on_event() replaces it while it runs.
    auto action = state.action;
    if (!action) return 0;

    // Counted before the lock is let go, so the destructor can't miss an action that is about to
    // start.
    ++state.actions_running;
    lock.unlock();
    (*action)(event);
    // Let go before the count drops. Otherwise what the action has captured could be destroyed
    // after the recorder's destructor had returned.
    action.reset();
    lock.lock();
    --state.actions_running;
    state.changed.notify_all();
    return 0;
  }

  std::mutex mutex;  // guards the rest
  std::condition_variable changed;
  std::vector<Event> events;
  std::map<int, std::vector<size_t>> by_id;  // places in `events`; under 0, all of them
  std::shared_ptr<std::function<void(const Event&)>> action;
  int actions_running = 0;
};

EventRecorder::EventRecorder() : state_(&State::get()) {
  // The state outlives each recorder, so events of the one before may still be there.
  clear();
  pbxapp_set_callback(State::record);
}

EventRecorder::~EventRecorder() {
  pbxapp_set_callback(nullptr);
  // The action is taken away first and the running ones are waited for after, so none can begin
  // once the wait is over. An action must not destroy the recorder, as it would wait for itself.
  on_event(nullptr);
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->actions_running == 0; });
}

std::vector<Event> EventRecorder::all(int id) const {
  const std::lock_guard lock(state_->mutex);
  std::vector<Event> found;
  for (const size_t place : state_->by_id[id]) found.push_back(state_->events[place]);
  return found;
}

std::vector<int> EventRecorder::ids() const {
  std::vector<int> found;
  for (const Event& event : all()) found.push_back(event.id);
  return found;
}

size_t EventRecorder::count(int id) const {
  const std::lock_guard lock(state_->mutex);
  // An id not seen so far gets an empty list here, and so a count of 0.
  return state_->by_id[id].size();
}

Event EventRecorder::wait_for(int id, size_t nth, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // The condition is checked before any waiting, so an event that has already come is returned at
  // once.
  if (!state_->changed.wait_for(lock, limit, [&] { return state_->by_id[id].size() >= nth; })) {
    throw std::runtime_error("event " + std::to_string(nth) + " of id " + std::to_string(id) +
                             " did not come");
  }
  return state_->events[state_->by_id[id].at(nth - 1)];
}

void EventRecorder::clear() {
  const std::lock_guard lock(state_->mutex);
  state_->events.clear();
  state_->by_id.clear();
}

void EventRecorder::on_event(std::function<void(const Event&)> action) {
  const std::lock_guard lock(state_->mutex);
  state_->action = action ? std::make_shared<decltype(action)>(std::move(action)) : nullptr;
}

Host::Host(Start start) {
  std::filesystem::create_directory(databases);
  if (start == Start::kNow && start_up() != 0) throw std::runtime_error("start-up failed");
}

Host::~Host() {
  // The logout may still bring events, and the action may refer to locals of the test that are
  // already gone.
  events.on_event(nullptr);
  // Whatever a test has scripted, the logout is not to wait for its time-out.
  pbx.script("LOGOUT", standin::Answer::usual());
  // Lets go the answers that a test has held back, so that no call is left waiting for one.
  pbx.release();
  // The members go after this, the recorder before the PBX and the storage last, so all three are
  // still there for the logout.
  pbxapp_logout();
}

AppInfo Host::app_info() {
  AppInfo app{};
  fill(app.token, kPushToken);
  fill(app.appversion, "3.2");
  fill(app.useragent, "Linux");
  fill(app.devicemark, kDeviceMark);
  return app;
}

int Host::start_up(const AppInfo& app, const UpgradeInfo* upgrade) const {
  pbxapp_set_storage_path(storage.path().c_str());
  return pbxapp_init_app_info(&app, upgrade);
}

LoginInfo Host::login_info(std::string_view user, std::string_view password) const {
  LoginInfo info{};
  fill(info.username, user);
  fill(info.password, password);
  fill(info.localip, standin::kLoopback);
  info.localport = pbx.port();
  return info;
}

int Host::sign_in(std::string_view user, std::string_view password) {
  LoginInfo info = login_info(user, password);
  return pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, &server_info, "custom");
}

// Records are handled in order, so any reply shows that those before it are done.
void Host::settle() {
  if (pbxapp_get_contact_version() < 0) throw std::runtime_error("the PBX did not answer");
}

}  // namespace quorin::test
