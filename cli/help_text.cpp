#include "help_text.h"

#include <vector>

namespace velmora_cli {
namespace {

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(' ', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start) words.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return words;
}

// The words after first, wrapped so that no line passes kHelpWidth; a word longer than a line
// stands alone.
std::string Wrap(std::string first, std::size_t indent, std::string_view text) {
    std::string wrapped;
    std::string line = std::move(first);
    bool lineHasWords = false;
    for (std::string_view word : Words(text)) {
        if (lineHasWords && line.size() + 1 + word.size() > kHelpWidth) {
            wrapped += line + "\n";
            line.assign(indent, ' ');
            lineHasWords = false;
        }
        if (lineHasWords) line += ' ';
        line += word;
        lineHasWords = true;
    }
    return wrapped + line + "\n";
}

}  // namespace

std::string HangingParagraph(std::string_view tag, std::string_view text) {
    return Wrap(std::string(tag), tag.size(), text);
}

}  // namespace velmora_cli
