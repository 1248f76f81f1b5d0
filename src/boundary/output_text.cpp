#include "boundary/output_text.h"

#include <cstring>

#include "base/library_wide.h"

namespace velmora {
namespace {

constinit LibraryWide<std::string> outputText;
constinit std::uint32_t outputCapacity = kDefaultOutputCapacity;

}  // namespace

void AppendRecord(std::string_view tag, std::string_view value) {
    outputText->reserve(outputText->size() + tag.size() + value.size() + 2);
    outputText->append(tag);
    outputText->push_back(';');
    outputText->append(value);
    outputText->push_back('\n');
}

void ResetOutput(char* output) noexcept {
    outputText->clear();
    if (output != nullptr && outputCapacity >= 1) output[0] = '\0';
}

OutputRoom RoomOf(const char* output) noexcept { return {output != nullptr, outputCapacity}; }

ResultCode CopyOutput(char* output) noexcept {
    if (!RoomOf(output).Holds(outputText->size())) return RC_OUTPUT_BUFFER;
    std::memcpy(output, outputText->c_str(), outputText->size() + 1);
    return RC_OK;
}

void DiscardOutput() noexcept { outputText->clear(); }

const std::string& OutputText() noexcept { return *outputText; }

void SetOutputCapacity(std::uint32_t capacity) noexcept { outputCapacity = capacity; }

void ReleaseOutputText() noexcept { outputText.Release(); }

}  // namespace velmora
