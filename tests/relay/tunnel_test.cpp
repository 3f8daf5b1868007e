// The life of the tunnel: its start, its losses, and the stop of both tasks.
#include "relay/tunnel.h"

#include "runtime/clock.h"
#include "session/guards.h"
#include "session/tasks.h"
#include "standin/relay/listener.h"
#include "tests/relay/fixture.h"
#include "tests/relay/plain_socket.h"

namespace quorin::test {
namespace {

class TunnelTask : public RelayTest {
 protected:
  static bool task_ends() {
    // The thread variable goes back to 0 when the task ends.
    return eventually([] { return thread_vars_get(qcstcpthread()) == 0; });
  }

  static bool hears(size_t count) {
    // Asks for the exact number, so an event too many fails as well.
    return eventually([&] { return events().size() == count; });
  }

  void authentication(const RelayAnswer& answer) {
    relay_.script([&](RelayScript& script) { script.authentication = answer; });
  }

  // Cuts the tunnel, and points the session at a port that refuses connections.
  void lose_the_relay() {
    // The session is changed before the cut, so that the first reconnect already goes to the wrong
    // port.
    session().with([&](AppSession& s) { s.relay.sipport = standin::local_port(deaf_.get()); });
    relay_.cut_tunnels();
  }

  void expect_stop_ends_both_tasks() {
    exit_qcs_thread();
    EXPECT_TRUE(tasks_end());
    EXPECT_FALSE(qcs_tasks_running());
    EXPECT_EQ(udp_sockets_on(3333), 0);
    // A stop that was asked for is no failure, so the host hears nothing of it.
    EXPECT_THAT(events(), IsEmpty());
  }

