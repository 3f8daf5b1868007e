// What it costs to read and write one contact; a full synchronisation reads thousands.
#include <libxml/parser.h>

#include <cstring>

#include "bench/report.h"
#include "schema/xml.h"

namespace quorin::bench {
namespace {

constexpr int kBatches = 200;
constexpr int kBatchSize = 200;

// The name's last e is written as \x65 because a plain e is a hexadecimal digit and would be read
// as part of \xA9. The ampersand is a character that XML text has to escape.
const ExtContactDetail kContact{
    .extension = "1042",
    .username = "Ren\xC3\xA9\x65 Marchand (Sales & Support)",
    .email = "renee.marchand@example.com",
    .mobile = "+33612345678",
    .wechatid = "renee_marchand",
    .photoaddr = "/photos/1042/5d41402abc4b2a76b9719d911017c592.jpg",
    .modifyid = 18234,
    .isdelete = 0,
    .enableext = "yes",
    .presenceid = "2",
    .stateinfo = "In a meeting until three, call my mobile if it is urgent",
    .imid = "3631a0b2c4d5_1042",
    .callerid = "0144551042",
    .photoversion = "17",
    .ossphotoaddr = "https://photos.example.com/3631a0b2c4d5/1042/5d41402abc4b2a76.jpg"};

// One call is too short for the clock, so calls are timed in batches.
template <class Work>
double median_us(Work work) {
  // 200 batches of 200 calls make 40,000 calls. The median batch, divided by 200, gives the time
  // of one call.
  const auto batch = [&] {
    for (int i = 0; i < kBatchSize; ++i) work();
  };
  return percentile(sample_us(kBatches, batch), 0.5) / kBatchSize;
}

}  // namespace

void run_benchmarks() {
  char xml[2048];
  // This also fills the buffer that the reading and the parsing below work on, so it has to run
  // before text is taken from it.
  const double write_us = median_us([&] { require(write_record(kContact, xml), "write"); });
  const std::string_view text = xml;

  ExtContactDetail contact{};
  const double read_us = median_us([&] { require(read_record(contact, text), "read"); });
  // Compares whole structs, so the bytes after each string's terminator count too. The contact is
  // zeroed before the first read for that reason.
  require(std::memcmp(&contact, &kContact, sizeof contact) == 0, "the contact that was read");

  // Done beforehand, so that the library's one-time set-up does not fall into the first batch.
  xmlInitParser();
  const double parse_us = median_us([&] {
    xmlDoc* document = xmlReadMemory(xml, static_cast<int>(text.size()), nullptr, nullptr, 0);
    require(document != nullptr, "libxml2");
    xmlFreeDoc(document);
  });

  report({.name = "Read a filled ExtContactDetail (" + std::to_string(text.size()) + " bytes)",
          .value = read_us,
          .unit = "us",
          .baseline_name = "libxml2 parsing it",
          .baseline = parse_us,
          .at_most = 0.25});
  report({.name = "Write a filled ExtContactDetail", .value = write_us, .unit = "us"});
}

}  // namespace quorin::bench
