#include "info/module_information.h"

#include <array>
#include <string>
#include <string_view>

#include "base/failure_guard.h"
#include "base/library_wide.h"
#include "base/records.h"
#include "card/apdu_text.h"
#include "card/card_commands.h"
#include "card/card_state.h"
#include "codec/bytes.h"
#include "codec/packed_decimal.h"
#include "codec/text_encodings.h"
#include "card/answer_digits.h"
#include "info/answer_fields.h"

namespace velmora {
namespace {

// The fields of data object 01F1, in the order the module sends them and QOR_INFORMATION
// returns them.
enum Field : std::size_t { kC0, kC2, kC4, kC5, kC1, kC8, kCD, kCB, kCC, kFieldCount };

constexpr std::array<std::string_view, kFieldCount> kFieldTags = {"C0", "C2", "C4", "C5", "C1",
                                                                  "C8", "CD", "CB", "CC"};

enum class FieldForm { Characters, HexDigits, Number, MonthYear };

constexpr std::array<FieldForm, kFieldCount> kFieldForms = {
    FieldForm::HexDigits, FieldForm::Characters, FieldForm::Characters,
    FieldForm::Number,    FieldForm::HexDigits,  FieldForm::Number,
    FieldForm::MonthYear, FieldForm::Number,     FieldForm::Number};

constinit LibraryWide<std::array<std::string, kFieldCount>> moduleInformation;

// The generation holds only for the card session in which it was read: any card start
// since then makes it 0 again.
constinit std::int32_t moduleGeneration = 0;
constinit std::uint64_t generationSession = 0;

std::string ConvertField(FieldForm form, std::string_view valueDigits) {
    switch (form) {
        case FieldForm::Characters:
            return BytesAsRecordText(ApduTextToBytes(valueDigits));
        case FieldForm::HexDigits:
            return std::string(HexDigitsOnly(valueDigits));
        case FieldForm::Number:
            return HexToDecimalText(valueDigits);
        case FieldForm::MonthYear:
            return MonthYearText(valueDigits);
    }
    return {};
}

// Each field is stored as soon as it converts: a later failure keeps the earlier ones.
void DecodeModuleInformation(std::string_view digits) {
    AnswerDigits answer(digits);
    // The first field is always three bytes; only the third one is the value.
    answer.Take(4);
    (*moduleInformation)[kC0] = std::string(HexDigitsOnly(answer.Take(2)));
    for (std::size_t field = kC2; field < kFieldCount; ++field) {
        (*moduleInformation)[field] = ConvertField(kFieldForms[field], answer.TakeFieldValue());
    }
}

std::int32_t GenerationOfVersion(std::string_view version) noexcept {
    if (version.find("T.1.1") != std::string_view::npos) return 1;
    if (version.find("T.2") != std::string_view::npos) return 2;
    if (version.find("V.2") != std::string_view::npos) return 2;
    return 0;
}

void DetectModuleGeneration() noexcept {
    moduleGeneration = GenerationOfVersion((*moduleInformation)[kC2]);
    generationSession = CardSession();
}

}  // namespace

ResultCode ReadModuleInformation() {
    const char* response = nullptr;
    std::int32_t extra = 0;
    if (const ResultCode exchanged = GetInformationData(&response, &extra); exchanged != RC_OK) {
        return exchanged;
    }
    const std::string digits = StripSpaces(response);
    return RunGuarded(RC_BAD_RESPONSE, [&] {
        DecodeModuleInformation(digits);
        DetectModuleGeneration();
        return RC_OK;
    });
}

std::int32_t ModuleGeneration() noexcept {
    return generationSession == CardSession() ? moduleGeneration : 0;
}

ResultCode ReturnModuleInformation(Records& records) {
    if (const ResultCode read = ReadModuleInformation(); read != RC_OK) return read;
    for (std::size_t field = kC0; field < kFieldCount; ++field) {
        records.AppendRecord(kFieldTags[field], (*moduleInformation)[field]);
    }
    return RC_OK;
}

void ReleaseModuleInformation() noexcept { moduleInformation.Release(); }

}  // namespace velmora
