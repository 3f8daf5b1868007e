// The pieces that need no socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <thread>

#include "tests/support/scratch.h"
#include "udt/manager.h"
#include "udt/send_queue.h"

namespace quorin {
namespace {

constexpr int32_t kTop = CSeqNo::m_iMaxSeqNo;

TEST(Numbers, Wrap) {
  EXPECT_LT(CSeqNo::seqcmp(kTop, 0), 0);
  EXPECT_EQ(CSeqNo::seqoff(kTop - 1, 1), 3);
  EXPECT_EQ(CSeqNo::seqoff(1, kTop - 1), -3);
  EXPECT_EQ(CSeqNo::seqlen(kTop, 0), 2);
  EXPECT_EQ(CSeqNo::incseq(kTop - 1, 3), 1);
  EXPECT_EQ(CSeqNo::decseq(0), kTop);
  EXPECT_EQ(CMsgNo::incmsg(0x1FFFFFFE), 1);
  EXPECT_EQ(nextSocketID(2, [](int id) { return id == 1 || id == 1 << 30; }), (1 << 30) - 1);
}

TEST(Framing, AnOldTimestampIsNoMark) {
  CPacket packet;
  packet.m_Header = {1, 2, 0xF0000003, 4};
  packet.setPayload("data", 4);
  DatagramBuffer buffer;
  EXPECT_EQ(encodeDatagram(packet, Form::kPlain, false, {}, buffer),
            test::from_hex("00000001 00000002 70000003 00000004") + "data");
}

TEST(Framing, FormAndLengthDecideWhatIsTaken) {
  const struct {
    const char* start;
    size_t size;
    Form known;
    int payload;
  } cases[] = {
      {"00000000", 80, Form::kFramed, -1},     {"00000000", 81, Form::kFramed, 1},
      {"00000000", 16, Form::kPlain, -1},      {"00000000", 17, Form::kPlain, 1},
      {"00000000", 2048, Form::kFramed, 1968}, {"00000000", 2049, Form::kFramed, -1},
      {"00000000", 2017, Form::kPlain, -1},    {"80000000", 128, Form::kFramed, 112},
      {"80000001", 128, Form::kFramed, 48},    {"80000001", 128, Form::kPlain, -1},
      {"80000002", 128, Form::kPlain, 112},    {"80020000", 128, Form::kFramed, 48},
  };
  for (const auto& c : cases) {
    std::string datagram = test::from_hex(c.start);
    datagram.resize(c.size);
    std::vector<char> storage(2000);
    const auto form = formOfDatagram(datagram, c.known);
    const auto packet = form ? decodeDatagram(datagram, *form, storage) : std::nullopt;
    EXPECT_EQ(packet ? packet->getLength() : -1, c.payload) << c.start << " " << c.size;
  }
}

TEST(LossList, AgreesWithAPlainSetAcrossTheWrap) {
  std::mt19937 random(3);
  const auto number = [](int place) { return CSeqNo::incseq(kTop - 100, place); };
  CSeqSet list;
  std::set<int> model;
  for (int step = 0; step < 20000; ++step) {
    const int low = static_cast<int>(random() % 200);
    const int high = low + static_cast<int>(random() % (step % 7 == 0 ? 60 : 4));
    const size_t before = model.size();
    if (random() % 2 == 0) {
      for (int place = low; place <= high; ++place) model.insert(place);
      ASSERT_EQ(list.insert(number(low), number(high)), model.size() - before);
    } else {
      model.erase(model.lower_bound(low), model.upper_bound(high));
      list.remove(number(low), number(high));
    }
    ASSERT_EQ(list.size(), model.size());
    ASSERT_EQ(list.front(), model.empty() ? -1 : number(*model.begin()));
  }
}

TEST(Schedule, AlwaysGivesTheEarliestSocket) {
  CTimer timer;
  CSndUList schedule(timer);
  std::vector<std::shared_ptr<CUDT>> engines;
  for (const int time : {10, 100, 20, 110, 120, 30, 40}) {
    engines.push_back(std::make_shared<CUDT>(time, CHandShake::kStream, COptions()));
    schedule.insert(time, engines.back());
  }
  schedule.remove(engines[3].get());
  schedule.update(engines[1], false);
  schedule.update(engines[4], true);
  for (const int index : {4, 0, 2, 5, 6}) EXPECT_EQ(schedule.pop(99), engines[index]);
  EXPECT_EQ(schedule.pop(99), nullptr);
  EXPECT_EQ(schedule.getNextProcTime(), 100);
}

TEST(ReceiveBuffer, MessageLargerThanTheBufferComesInPartAndBlocksNoOther) {
  CUnitQueue units(1);
  CRcvBuffer buffer(units, 4);
  const auto add = [&](char byte, uint32_t boundary) {
    UnitPtr unit = units.getNextAvailUnit();
    unit->storage[0] = byte;
    unit->packet.m_Header[1] = boundary | CPacket::kInOrder;
    unit->packet.setPayload(unit->storage.data(), 1);
    ASSERT_TRUE(buffer.addData(unit, 0));
    buffer.ackData(1);
  };
  char out[8];
  add('a', CPacket::kFirstOfMessage);
  add('b', 0);
  EXPECT_EQ(buffer.readMsg(out), 0);
  add('c', 0);
  EXPECT_EQ(std::string(out, buffer.readMsg(out)), "abc");
  add('d', CPacket::kLastOfMessage);
  add('e', CPacket::kFirstOfMessage | CPacket::kLastOfMessage);
  EXPECT_EQ(std::string(out, buffer.readMsg(out)), "e");
  EXPECT_EQ(buffer.getAvailBufSize(), 3);
}

TEST(ReceiveBuffer, OnlyTheArrivalThatMakesAMessageReadableAheadOfAGapSaysSo) {
  // Three packets behind a missing one, in every order, once free to overtake and once not.
  for (const uint32_t order : {0U, CPacket::kInOrder}) {
    std::array<int, 3> arrivals = {1, 2, 3};
    do {
      CUnitQueue units(1);
      CRcvBuffer buffer(units, 8);
      for (size_t i = 0; i < arrivals.size(); ++i) {
        const int offset = arrivals[i];
        UnitPtr unit = units.getNextAvailUnit();
        unit->packet.m_Header[1] = order | 7 | (offset == 1 ? CPacket::kFirstOfMessage : 0) |
                                   (offset == 3 ? CPacket::kLastOfMessage : 0);
        unit->packet.setPayload(unit->storage.data(), 1);
        ASSERT_TRUE(buffer.addData(unit, offset));
        const bool readable = order == 0 && i == arrivals.size() - 1;
        EXPECT_EQ(buffer.completesUnorderedMessage(offset), readable) << offset << " " << order;
        EXPECT_EQ(buffer.getRcvMsgNum(), readable ? 1 : 0);
      }
    } while (std::next_permutation(arrivals.begin(), arrivals.end()));
  }
}

TEST(Windows, RatesIgnorePausesAndIntervalsOfZero) {
  for (const auto& [interval, rate] : {std::pair(300, 3334), {0, 0}}) {
    CPktTimeWindow window;
    uint64_t now = 0;
    for (int i = 0; i < 64; ++i) {
      window.probe1Arrival(now);
      now += i % 8 == 0 ? 50000 : interval;
      window.probe2Arrival(now);
      window.onPktArrival(now);
    }
    EXPECT_EQ(window.getPktRcvSpeed(), rate);
    EXPECT_EQ(window.getBandwidth(), rate);
  }
}

TEST(Windows, ConfirmationForgetsOlderAcknowledgements) {
  CACKWindow window;
  for (int number = 1; number <= 1024; ++number) window.store(number, number * 10, number);
  EXPECT_FALSE(window.acknowledge(1, 2000));
  const auto confirmed = window.acknowledge(3, 2000);
  EXPECT_TRUE(confirmed && confirmed->dataAck == 30 && confirmed->roundTrip == 1997);
  EXPECT_FALSE(window.acknowledge(2, 2000));
}

TEST(Cache, DropsTheEntryUpdatedLongestAgo) {
  const auto host = [](const char* text) {
    return CInfoBlock(*CIPAddress::parse(text, 1, AF_INET));
  };
  CCache<CInfoBlock> cache(3);
  int round_trip = 0;
  for (const char* text : {"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.3", "10.0.0.128"}) {
    CInfoBlock entry = host(text);
    entry.roundTrip = ++round_trip;
    cache.update(entry);
  }
  for (const auto& [text, kept] :
       {std::pair("10.0.0.1", 3), {"10.0.0.2", 0}, {"10.0.0.3", 4}, {"10.0.0.128", 0}}) {
    CInfoBlock entry = host(text);
    cache.lookup(entry);
    EXPECT_EQ(entry.roundTrip, kept) << text;
  }
}

class DefaultControl : public testing::Test {
 protected:
  DefaultControl() {
    control.setMSS(1500);
    control.setMaxCWndSize(100);
    control.setSndCurrSeqNo(999);
    control.setRcvRate(100000);
    control.setRTT(30000);
    control.setBandwidth(1);
    control.init();
  }

