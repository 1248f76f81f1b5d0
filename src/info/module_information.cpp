#include "info/module_information.h"

#include <array>
#include <string>
#include <string_view>

#include "base/failure_guard.h"
#include "card/card_commands.h"
#include "codec/text_encodings.h"
#include "codec/tlv_reader.h"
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

std::string ConvertField(FieldForm form, const HexAnswer& answer, AnswerSpan value) {
    switch (form) {
        case FieldForm::Characters:
            return std::string(BytesAsRecordText(answer.BytesOf(value)));
        case FieldForm::HexDigits:
            return HexDigitsText(answer, value);
        case FieldForm::Number:
            return DecimalText(answer, value);
        case FieldForm::MonthYear:
            return MonthYearText(answer, value);
    }
    return {};
}

// Each field is stored as soon as it converts: a later failure keeps the earlier ones.
void DecodeModuleInformation(const HexAnswer& answer, std::array<std::string, kFieldCount>& fields) {
    TlvReader reader(answer);
    // The first field is always three bytes; only the third one is the value.
    reader.Skip(2);
    fields[kC0] = HexDigitsText(answer, reader.ReadValue(1));
    for (std::size_t field = kC2; field < kFieldCount; ++field) {
        fields[field] = ConvertField(kFieldForms[field], answer, reader.ReadField());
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
    HexAnswer answer;
    if (const ResultCode exchanged = GetInformationData(card_, answer); exchanged != RC_OK) return exchanged;
    return RunGuarded(RC_BAD_RESPONSE, [&] {
        DecodeModuleInformation(answer, information_.fields);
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
