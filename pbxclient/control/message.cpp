#include "pbxclient/control/message.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <map>

#include "runtime/memory.h"
#include "runtime/text.h"

namespace quorin {
namespace {

// All that is wanted of a document. No tree is built, so a large reply costs no memory here.
struct Root {
  std::string name;
  std::map<std::string, std::string, std::less<>> attributes;
  bool failed = false;

  bool has(std::string_view attribute) const { return attributes.contains(attribute); }
};

const char* chars(const xmlChar* text) {
  return reinterpret_cast<const char*>(text);
}

// Each attribute comes as five pointers: name, prefix, namespace, and the two ends of the value.
void start_element(void* user, const xmlChar* name, const xmlChar*, const xmlChar*, int,
                   const xmlChar**, int attribute_count, int, const xmlChar** attribute) noexcept {
  Root& root = *static_cast<Root*>(user);
  if (!root.name.empty()) return;
  try {
    root.name = chars(name);
    for (int i = 0; i < attribute_count; ++i, attribute += 5) {
      root.attributes.emplace(chars(attribute[0]),
                              std::string(chars(attribute[3]), chars(attribute[4])));
    }
  } catch (const std::bad_alloc&) {
    root.failed = true;
  }
}

void free_parser(xmlParserCtxt* parser) {
  // Even without a handler that builds one, the parser makes a document for declared entities.
  xmlFreeDoc(parser->myDoc);
  xmlFreeParserCtxt(parser);
}

// With no handler for entities or document types, the parser knows none and fetches none.
std::optional<Root> parse_root(std::string_view text) {
  init_xml_parser();
  // Errors of character conversion pass by the parser's options and would go to the host's stderr.
  // This handler is the calling thread's own.
  xmlSetStructuredErrorFunc(nullptr, [](void*, auto) {});

  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = start_element;
  Root root;
  const Owned<xmlParserCtxt, free_parser> parser(
      xmlCreatePushParserCtxt(&handler, &root, nullptr, 0, nullptr));
  if (!parser || text.size() > INT_MAX) return std::nullopt;
  xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlParseChunk(parser.get(), text.data(), static_cast<int>(text.size()), 1);
  if (parser->wellFormed == 0 || parser->disableSAX != 0 || root.failed) return std::nullopt;
  return root;
}

Message as_reply(Root root, std::string text) {
  if (!root.has("rspid") || !root.has("sessionid") || !root.has("cseq")) return {};
  auto& value = root.attributes;
  const std::optional<RequestType> type = get_response_type(value["cseq"]);
  if (!type) return {};
  const size_t blank = value["cseq"].find(' ');
  const int number = blank == std::string::npos ? 0 : to_int(value["cseq"].substr(0, blank));
  return Reply{*type,
               number,
               {value["rspid"], value["sessionid"], value["cseq"], value["cnt"], std::move(text)}};
}

Message as_notification(Root root, std::string text) {
  if (!root.has("sid") || !root.has("eventid") || !root.has("length")) return {};
  auto& value = root.attributes;
  const int count = root.has("cnt") ? to_int(value["cnt"]) : 1;
  return Notification{to_int(value["eventid"]), to_int(value["length"]), count, std::move(text)};
}

}  // namespace

void init_xml_parser() {
  [[maybe_unused]] static const bool done = (xmlInitParser(), true);
}

Message data_parse_main(std::string text) {
  std::optional<Root> root = text.starts_with('<') ? parse_root(text) : std::nullopt;
  if (!root) return {};
  if (equals_ignore_case(root->name, "rsp")) return as_reply(std::move(*root), std::move(text));
  if (!equals_ignore_case(root->name, "notify")) return {};
  return as_notification(std::move(*root), std::move(text));
}

}  // namespace quorin
