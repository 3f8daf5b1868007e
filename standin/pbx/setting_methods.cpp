// Call settings, configuration, presence and push.
#include "runtime/codecs.h"
#include "runtime/text.h"
#include "standin/pbx/methods.h"

namespace quorin::standin::pbx {
namespace {

// The setting is a template argument, a pointer to a member of Company, so each instance is a
// plain function that fits the method table.
template <auto kSetting>
Answer get(Context& c) {
  return ok(xml(c.company.*kSetting));
}

// Replaces the whole record, not just the members that were sent. It looks for the record itself
// instead of calling Request::record(), whose zero-filled result for a missing element would wipe
// the setting.
template <auto kSetting>
Answer set(Context& c) {
  auto& setting = c.company.*kSetting;
  const auto sent = records_in<std::remove_reference_t<decltype(setting)>>(c.request.body);
  if (sent.empty()) return Answer::refusal("400", "no record");
  setting = sent.front();
  return ok();
}

// A PbxConf is the members of the three settings under the same names, and the reader skips those
// that it does not have.
Answer all_settings(Context& c) {
  std::string members;
  for (const std::string& text :
       {xml(c.company.call_setting), xml(c.company.follow_me), xml(c.company.ring_priority)}) {
    // Cuts off the outer element, from after the first ">" to before the last "<":
    // "<A><b>1</b></A>" leaves "<b>1</b>". The members of all three then stand side by side in one
    // PbxConf.
    const size_t first = text.find('>') + 1;
    members += text.substr(first, text.rfind('<') - first);
  }
  return ok(xml(records_in<PbxConf>(element("PbxConf", members))));
}

Answer get_config(Context& c) {
  const auto item = c.company.config.find(c.request.record<SingleConfig>().confname);
  return item != c.company.config.end() ? ok(xml(item->second)) : not_found();
}

Answer set_config(Context& c) {
  const auto item = c.request.record<SingleConfig>();
  // Adds the item if the name is new and overwrites it otherwise.
  c.company.config[item.confname] = item;
  // The current presence is also kept in each presence entry and on the user's card, so all three
  // change together. A user without a card just skips the last one.
  if (text_of(item.confname) == "presenceid") {
    for (PbxPresence& entry : c.company.presence) set_text(entry.currentid, item.confvalue);
    if (auto* card = change_own_card(c)) set_text(card->presenceid, item.confvalue);
  }
  return ok();
}

Answer get_presence(Context& c) {
  const std::string id = wrapped_text(c.request, "presenceid");
  // Without an id in the request, all entries are listed.
  return listed(those(c.company.presence, [&](const PbxPresence& entry) {
    return id.empty() || id == entry.presenceid;
  }));
}

Answer set_presence(Context& c) {
  // Entries are matched by presenceid: a known one is overwritten, an unknown one is appended, and
  // those not sent stay. If an id comes twice, the later entry wins.
  for (const PbxPresence& entry : records_in<PbxPresence>(c.request.body)) {
    PbxPresence* known = find_by(c.company.presence, &PbxPresence::presenceid, entry.presenceid);
    (known != nullptr ? *known : c.company.presence.emplace_back()) = entry;
  }
  return ok();
}

// Encoded as a web form is: a blank becomes a plus sign.
Answer privacy_policy(Context& c) {
  // The brackets are replaced after the encoding, so that the percent signs of their codes are not
  // encoded again. "a <b" ends as "a+%3cb".
  const std::string encoded = uri_encode(c.company.privacy_policy, true);
  // The encoder lets angle brackets through, which would make the reply malformed.
  const std::string text = replace_all(replace_all(encoded, "<", "%3c"), ">", "%3e");
  return ok(element("privacypolicy", replace_all(text, "%20", "+")));
}

}  // namespace

// A setting that is simply read or replaced needs only a line here; the others have functions of
// their own. SET_PUSH_MODE writes the same record that a login fills.
Methods setting_methods() {
  return {
      {"PBX_GET_RING_PRIORITY", get<&Company::ring_priority>},
      {"PBX_SET_RING_PRIORITY", set<&Company::ring_priority>},
      {"PBX_GET_FOLLOWME", get<&Company::follow_me>},
      {"PBX_SET_FOLLOWME", set<&Company::follow_me>},
      {"PBX_GET_OTHER_SETTING", get<&Company::call_setting>},
      {"PBX_SET_OTHER_SETTING", set<&Company::call_setting>},
      {"SYNC_PBX_CONF", all_settings},
      {"GET_SINGLECONF", get_config},
      {"SET_SINGLECONF", set_config},
      {"SET_PUSH_MODE", set<&Company::push>},
      {"PBX_GET_PRESENCE", get_presence},
      {"PBX_SET_PRESENCE", set_presence},
      {"GET_QUEUE_RINGG_IVR", [](Context& c) { return listed(c.company.forwarding_targets); }},
      {"GET_IM_INFO", get<&Company::im>},
      {"GET_APP_DOWNLOAD_URL", get<&Company::app_download>},
      {"GET_PRIVACYPOLICY", privacy_policy},
  };
}

}  // namespace quorin::standin::pbx