 private:
  // Bound but never listening: connects to it are refused, and no other program can take the port
  // meanwhile.
  const Descriptor deaf_ = plain_socket(SOCK_STREAM);
};

TEST_F(TunnelTask, AuthenticatesOnceAndCarriesHeartbeats) {
  // Sent with no tunnel up, so it must have no effect. The single heartbeat counted below is the
  // later one.
  send_heartbeat_to_tunnelserver();
  // The acceptance arrives in pieces of seven bytes, so it has to be put together from several
  // reads.
  authentication({.piece_size = 7});
  ASSERT_TRUE(start());
  // A second start for the same relay keeps the tunnel, which is why one authentication is
  // expected.
  ASSERT_TRUE(start());
  EXPECT_TRUE(qcs_tasks_running());
  send_heartbeat_to_tunnelserver();
  // SIP passes through the same tunnel after the heartbeat, so once it has arrived the heartbeat
  // has been counted too.
  EXPECT_TRUE(sip_flows());

  const auto seen = relay_.seen();
  EXPECT_EQ(seen.heartbeats, 1);
  EXPECT_THAT(seen.authentications,
              ElementsAre(testing::FieldsAre("PBX1", "device-1",
                                             testing::MatchesRegex("[0-9a-f]{16}"), testing::_)));
}

TEST_F(TunnelTask, DoesNothingOutsideRelayMode) {
  session().with([](AppSession& s) { s.loginflag = LOGINFLAG_QCS_LOCAL; });
  EXPECT_EQ(init_qcs_pthread(), -1);
  EXPECT_EQ(close_qcs_tcp_connect(), -1);
  EXPECT_FALSE(qcs_tasks_running());
  EXPECT_TRUE(tasks_end());
}

TEST_F(TunnelTask, ARefusalAtTheStartIsReportedAndNotRetried) {
  // The two refusals that are final. They reach the host as 4002 and 4003, and each costs a single
  // connection.
  for (const char* refusal : {"expire", "notstdtime"}) {
    authentication({.text = refusal});
    const size_t before = events().size();
    ASSERT_EQ(init_qcs_pthread(), 0);
    ASSERT_TRUE(hears(before + 1));
  }
  EXPECT_THAT(events(), ElementsAre(4002, 4003));
  EXPECT_EQ(thread_vars_get(qcstcpthread()), 0);
  EXPECT_EQ(relay_.seen().tunnel_connections, 2);
}

TEST_F(TunnelTask, AnyOtherFailureAtTheStartGetsOneMoreTry) {
  // Bounds the wait for the relay that stays silent, the third case.
  relay_timing.exchange = 300ms;
  int connections = 0;
  for (const RelayAnswer& answer :
       {RelayAnswer{.text = "succ:too short"}, RelayAnswer{.manner = RelayAnswer::kHangUp},
        RelayAnswer{.manner = RelayAnswer::kStaySilent}}) {
    authentication(answer);
    ASSERT_EQ(init_qcs_pthread(), 0);
    ASSERT_TRUE(task_ends());
    // The first try and one more. The log gets one error for each start, and the host gets no
    // event.
    connections += 2;
    EXPECT_TRUE(eventually([&] { return relay_.seen().tunnel_connections == connections; }));
  }
  EXPECT_EQ(count_in_log("qcs authenticate error"), 3);
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(TunnelTask, TheHostMayRestartItFromTheEventThatEndsIt) {
  authentication({.text = "expire"});
  // The callback runs while the refused task is ending. The answer is changed before the restart,
  // or the new task would be refused as well.
  on_event([&] {
    authentication({});
    init_qcs_pthread();
  });
  ASSERT_TRUE(start());
  ASSERT_TRUE(hears(1));
  EXPECT_TRUE(sip_flows());
}

TEST_F(TunnelTask, TheHostMayRestartBothTasksFromAnEventOnTheSipTask) {
  ASSERT_TRUE(start());
  // Ports are asked for on the task that handles the phone's message, so this refusal raises its
  // event there.
  relay_.script([](RelayScript& script) { script.control.text = "notstdtime"; });
  // The stop is called from inside one of the tasks that it stops. Waiting there for that task to
  // end would never finish.
  on_event([] {
    exit_qcs_thread();
    init_qcs_pthread();
  });
  phone_sends("m=audio 4000");
  // The old SIP task has to be gone before the new pair is checked.
  ASSERT_TRUE(eventually([&] { return count_in_log("qcs udp thread go out") == 1; }));
  ASSERT_TRUE(tunnel_is_up_after(2) && start());
  EXPECT_TRUE(sip_flows());
}

TEST_F(TunnelTask, ALostTunnelStartsAfreshWithWhatFollowsTheAcceptance) {
  ASSERT_TRUE(start() && sip_flows());
  relay_.script([](RelayScript& script) { script.sip_behind_authentication = "first"; });

  // 20 bytes are the head and four bytes of payload. This remainder must be thrown away with the
  // old connection, or it would swallow the start of the new stream.
  ASSERT_TRUE(relay_.send_raw(relay_.sip_frame("never finished").substr(0, 20)));
  relay_.cut_tunnels();
  // This message was sent right behind the acceptance, so the reader of the acceptance must not
  // have consumed or lost it.
  EXPECT_EQ(phone_receives(), "first");
  ASSERT_TRUE(tunnel_is_up_after(2));

  // The head announces 0x1ff1, or 8177, bytes of payload. The tunnel is given up for that, and a
  // new one comes up.
  ASSERT_TRUE(relay_.send_raw(from_hex("00000000 00001ff1 0000000000000000")));
  EXPECT_EQ(phone_receives(), "first");
  ASSERT_TRUE(tunnel_is_up_after(3));
  EXPECT_TRUE(sip_flows());
}

TEST_F(TunnelTask, AfterALossItTriesUntilTheRelayRefusesForGood) {
  ASSERT_TRUE(start());
  authentication({.text = "busy"});
  relay_.cut_tunnels();
  // More than eleven tries, and still no question to the directory: a relay that answers "busy"
  // was reached, so these don't count as failed connects.
  ASSERT_TRUE(eventually([&] { return relay_.seen().authentications.size() > 15; }));
  EXPECT_THAT(relay_.seen().directory, IsEmpty());

  authentication({.text = "notstdtime"});
  ASSERT_TRUE(hears(1));
  EXPECT_THAT(events(), ElementsAre(4003));
  EXPECT_TRUE(task_ends());
}

TEST_F(TunnelTask, ElevenFailedConnectsMakeItAskTheDirectory) {
  ASSERT_TRUE(start());
  // The directory now names another identity, which shows that the new tunnel was built from its
  // reply.
  relay_.script([](RelayScript& script) { script.active_identity = "PBX2"; });
  lose_the_relay();
  ASSERT_TRUE(tunnel_is_up_after(2));
  EXPECT_EQ(count_in_log("reconnect tfd=-1"), 11);
  EXPECT_THAT(relay_.tunnels(), ElementsAre("PBX2"));
  EXPECT_TRUE(sip_flows());

  relay_.script([](RelayScript& script) { script.expire = 1; });
  lose_the_relay();
  ASSERT_TRUE(hears(1));
  EXPECT_THAT(events(), ElementsAre(4002));
  // The expiry in the directory's reply ends the task by itself. The count stays at two, so the
  // relay wasn't asked again.
  EXPECT_EQ(relay_.seen().authentications.size(), 2U);
}

TEST_F(TunnelTask, WithoutAPbxItGivesUpInsteadOfAsking) {
  ASSERT_TRUE(start());
  // Empties the relay's details, which leaves no identity that the directory could be asked about.
  session().with([](AppSession& s) { s.relay = {}; });
  relay_.cut_tunnels();
  EXPECT_TRUE(task_ends());
  EXPECT_THAT(relay_.seen().directory, IsEmpty());
}

TEST_F(TunnelTask, AForcedReconnectIsNotRepeatedAtOnce) {
  relay_timing.forced_reconnect_gap = kForever;
  ASSERT_TRUE(start());
  EXPECT_EQ(close_qcs_tcp_connect(), 0);
  ASSERT_TRUE(tunnel_is_up_after(2));

  // Within the gap the call still returns 0 but leaves the tunnel up, as the unchanged count of
  // two shows.
  EXPECT_EQ(close_qcs_tcp_connect(), 0);
  EXPECT_TRUE(sip_flows());
  EXPECT_EQ(relay_.seen().tunnel_connections, 2);

  // A clock that was set back does not hold it off.
  g_tcpalive_time = now_seconds() + 3600;
  EXPECT_EQ(close_qcs_tcp_connect(), 0);
  EXPECT_TRUE(tunnel_is_up_after(3));
}

TEST_F(TunnelTask, AForcedReconnectReplacesATaskThatHangsButNotOneThatWasStopped) {
  // With no limit on the exchange, the task hangs on the silent relay until something replaces it.
  relay_timing.exchange = kForever;
  relay_timing.forced_reconnect_gap = 0s;
  authentication({.manner = RelayAnswer::kStaySilent});
  ASSERT_EQ(init_qcs_pthread(), 0);
  ASSERT_TRUE(eventually([&] { return relay_.seen().authentications.size() == 1; }));

  // The new answer applies to the next connection. The first task stays stuck on its own.
  authentication({});
  EXPECT_EQ(close_qcs_tcp_connect(), 0);
  ASSERT_TRUE(eventually([&] { return count_in_log("exit old thread") == 1; }));
  ASSERT_TRUE(tunnel_is_up_after(2) && start());
  EXPECT_TRUE(sip_flows());

  exit_qcs_thread();
  // Returns 0 here too, but a stop takes precedence: no task may come back from it.
  EXPECT_EQ(close_qcs_tcp_connect(), 0);
  EXPECT_TRUE(tasks_end());
}

TEST_F(TunnelTask, AStartForAnotherPbxOrRelayMovesTheTunnel) {
  ASSERT_TRUE(start());
  // A start compares the wanted identity with that of the running tunnel, so changing the session
  // alone moves nothing yet.
  session().with([](AppSession& s) { set_text(s.relay.pbxidentify, "PBX2"); });
  ASSERT_TRUE(start() && tunnel_is_up_after(2));
  EXPECT_THAT(relay_.tunnels(), ElementsAre("PBX2"));
  EXPECT_TRUE(sip_flows());

  // Holds the same identity at a different port, so the port must be part of that comparison too.
  // It has no directory, so the tunnel can't come from there.
  standin::Relay other({.directory = false});
  other.add_pbx("PBX2");
  session().with([&](AppSession& s) { s.relay.sipport = other.ports().tunnel; });
  ASSERT_TRUE(start());
  EXPECT_THAT(other.tunnels(), ElementsAre("PBX2"));
  EXPECT_TRUE(eventually([&] { return relay_.tunnels().empty(); }));
}

TEST_F(TunnelTask, StopsAndStartsInQuickSuccessionLeaveOneOfEachTaskAndNoDescriptor) {
  // Counted before the first start, as the level to which the number must return at the end.
  const int descriptors = descriptor_count();
  for (int i = 0; i < 60; ++i) {
    // Some stops meet tasks that are at work, the others tasks that have hardly begun.
    ASSERT_TRUE(i % 10 == 0 ? start() : init_qcs_pthread() == 0);
    exit_qcs_thread();
  }
  ASSERT_EQ(init_qcs_pthread(), 0);
  // Two tasks at work means one of each kind: the leftovers of the 60 rounds are gone and the last
  // start is alone.
  ASSERT_TRUE(eventually([] { return wait_for_idle_pool(0ms) == 2; }));
  ASSERT_TRUE(start());
  EXPECT_EQ(through_tunnel("OPTIONS"), "OPTIONS");

  expect_stop_ends_both_tasks();
  // Descriptors may be closed a moment after the tasks end, hence the wait.
  EXPECT_TRUE(eventually([&] { return descriptor_count() == descriptors; }));
}

TEST_F(TunnelTask, AStopWakesItBetweenTries) {
  // The pause between tries would never end by itself, so nothing but the stop can wake the task.
  relay_timing.retry = kForever;
  ASSERT_TRUE(start());
  lose_the_relay();
  ASSERT_TRUE(eventually([&] { return count_in_log("reconnect tfd=-1") == 1; }));
  expect_stop_ends_both_tasks();
}

TEST_F(TunnelTask, AStopWakesItFromASilentDirectory) {
  relay_timing.directory = kForever;
  relay_.script([](RelayScript& script) { script.directory.manner = RelayAnswer::kStaySilent; });
  ASSERT_TRUE(start());
  lose_the_relay();
  // The stop has to meet a task that waits for the directory, so the request must have arrived
  // first.
  ASSERT_TRUE(eventually([&] { return relay_.seen().directory.size() == 1; }));
  expect_stop_ends_both_tasks();
}

TEST_F(TunnelTask, AStopWakesBothTasksFromASilentControlPort) {
  relay_timing.exchange = kForever;
  relay_.script([](RelayScript& script) { script.control.manner = RelayAnswer::kStaySilent; });
  ASSERT_TRUE(start());
  phone_sends("m=audio 4000");
  // The phone's message blocks the SIP task, and the relay's blocks the tunnel task. Two requests
  // at the control port show that both are waiting.
  ASSERT_TRUE(relay_.send_sip("m=audio 4000"));
  ASSERT_TRUE(eventually([&] { return relay_.seen().control.size() == 2; }));
  expect_stop_ends_both_tasks();
}

}  // namespace
}  // namespace quorin::test
