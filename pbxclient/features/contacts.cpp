// The company's contact list: as changes, as pages, as one JSON text, and card by card.
#include <optional>
#include <string>

#include <quorin/contacts.h>

#include "pbxclient/features/calls.h"
#include "pbxclient/features/download.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/session.h"

using namespace quorin;

namespace {

// The version from which to ask for contacts. Nothing when there is nothing to ask for;
// `serverversion` then says why.
std::optional<ContactVersion> version_to_send(int client, int pbx, int& serverversion) noexcept {
  if (pbx < 0) {
    QLOG_DEBUG("Can not get server version.\n");
    serverversion = -1;
    return std::nullopt;
  }
  if (pbx == client) {
    QLOG_DEBUG("No need to update contacts.\n");
    serverversion = pbx;
    return std::nullopt;
  }
  if (pbx < client) {
    QLOG_DEBUG("Server has reset!\n");
    return ContactVersion{0};
  }
  return ContactVersion{client};
}

}  // namespace

int pbxapp_get_contact_version() {
  const Exchange exchange = call_pbx(CONTACT_VERSION);
  if (!exchange.answered()) {
    QLOG_DEBUG("get_contact_version fail ret===%d.\n", exchange.code);
    return exchange.code;
  }
  return record_of<ContactVersion>(exchange).value_or(ContactVersion{}).version;
}

ExtContactDetail* pbxapp_sync_extcontactinfos(int clientversion, int* serverversion, int* count) {
  if (count != nullptr) *count = -1;
  if (serverversion == nullptr || count == nullptr) return nullptr;

  const int version = pbxapp_get_contact_version();
  const auto since = version_to_send(clientversion, version, *serverversion);
  if (!since) {
    if (version >= 0) *count = 0;
    return nullptr;
  }

  const Exchange exchange = call_pbx(SYNC_EXT_CONTACT_INFOS, {&*since, kSmallBody});
  if (exchange.outcome == Exchange::kNotBuilt) *serverversion = -1;
  auto changes = list_of<ExtContactDetail>(exchange);
  if (changes.whole()) *serverversion = version;
  return changes.release(*count);
}

ExtContactDetail* pbxapp_get_all_ext_detailed_info(int clientversion, int* serverversion,
                                                   int* count, int* isend) {
  if (count != nullptr) *count = -1;
  if (serverversion == nullptr || count == nullptr || isend == nullptr) return nullptr;

  const int version = pbxapp_get_contact_version();
  QLOG_DEBUG("client_ver==%d, server return version=%d.\n", clientversion, version);
  const auto since = version_to_send(clientversion, version, *serverversion);
  if (!since) return nullptr;

  const Exchange exchange = call_pbx(GET_ALL_EXT_DETAILED_INFO, {&*since, kSmallBody});
  if (exchange.outcome == Exchange::kNotBuilt) {
    QLOG_DEBUG("build_req_data fail.\n");
    *serverversion = -1;
  } else if (exchange.outcome == Exchange::kEngineFailed) {
    QLOG_DEBUG("get_ext_detailed_info fail ret===%d.\n", exchange.code);
  }

  auto page = list_of<ExtContactDetail>(exchange);
  if (page.whole()) {
    // The version is held back until the last page, so that a host that stops halfway starts anew.
    const bool last = exchange.reply.rspid == "getcontactend";
    *isend = last ? 1 : 0;
    *serverversion = last ? version : 0;
    QLOG_DEBUG("get_ext_detailed_info success total==%d\n", static_cast<int>(page.found));
  }
  return page.release(*count);
}

char* pbxapp_get_all_ext_detailed_info_by_json(int clientversion) try {
  const bool offered =
      session().with([](const AppSession& s) { return text_of(s.srvinfo.apiversion) == "v1"; });
  if (clientversion != 0 || !offered) return nullptr;
  const std::optional<std::string> json = fetch_bulk_file(BulkFile::kContacts);
  return json ? allocate_text(*json).release() : nullptr;
} catch (...) {
  return nullptr;
}

ExtContactDetail* pbxapp_get_specific_ext_info(const char* extension) {
  if (view(extension).empty()) return nullptr;
  ExtContactSummary wanted{};
  set_text(wanted.extension, extension);
  return get_record<ExtContactDetail>(GET_SPECIFIC_EXT_INFO, {&wanted, kMediumBody});
}

ExtensionVersion* pbxapp_get_ext_version(int localversion, int* count) try {
  const std::string version = std::to_string(localversion);
  return get_list<ExtensionVersion>(GET_EXT_VERSION, count, Body::wrapped("localversion", version));
} catch (...) {
  return nullptr;
}
