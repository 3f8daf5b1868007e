#include "schema/markup.h"

#include "schema/characters.h"

namespace quorin {
namespace {

using Kind = Markup::Kind;
constexpr size_t kNone = std::string_view::npos;

Markup take_section(std::string_view& text, std::string_view opening, std::string_view closing,
                    Kind kind) {
  const size_t end = text.find(closing, opening.size());
  if (end == kNone) return {Kind::kUnclosed};
  const std::string_view content = text.substr(opening.size(), end - opening.size());
  text.remove_prefix(end + closing.size());
  return {kind, content};
}

// The place of the '>' that closes the tag. One inside an attribute's value does not.
size_t find_tag_end(std::string_view text) {
  for (size_t at = 1; at < text.size(); ++at) {
    if (text[at] == '>') return at;
    if (text[at] != '=') continue;
    const size_t value = text.find_first_not_of(" \t\r\n", at + 1);
    if (value == kNone) break;
    if (text[value] != '"' && text[value] != '\'') continue;
    at = text.find(text[value], value + 1);
    if (at == kNone) break;
  }
  return kNone;
}

Markup take_tag(std::string_view& text) {
  const size_t end = find_tag_end(text);
  if (end == kNone) return {Kind::kUnclosed};
  const std::string_view tag = text.substr(0, end + 1);
  text.remove_prefix(tag.size());
  if (tag[1] == '/') return {Kind::kEndTag, tag};
  return {tag[end - 1] == '/' ? Kind::kEmptyTag : Kind::kStartTag, tag};
}

}  // namespace

std::string_view Markup::local_name() const {
  size_t begin = 1;
  size_t end = 1;
  for (; text[end] != '>' && text[end] != '/' && !is_white_space(text[end]); ++end) {
    if (text[end] == ':' && begin == 1) begin = end + 1;
  }
  return text.substr(begin, end - begin);
}

Markup take_markup(std::string_view& text) {
  if (text.starts_with("<?")) return take_section(text, "<?", "?>", Kind::kIgnored);
  if (!text.starts_with("<!")) return take_tag(text);
  if (text.starts_with("<!--")) return take_section(text, "<!--", "-->", Kind::kIgnored);
  if (text.starts_with("<![CDATA[")) return take_section(text, "<![CDATA[", "]]>", Kind::kCdata);
  return take_section(text, "<!", ">", Kind::kIgnored);
}

}  // namespace quorin
