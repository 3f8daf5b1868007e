// The extensions: their states, their cards and their photos.
#include <algorithm>
#include <cstring>

#include "runtime/codecs.h"
#include "runtime/json.h"
#include "runtime/md5.h"
#include "runtime/text.h"
#include "schema/tables.h"
#include "standin/pbx/methods.h"

namespace quorin::standin::pbx {
namespace {

std::vector<ExtContactDetail> changed_since(const Company& company, int version) {
  return those(company.contacts, [&](const ExtContactDetail& card) {
    return version == 0 || card.modifyid > version;
  });
}

std::vector<ExtContactDetail> news_for(const Context& c) {
  return changed_since(c.company, c.request.record<ContactVersion>().version);
}

Answer compact(const std::vector<ExtStatus>& statuses) {
  std::string text = "ExtensionStatus=";
  for (const ExtStatus& one : statuses) {
    text += format("%s:%d:%d;", one.extension, one.status, one.presenceid);
  }
  return Answer::reply("200", text, static_cast<int>(statuses.size()));
}

Answer card_of(Context& c, std::string_view extension) {
  const auto* card = find_by(c.company.contacts, &ExtContactDetail::extension, extension);
  return card != nullptr ? ok(xml(*card)) : not_found();
}

Answer set_own_card(Context& c) {
  const auto wanted = c.request.record<ExtContactDetail>();
  ExtContactDetail* card = change_own_card(c);
  if (card == nullptr) return not_found();
  set_text(card->username, wanted.username);
  set_text(card->email, wanted.email);
  set_text(card->mobile, wanted.mobile);
  set_text(card->wechatid, wanted.wechatid);
  set_text(card->stateinfo, wanted.stateinfo);
  return ok();
}

// The request is the same for every page, so the place in the list is the connection's.
Answer next_page(Context& c) {
  const std::vector<ExtContactDetail> all = news_for(c);
  const size_t first = std::min(c.caller.contacts_sent, all.size());
  const size_t end = first + std::min(c.company.contacts_per_page, all.size() - first);
  Answer page = listed(std::vector(all.begin() + first, all.begin() + end));
  c.caller.contacts_sent = end < all.size() ? end : 0;
  if (end == all.size()) page.rspid = "getcontactend";
  return page;
}

cJSON* card_json(const ExtContactDetail& card) {
  cJSON* object = cJSON_CreateObject();
  for (const Member& member : record_type<ExtContactDetail>().members) {
    const std::string name(member.name);
    const char* value = reinterpret_cast<const char*>(&card) + member.offset;
    if (member.kind == MemberKind::kText) {
      cJSON_AddStringToObject(object, name.c_str(), value);
    } else {
      int number = 0;
      std::memcpy(&number, value, sizeof number);
      cJSON_AddNumberToObject(object, name.c_str(), number);
    }
  }
  return object;
}

Answer contacts_file(Context& c) {
  const Json root(cJSON_CreateObject());
  cJSON_AddNumberToObject(root.get(), "version", c.company.contact_version);
  cJSON* cards = cJSON_AddArrayToObject(root.get(), "contacts");
  for (const auto& card : c.company.contacts) cJSON_AddItemToArray(cards, card_json(card));
  return offer_file(c, "extdetail.json", print_json(root.get()).value());
}

Answer photo_versions(Context& c) {
  std::vector<ExtensionVersion> versions;
  const int known = to_int(wrapped_text(c.request, "localversion"));
  for (const ExtContactDetail& card : changed_since(c.company, known)) {
    ExtensionVersion& version = versions.emplace_back();
    set_text(version.extension, card.extension);
    set_text(version.version, card.photoversion);
    set_text(version.photoaddr, card.photoaddr);
    set_text(version.ossphotoaddr, card.ossphotoaddr);
  }
  return listed(versions);
}

Answer get_photo(Context& c) {
  const auto photo = c.company.photos.find(wrapped_text(c.request, "filepath"));
  if (photo == c.company.photos.end()) return not_found();
  return ok(element("photodata", to_base64(photo->second)) +
            element("md5sum", md5_hex(photo->second)));
}

Answer set_photo(Context& c) {
  ExtContactDetail* card = change_own_card(c);
  if (card == nullptr) return not_found();
  set_text(card->photoaddr, c.user() + ".jpg");
  set_text(card->photoversion, std::to_string(to_int64(card->photoversion) + 1));
  c.company.photos[card->photoaddr] = from_base64(wrapped_text(c.request, "imagedata"));
  return ok();
}

}  // namespace

ExtContactDetail* change_own_card(Context& c) {
  ExtContactDetail* card = find_by(c.company.contacts, &ExtContactDetail::extension, c.user());
  if (card != nullptr) card->modifyid = ++c.company.contact_version;
  return card;
}

Methods contact_methods() {
  return {
      {"GET_EXT_STATUS", [](Context& c) { return listed(c.company.statuses); }},
      {"FIRST_GET_ALL_EXT_STATUS", [](Context& c) { return compact(c.company.statuses); }},
      {"GET_CHANGE_EXT_STATUS", [](Context& c) { return compact(c.company.changed_statuses); }},
      {"CONTACT_VERSION",
       [](Context& c) { return ok(xml(ContactVersion{c.company.contact_version})); }},
      {"SYNC_EXT_CONTACT_INFOS", [](Context& c) { return listed(news_for(c)); }},
      {"GET_ALL_EXT_DETAILED_INFO", next_page},
      {"GET_ALL_EXT_DETAILED_INFO_HTTP", contacts_file},
      {"GET_EXT_CONTACT_INFO", [](Context& c) { return card_of(c, c.user()); }},
      {"SET_EXT_CONTACT_INFO", set_own_card},
      {"GET_SPECIFIC_EXT_INFO",
       [](Context& c) { return card_of(c, c.request.record<ExtContactSummary>().extension); }},
      {"GET_EXT_VERSION", photo_versions},
      {"GET_USER_PHOTO", get_photo},
      {"SET_USER_PHOTO", set_photo},
      {"GET_ALLOW_ROUTE", [](Context& c) { return listed(c.company.routes); }},
  };
}

}  // namespace quorin::standin::pbx
