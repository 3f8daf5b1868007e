// A live connection, whose engine is driven by hand: no worker runs, nothing is sent, and time
// passes only when the script says so. Besides the datagrams of udt_script.h there are these steps:
//
//   stream or messages PEER_SEQ OWN_SEQ WINDOW SEGMENT_SIZE    the handshake, on the first line
//   burst SEQUENCE COUNT MICROSECONDS                          data packets in a row
//   send BYTES TTL,  read BYTES,  close                        the host's calls
//   wait MICROSECONDS TIMES
#include <time.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include "tests/fuzz/targets.h"
#include "tests/fuzz/udt_script.h"
#include "udt/manager.h"
#include "udt/multiplexer.h"

namespace {

// While it is set, this is the steady clock of the thread.
thread_local std::optional<std::chrono::microseconds> scripted_time;

}  // namespace

// Takes the place of the standard library's, so that time-outs of minutes cost nothing and a
// finding does not depend on the machine's speed.
std::chrono::steady_clock::time_point std::chrono::steady_clock::now() noexcept {
  if (scripted_time) return time_point(*scripted_time);
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return time_point(seconds(time.tv_sec) + nanoseconds(time.tv_nsec));
}

namespace quorin::fuzz {
namespace {

constexpr size_t kMostSteps = 200;
constexpr int kBufferPackets = 32;
constexpr int kReadSize = 1 << 16;

// Few and small packets, so that a short script fills every buffer and window.
COptions small_options() {
  return {.segmentSize = kMinSegmentSize + 16,
          .sendBlocking = false,
          .receiveBlocking = false,
          .sendPackets = kBufferPackets,
          .receivePackets = kBufferPackets};
}

const std::shared_ptr<CMultiplexer>& stopped_multiplexer() {
  static const auto multiplexer = [] {
    auto made =
        std::make_shared<CMultiplexer>(1, small_options(), CLinkTexts(), loopback(0), std::nullopt);
    made->close();
    return made;
  }();
  return multiplexer;
}

class Connection {
 public:
  Connection(CHandShake::SocketType type, const CHandShake& answer, int32_t own_seq)
      : engine_(std::make_shared<CUDT>(1, type, small_options())),
        is_stream_(type == CHandShake::kStream),
        next_read_(answer.initialSeq),
        next_sent_(own_seq) {
    engine_->open();
    engine_->attach(multiplexer_);
    if (own_seq == answer.initialSeq) {
      engine_->connect(loopback(0), answer);
    } else {
      meet(answer, own_seq);
    }
    peer_ = {answer.initialSeq, own_seq, 0, 1, engine_->options().payloadSize()};
  }

  ~Connection() {
    engine_->abort();
    multiplexer_->receiveQueue.stop();
  }

  void take(const Step& step) {
    const auto number = [&](size_t index, uint32_t limit) {
      return static_cast<int>(static_cast<uint32_t>(peer_.number(step, index)) % limit);
    };
    try {
      if (const auto datagram = peer_.datagram(step)) receive(*datagram);
      if (step.verb == "burst") burst(peer_.number(step, 0), number(1, 100), number(2, 20000));
      if (step.verb == "send") send(number(0, 4096), peer_.number(step, 1));
      if (step.verb == "read") read(is_stream_ ? number(0, kReadSize) : kReadSize);
      if (step.verb == "close") engine_->close();
      if (step.verb == "wait") wait(number(0, 100'000'000), std::max(number(1, 20), 1));
    } catch (const CUDTException&) {
      // The host is told that the call would block, or that the connection is over.
    }
    run_send_worker();
    if (!is_up()) return;
    const int in_flight = engine_->sample(false).packets_in_flight;
    FUZZ_CHECK(in_flight >= 0 && in_flight <= kBufferPackets);
  }

  // Whatever a stream has been through, if it stands, the next packet gets to the reader.
  void check_still_delivers() {
    if (!is_stream_ || !is_up() || forged_) return;
    const auto read_all = [this] {
      wait(CUDT::m_iSYNInterval, 1);
      if (engine_->readiness().readable) read(kReadSize);
    };
    read_all();
    const int32_t awaited = next_read_;
    burst(awaited, 1, 0);
    read_all();
    FUZZ_CHECK(next_read_ != awaited || !is_up());
  }

 private:
  // Only in a rendezvous does each side number its packets from a start of its own.
  void meet(CHandShake answer, int32_t own_seq) {
    const bool rendezvous = true;
    engine_->setOpt(UDTOPT_RENDEZVOUS, &rendezvous, sizeof rendezvous);
    engine_->setInitialSeq(own_seq);
    engine_->connect(loopback(0));
    answer.kind = CHandShake::kResponse;
    const CHandShake::Words words = answer.serialize();
    for (int round = 0; round < 2; ++round) {
      engine_->connect(controlPacket(CPacket::kHandshake, 0, words));
    }
    FUZZ_CHECK(is_up());
  }

