// Cuts tags, comments and the like off the front of an XML text.
#pragma once

#include <string_view>

namespace quorin {

struct Markup {
  enum class Kind {
    kStartTag,
    kEmptyTag,  // <name/>
    kEndTag,
    kCdata,
    kIgnored,   // a comment, a processing instruction or a declaration
    kUnclosed,  // the text ends inside it
  };

  Kind kind;
  std::string_view text;  // a tag with its brackets, or the content of a CDATA section

  // The name in a start tag or an empty tag, without its namespace prefix.
  std::string_view local_name() const;
};

// `text` must begin with '<'.
Markup take_markup(std::string_view& text);

}  // namespace quorin
