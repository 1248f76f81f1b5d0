#include "info/module_information.h"

#include <array>
#include <string>
#include <string_view>

#include "base/failure_guard.h"
#include "card/answer_digits.h"
#include "card/apdu_text.h"
#include "card/card_commands.h"
#include "codec/packed_decimal.h"
#include "codec/text_encodings.h"
#include "info/answer_fields.h"

namespace velmora {
namespace {

// The fields of data object 01F1, in the order the module sends them and QOR_INFORMATION
// returns them.
enum Field : std::size_t { kC0, kC2, kC4, kC5, kC1, kC8, kCD, kCB, kCC, kFieldCount };
static_assert(kFieldCount == kInformationFieldCount);

constexpr std::array<std::string_view, kFieldCount> kFieldTags = {"C0", "C2", "C4", "C5", "C1",
                                                                  "C8", "CD", "CB", "CC"};

enum class FieldForm { Characters, HexDigits, Number, MonthYear };

constexpr std::array<FieldForm, kFieldCount> kFieldForms = {
    FieldForm::HexDigits, FieldForm::Characters, FieldForm::Characters,
    FieldForm::Number,    FieldForm::HexDigits,  FieldForm::Number,
    FieldForm::MonthYear, FieldForm::Number,     FieldForm::Number};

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
void DecodeModuleInformation(std::string_view digits, std::array<std::string, kFieldCount>& fields) {
    AnswerDigits answer(digits);
    // The first field is always three bytes; only the third one is the value.
    answer.Take(4);
    fields[kC0] = std::string(HexDigitsOnly(answer.Take(2)));
    for (std::size_t field = kC2; field < kFieldCount; ++field) {
        fields[field] = ConvertField(kFieldForms[field], answer.TakeFieldValue());
    }
}

std::int32_t GenerationOfVersion(std::string_view version) noexcept {
    if (version.find("T.1.1") != std::string_view::npos) return 1;
    if (version.find("T.2") != std::string_view::npos) return 2;
    if (version.find("V.2") != std::string_view::npos) return 2;
    return 0;
}

}  // namespace

ResultCode Module::ReadInformation() {
    const char* response = nullptr;
    std::int32_t extra = 0;
    if (const ResultCode exchanged = GetInformationData(card_, &response, &extra); exchanged != RC_OK) {
        return exchanged;
    }
    const std::string digits = StripSpaces(response);
    return RunGuarded(RC_BAD_RESPONSE, [&] {
        DecodeModuleInformation(digits, information_.fields);
        information_.generation = GenerationOfVersion(information_.fields[kC2]);
        information_.generationSession = card_.Session();
        return RC_OK;
    });
}

std::int32_t Module::Generation() const noexcept {
    return information_.generationSession == card_.Session() ? information_.generation : 0;
}

ResultCode Module::ReturnInformation(Records& records) {
    if (const ResultCode read = ReadInformation(); read != RC_OK) return read;
    for (std::size_t field = kC0; field < kFieldCount; ++field) {
        records.AppendRecord(kFieldTags[field], information_.fields[field]);
    }
    return RC_OK;
}

}  // namespace velmora
