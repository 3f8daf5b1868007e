// The two largest things that a host fetches over the control connection: contacts and a photo.
#include <string>

#include "bench/report.h"
#include "pbxclient/features/replies.h"
#include "tests/support/host.h"

namespace quorin::bench {
namespace {

constexpr int kRounds = 15;
constexpr int kFewContacts = 500;
constexpr int kManyContacts = 5000;

double median_us(const std::function<void()>& work) {
  return percentile(sample_us(kRounds, work), 0.5);
}

double fetch_us_per_contact(test::Host& host, int contacts) {
  // Written beforehand, so that the stand-in's own work is as small a part as it can be.
  const std::string cards = standin::xml(standin::sample_contacts(contacts));
  host.pbx.script("SYNC_EXT_CONTACT_INFOS", standin::Answer::reply("200", cards, contacts));
  const auto fetch = [contacts] {
    int version = 0;
    int count = 0;
    const test::Result<ExtContactDetail> list(pbxapp_sync_extcontactinfos(0, &version, &count));
    require(count == contacts, "fetching the contacts");
  };
  return median_us(fetch) / contacts;
}

double read_us_per_contact(int contacts) {
  const std::string cards = standin::xml(standin::sample_contacts(contacts));
  const auto read = [&] {
    require(read_element_list<ExtContactDetail>(std::to_string(contacts), cards).whole(),
            "reading the contacts");
  };
  return median_us(read) / contacts;
}

void contacts(test::Host& host) {
  report({.name = "list of 5,000 contacts, per contact",
          .value = fetch_us_per_contact(host, kManyContacts),
          .unit = "us",
          .baseline_name = "list of 500",
          .baseline = fetch_us_per_contact(host, kFewContacts),
          .at_most = 1});
  // The fixed cost of the two requests favours the longer list above, but has no part in this.
  report({.name = "of that, reading the reply",
          .value = read_us_per_contact(kManyContacts),
          .unit = "us",
          .baseline_name = "list of 500",
          .baseline = read_us_per_contact(kFewContacts)});
}

void photo(test::Host& host) {
  const std::string bytes = standin::sample_bytes(2'000'000);
  host.pbx.edit([&](standin::Company& company) { company.photos["large.jpg"] = bytes; });
  const std::string path = host.storage / "large.jpg";
  const double us = median_us([&] {
    require(pbxapp_get_user_photo("large.jpg", path.c_str()) == 0, "fetching the photo");
  });
  require(test::file_text(path) == bytes, "the photo's content");
  report({.name = "2 MB photo, fetched, checked and stored", .value = us / 1000, .unit = "ms"});
}

}  // namespace

void run_benchmarks() {
  test::Host host;
  require(host.sign_in() == 0, "signing in");
  host.pbx.forget(false);
  contacts(host);
  photo(host);
}

}  // namespace quorin::bench