  bool is_up() {
    const CUDT::Readiness state = engine_->readiness();
    return state.connected && !state.broken;
  }

  void receive(std::string_view datagram) {
    CUnitQueue& units = multiplexer_->receiveQueue.units();
    UnitPtr unit = units.getNextAvailUnit();
    if (const auto packet = decodeDatagram(datagram, Form::kPlain, unit->storage)) {
      if (packet->getFlag() == 0) {
        forged_ |= datagram.substr(CPacket::m_iPktHdrSize) != peer_.payload(packet->getSeqNo());
        offered_.insert(packet->getSeqNo());
      }
      unit->packet = *packet;
      engine_->processPacket(unit);
    }
    units.release(std::move(unit));
  }

  void burst(int32_t first, int count, int gap) {
    for (int i = 0; i < count; ++i) {
      const std::string sequence = std::to_string(CSeqNo::incseq(first, i));
      receive(peer_.datagram({"data", {sequence, "0xc0000001"}}).value());
      *scripted_time += std::chrono::microseconds(gap);
    }
  }

  void wait(int microseconds, int times) {
    for (int i = 0; i < times; ++i) {
      *scripted_time += std::chrono::microseconds(microseconds);
      engine_->checkTimers();
      run_send_worker();
    }
  }

  void send(int size, int ttl) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(bytes_made_++ % 251);
    const int taken =
        is_stream_ ? engine_->send(bytes, 0) : engine_->sendmsg(bytes, ttl, ttl % 2 == 0);
    unsent_.append(bytes, 0, taken);
  }

  // A stream leaves in the order in which it was written, and a repeat is what it was before.
  void run_send_worker() {
    OutgoingPacket out;
    while (const auto due = multiplexer_->sendQueue.schedule().pop(CTimer::getTime())) {
      if (!due->packData(out)) continue;
      const std::string payload(out.packet.getPayload(), out.packet.getLength());
      const auto [known, is_new] = sent_.emplace(out.packet.getSeqNo(), payload);
      FUZZ_CHECK(known->second == payload && std::ssize(payload) <= peer_.payload_size);
      if (!is_new || !is_stream_) continue;
      FUZZ_CHECK(out.packet.getSeqNo() == next_sent_ && unsent_.starts_with(payload));
      next_sent_ = CSeqNo::incseq(next_sent_);
      unsent_.erase(0, payload.size());
    }
  }

  // The host reads only what was sent, and no packet twice; in a stream, and within a message, each
  // follows the one before.
  void read(int size) {
    static std::vector<char> buffer(kReadSize);
    const std::span room = std::span(buffer).first(size);
    const int count = is_stream_ ? engine_->recv(room) : engine_->recvmsg(room);
    if (forged_) return;
    arrived_.append(room.data(), count);
    if (!is_stream_) std::memcpy(&next_read_, arrived_.data(), sizeof next_read_);
    for (std::string payload; arrived_.starts_with(payload = peer_.payload(next_read_));) {
      FUZZ_CHECK(offered_.contains(next_read_) && read_.insert(next_read_).second);
      arrived_.erase(0, payload.size());
      next_read_ = CSeqNo::incseq(next_read_);
    }
    FUZZ_CHECK(is_stream_ ? peer_.payload(next_read_).starts_with(arrived_) : arrived_.empty());
  }

  const std::shared_ptr<CMultiplexer> multiplexer_ = stopped_multiplexer();
  const std::shared_ptr<CUDT> engine_;
  const bool is_stream_;
  ScriptedPeer peer_;

  bool forged_ = false;  // A raw data packet has come, after which the bytes read can be any.
  std::set<int32_t> offered_;
  std::set<int32_t> read_;
  std::string arrived_;  // The start of the packet `next_read_`.
  int32_t next_read_;

  size_t bytes_made_ = 0;
  std::string unsent_;
  std::map<int32_t, std::string> sent_;
  int32_t next_sent_;
};

// What one input measured must not reach the next.
void forget_the_path() {
  CInfoBlock path(loopback(0));
  path.roundTrip = 100000;
  path.capacity = 1;
  CUDTUnited::instance().cache().update(path);
}

}  // namespace

void udt_connection(std::string_view input) {
  const std::vector<Step> steps = steps_of(input, kMostSteps);
  if (steps.empty()) return;
  const auto figure = [&](size_t index) { return ScriptedPeer().number(steps.front(), index); };
  const CHandShake answer{
      .initialSeq = figure(0), .segmentSize = figure(3), .flowWindow = figure(2)};
  if (!answer.isUsable()) return;

  forget_the_path();
  scripted_time = std::chrono::hours(1);
  {
    const bool stream = steps.front().verb == "stream";
    Connection connection(stream ? CHandShake::kStream : CHandShake::kDatagram, answer,
                          CSeqNo::wrap(figure(1)));
    for (const Step& step : steps) connection.take(step);
    connection.check_still_delivers();
  }
  scripted_time.reset();
}

}  // namespace quorin::fuzz
