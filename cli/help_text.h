// Laying out the help: paragraphs wrapped within 80 columns, in the shape help2man turns
// into the manual page (a tag with its text beside it, continuation lines below the text).
#pragma once

#include <string>
#include <string_view>

namespace velmora_cli {

inline constexpr std::size_t kHelpWidth = 80;

// tag followed by text wrapped at word boundaries, each further line indented to where the
// text starts; ends with a line feed.
std::string HangingParagraph(std::string_view tag, std::string_view text);

}  // namespace velmora_cli