  // The control acts on one acknowledgement in 10 ms.
  void ack(int32_t sequence) {
    std::this_thread::sleep_for(std::chrono::milliseconds(11));
    control.onACK(sequence);
  }

  void lose(int32_t sequence) { control.onLoss(&sequence, 1); }

  CUDTCC control;
};

TEST_F(DefaultControl, StartsByWindowAndGoesOnByRate) {
  ack(1016);
  EXPECT_DOUBLE_EQ(control.getWindow(), 34);
  EXPECT_DOUBLE_EQ(control.getSendPeriod(), 1);

  ack(1100);
  const double period = 10.0 * 10000 / (10 * 0.01 + 10000);
  EXPECT_DOUBLE_EQ(control.getSendPeriod(), period);

  // Half of the capacity is unused, but only a ninth counts. Its 270 Mbit/s give a step of 1.
  control.setBandwidth(200001);
  ack(1200);
  EXPECT_DOUBLE_EQ(control.getWindow(), 4016);
  EXPECT_DOUBLE_EQ(control.getSendPeriod(), period * 10000 / (period + 10000));
}

TEST_F(DefaultControl, OneCongestionSlowsItFiveTimesAtMost) {
  control.setSndCurrSeqNo(2000);
  lose(1500);
  EXPECT_EQ(control.getSendPeriod(), 10);
  for (const int period : {12, 14, 16, 18, 21, 21, 21}) {
    lose(1501);
    EXPECT_EQ(control.getSendPeriod(), period);
  }

  // The first acknowledgement after a loss brings no increase.
  ack(2000);
  EXPECT_EQ(control.getSendPeriod(), 21);
  lose(2001 | kRangeStart);
  EXPECT_EQ(control.getSendPeriod(), 24);
}

}  // namespace
}  // namespace quorin
