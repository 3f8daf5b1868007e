// The user's presence entries, and what they can forward calls to.
#include <span>
#include <string>

#include <quorin/settings.h>

#include "pbxclient/features/calls.h"
#include "runtime/text.h"
#include "schema/xml.h"

using namespace quorin;

namespace {

// Keeps the body within 64 MiB.
constexpr int kMaxPresenceItems = 32768;

}  // namespace

PbxPresence* pbxapp_get_presence(const char* presenceid, int* count) {
  return get_list<PbxPresence>(PBX_GET_PRESENCE, count,
                               Body::wrapped("presenceid", view(presenceid)));
}

int pbxapp_set_presence(PbxPresence* items, int count) try {
  if (items == nullptr || count < 1 || count > kMaxPresenceItems) return -1;
  std::string elements;
  for (PbxPresence& item : std::span(items, count)) {
    // Users type this text, and hosts copy it in without a terminator when it is long.
    item.stateinfo[sizeof item.stateinfo - 1] = '\0';
    const auto element = record_xml(item, kLargeBody);
    if (!element) return -1;
    elements += *element;
  }
  return status_call(PBX_SET_PRESENCE, Body::xml(elements));
} catch (...) {
  return -1;
}

PresenceOtherdata* pbxapp_get_presence_other_data(int* count) {
  return get_list<PresenceOtherdata>(GET_QUEUE_RINGG_IVR, count);
}
