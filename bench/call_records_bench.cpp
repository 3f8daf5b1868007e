// A first synchronisation, download and merge rules included, beside the bare cost of the inserts.
#include <quorin/sqlite.h>

#include "bench/report.h"
#include "tests/support/host.h"

namespace quorin::bench {
namespace {

constexpr int kRecords = 1000;
constexpr int kRounds = 5;

// Each call makes a new database in a scratch folder of its own, so no round inserts into a table
// that an earlier one filled. The loop opens no transaction, so SQLite commits every insert by
// itself. Creating and closing the database stay outside the time.
double bare_inserts_us(const std::vector<CallCdr>& records) {
  const test::ScratchDir dir;
  void* db = nullptr;
  require(sqlite_conn((dir / "bare.db").c_str(), &db) == 0, "open a database");
  sqlite_set_synchronous(db);
  sqlite_fmt_execute(
      db, "CREATE TABLE cdr (id INTEGER PRIMARY KEY AUTOINCREMENT, a, b, c, d, e, f)", 0, nullptr);
  const double us = time_us([&] {
    for (const CallCdr& r : records) {
      const char* values[] = {r.srcnum,     r.dstnum,    r.srcchannel,
                              r.dstchannel, r.starttime, r.linkedid};
      require(
          sqlite_fmt_execute(db, "INSERT INTO cdr VALUES (NULL, ?, ?, ?, ?, ?, ?)", 6, values) == 0,
          "insert");
    }
  });
  sqlite_disconn(db);
  return us;
}

}  // namespace

void run_benchmarks() {
  test::Host host;
  const std::vector<CallCdr> records = standin::sample_call_records(kRecords);
  host.pbx.edit([&](standin::Company& company) {
    company.call_records = records;
    // Every login empties the store, so that every synchronisation is a first one.
    std::strcpy(company.server_info.resetappdata, "yes");
  });

  std::vector<double> syncs;
  std::vector<double> inserts;
  for (int round = 0; round < kRounds; ++round) {
    require(host.sign_in() == 0, "sign in");
    // The sign-in before this must come first in each round, but is not part of the time.
    syncs.push_back(time_us([] { require(pbxapp_sync_call_cdr() == 0, "synchronise"); }));
    inserts.push_back(bare_inserts_us(records));
  }
  // The median of five rounds is the third smallest time. Dividing both figures by 1000 turns
  // microseconds into milliseconds and leaves their ratio alone: 40 ms against 10 ms would be 4,
  // within the mark of 5.
  report({.name = "First synchronisation of 1,000 call records",
          .value = percentile(syncs, 0.5) / 1000,
          .unit = "ms",
          .baseline_name = "1,000 single inserts",
          .baseline = percentile(inserts, 0.5) / 1000,
          .at_most = 5});
}

}  // namespace quorin::bench
