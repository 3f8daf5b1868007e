#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include <quorin/converters.h>

#include "schema/xml.h"

namespace quorin {
namespace {

// Fills every text to its last character. Over 255 rounds each place sees every byte value.
void fill(const RecordType& type, void* record, int round) {
  constexpr int kInts[] = {INT_MIN, INT_MAX, -1, 0, 1001};
  size_t turn = round;
  for (const Member& member : type.members) {
    char* field = static_cast<char*>(record) + member.offset;
    if (member.kind == MemberKind::kInt) {
      std::memcpy(field, &kInts[turn++ % std::size(kInts)], sizeof(int));
      continue;
    }
    for (size_t i = 0; i + 1 < member.width; ++i) field[i] = static_cast<char>(1 + turn++ % 255);
  }
}

template <class T>
void expect_round_trips(std::string_view name, int (*write)(const T*, char*, const int*),
                        int (*read)(T*, const char*), int rounds) {
  SCOPED_TRACE(name);
  EXPECT_EQ(record_name<T>(), name);
  std::vector<char> xml(13121);
  const int size = static_cast<int>(xml.size());
  for (int round = 0; round < rounds; ++round) {
    T sent, received;
    std::memset(&sent, 0, sizeof sent);
    std::memset(&received, 0, sizeof received);
    fill(record_type<T>(), &sent, round);
    ASSERT_EQ(write(&sent, xml.data(), &size), 0);
    ASSERT_EQ(read(&received, xml.data()), 0);
    ASSERT_EQ(std::memcmp(&sent, &received, sizeof sent), 0) << xml.data();
  }
}

void expect_all_round_trips(int rounds) {
#define ROUND_TRIP(T) expect_round_trips<T>(#T, struct2xml_##T, xml2struct_##T, rounds);
  QUORIN_FOR_EACH_RECORD(ROUND_TRIP)
}

TEST(Converters, EveryRecordComesBackByteForByte) {
  EXPECT_EQ(all_record_types().size(), 51u);
  expect_all_round_trips(255);
}

TEST(Converters, ManyThreadsMayConvertAtOnce) {
  std::vector<std::thread> threads(4);
  for (std::thread& thread : threads) thread = std::thread(expect_all_round_trips, 10);
  for (std::thread& thread : threads) thread.join();
}

TEST(Converters, NullArgumentOrNoRoomTouchesNothing) {
  RingPriority record{"app", 5};
  char xml[128] = "before";
  const int size = sizeof xml;
  EXPECT_EQ(struct2xml_RingPriority(nullptr, xml, &size), -1);
  EXPECT_EQ(struct2xml_RingPriority(&record, nullptr, &size), -1);
  EXPECT_EQ(struct2xml_RingPriority(&record, xml, nullptr), -1);
  for (const int none : {0, -1}) EXPECT_EQ(struct2xml_RingPriority(&record, xml, &none), 0);
  EXPECT_STREQ(xml, "before");

  EXPECT_EQ(xml2struct_RingPriority(nullptr, "<R/>"), -1);
  EXPECT_EQ(xml2struct_RingPriority(&record, nullptr), -1);
  EXPECT_STREQ(record.ringingpriority, "app");
}

TEST(Converters, CutTextAndFailedReadStillGiveZero) {
  AesKey record{"0123456789abcdef"};
  char xml[16];
  const int size = sizeof xml;
  EXPECT_EQ(struct2xml_AesKey(&record, xml, &size), 0);
  EXPECT_STREQ(xml, "<AesKey><key>01");

  EXPECT_EQ(xml2struct_AesKey(&record, "<AesKey><key>0123456789abcdefg</key></AesKey>"), 0);
  EXPECT_STREQ(record.key, "");
}

}  // namespace
}  // namespace quorin
