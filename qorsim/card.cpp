/*
 * Emulates the module's smart-card side: each command is parsed into an Apdu, checked for class
 * and instruction, and dispatched to selection, data-object reads, certificate reads or the two
 * signing commands. Power-on locks the state folder, then loads or creates the key, certificate
 * and state that the signing commands depend on. The selection flags gate what each later command
 * may do: the certificate file can be selected only inside the application, and READ BINARY needs
 * it selected. Each signing command works on a copy of the state and adopts it only after the copy
 * is stored, so a refused command leaves the counters unchanged.
 */
#include "card.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "apdu.h"
#include "packed.h"
#include "settings.h"
#include "state_store.h"
#include "status_words.h"

namespace qorsim {
namespace {

constexpr std::uint8_t kApplicationId[] = {0xD2, 0x76, 0x00, 0x01, 0x48, 0x51, 0x4F, 0x52};
constexpr std::uint8_t kCertificateFileId[] = {0x11, 0x10};
constexpr std::uint8_t kClassIso = 0x00;
constexpr std::uint8_t kClassProprietary = 0x80;
constexpr std::uint8_t kInsSelect = 0xA4;
constexpr std::uint8_t kInsGetData = 0xCA;
constexpr std::uint8_t kInsReadBinary = 0xB0;
constexpr std::uint8_t kInsTransaction = 0x40;
constexpr std::uint8_t kInsReport = 0x42;

constexpr const char* kCertificateFile = "certificate.der";
constexpr const char* kStateFile = "state";

// A refusal carries only a status word and never any data bytes.
CardAnswer Refuse(std::uint16_t status) { return {status, {}}; }
CardAnswer Answer(Bytes data) { return {kSwSuccess, std::move(data)}; }

// Le 00 accepts an answer of any length (the reader chains longer ones); any other Le
// must cover the answer.
bool LeCovers(const Apdu& apdu, std::size_t answerLength) {
    // Le 00 arrives as 256, so any answer passes then. A command without Le never passes, so every
    // command that answers with data needs one. Example: Le 0x40 with a 70-byte answer fails,
    // because 64 < 70.
    return apdu.hasLe && (apdu.le == 256 || apdu.le >= answerLength);
}

std::uint32_t PackedNumber(ByteView packed) {
    // std::stoul reads the decimal text of the packed digits, and the result is cut to 32 bits.
    return static_cast<std::uint32_t>(std::stoul(PackedDigitsText(packed)));
}

// Builds one rate slot as a constructed object tagged 0xE1 plus the slot (slot 2 gives 0xE3).
// Inside it, the total and the rate are always present, while the negative total appears only when
// it is nonzero. The overflow and rate-changed flags are empty elements whose presence alone marks
// them.
void AppendRateGroup(Bytes& to, std::size_t slot, const RateTotals& totals) {
    Bytes group;
    AppendElement(group, 0xD8, PackAmount(totals.total));
    if (totals.negativeTotal != 0) AppendElement(group, 0xD9, PackAmount(totals.negativeTotal));
    AppendElement(group, 0xDB, totals.rate);
    if (totals.overflow) AppendElement(group, 0xDD, {});
    if (totals.rateChanged) AppendElement(group, 0xDE, {});
    AppendElement(to, static_cast<std::uint8_t>(0xE1 + slot), group);
}

// A fixed group is tagged 0xE7 plus its index (index 1 gives 0xE8). It holds the amount, the
// 4-byte big-endian count, and an empty overflow marker when that flag is set.
void AppendFixedGroup(Bytes& to, std::size_t index, const FixedTotals& totals) {
    Bytes group;
    AppendElement(group, 0xD8, PackAmount(totals.amount));
    AppendElement(group, 0xDC, BigEndian32(totals.count));
    if (totals.overflow) AppendElement(group, 0xDD, {});
    AppendElement(to, static_cast<std::uint8_t>(0xE7 + index), group);
}

}  // namespace

std::string StatusWordText(std::uint16_t status) {
    char text[8];
    // The buffer holds five characters plus the terminator, e.g. 0x6A80 becomes "6A 80".
    std::snprintf(text, sizeof text, "%02X %02X", status >> 8, status & 0xFF);
    return text;
}

// The flags are cleared before the files are touched, so a failed load leaves the card unpowered
// with nothing selected.
bool EmulatedCard::PowerOn(int generation, std::string& problem) {
    powered_ = false;
    applicationSelected_ = false;
    certificateSelected_ = false;
    generation_ = generation;
    if (!LoadOrCreate(problem)) return false;
    powered_ = true;
    return true;
}

// Any failure, whether returned or thrown, ends in PowerOff, so the caller never sees a
// half-started card.
bool EmulatedCard::PowerOnFromSettings(std::string& problem) {
    try {
        const auto generation = ModuleGenerationSetting();
        if (!generation) {
            problem = "QORSIM_GENERATION must be 1 or 2";
        } else if (ReadFaultPlan(problem) && PowerOn(*generation, problem)) {
            return true;
        }
    } catch (const std::exception& failure) {
        problem = failure.what();
    }
    PowerOff();
    return false;
}

void EmulatedCard::PowerOff() noexcept {
    powered_ = false;
    applicationSelected_ = false;
    certificateSelected_ = false;
}

// Unlike PowerOff, powered_ stays as it is, so commands keep working after a reset, but the
// application must be selected again.
void EmulatedCard::Reset() noexcept {
    applicationSelected_ = false;
    certificateSelected_ = false;
}

bool EmulatedCard::LoadOrCreate(std::string& problem) {
    auto directory = StateDirectory();
    if (!directory) {
        problem = "no state directory: set QORSIM_HOME";
        return false;
    }
    if (!EnsureDirectory(*directory)) {
        problem = "cannot create the state directory " + *directory;
        return false;
    }
    // Before anything is written there: whoever else may write the folder could replace the
    // module's files, its counters among them.
    if (!IsPrivateDirectory(*directory, problem)) return false;
    // The lock is taken after the privacy check and before any file is read, removed or written.
    if (!folderLock_.Acquire(*directory, problem)) return false;
    // With the lock held no other process is writing: a temporary file is a dead writer's.
    RemoveLeftTemporaryFiles(*directory, {kPrivateKeyFile, kCertificateFile, kStateFile});
    directory_ = *directory;
    const std::string keyPath = FilePath(directory_, kPrivateKeyFile);
    const std::string certificatePath = FilePath(directory_, kCertificateFile);
    const std::string statePath = FilePath(directory_, kStateFile);

    // A new module only in a folder without any of its files. A key or certificate without a
    // state means that the state was lost (its counters with it), or that the first start was
    // killed before it wrote the state: never a reason to sign again from 0 under that key.
    const bool hasKey = EntryExists(keyPath);
    // Whether the folder holds a state file decides between creating a module and loading one.
    const bool hasCertificate = EntryExists(certificatePath);
    if (!EntryExists(statePath)) {
        if (hasKey || hasCertificate) {
            problem = "the state folder " + directory_ + " holds the module's " +
                      (hasKey ? "key" : "certificate") +
                      " but no state file: its counters are lost, and no new module is made over it "
                      "(delete the folder to start a new module)";
            return false;
        }
        return CreateModule(keyPath, certificatePath, statePath, problem);
    }

    // All three files are read before any member changes, so a failure returns with the card's
    // previous key, certificate and state untouched.
    auto stateText = ReadRegularFile(statePath);
    auto keyText = ReadRegularFile(keyPath);
    auto certificate = ReadRegularFile(certificatePath);
    if (!stateText || !keyText || !certificate) {
        problem = "cannot read the module's files in " + directory_ +
                  " (each must be a regular file, not a link): " +
                  (!stateText ? statePath : !keyText ? keyPath : certificatePath);
        return false;
    }
    std::string damage;
    auto parsed = ParseState(*stateText, damage);
    if (!parsed) {
        problem = "the state file " + statePath + " is damaged: " + damage;
        return false;
    }
    SigningKey key = LoadPrivateKey(*keyText);
    Bytes certificateBytes(certificate->begin(), certificate->end());
    // A key that does not load, or that is not the key in the certificate, refuses the start.
    if (!key || !CertificateMatchesKey(certificateBytes, *key)) {
        problem = "the key or certificate in " + directory_ + " is damaged or they do not match";
        return false;
    }
    // A state file of the earlier form gets its checksum once, before the module is used.
    if (parsed->earlierForm && !Save(parsed->state)) {
        problem = "cannot rewrite the state file " + statePath + " with its checksum";
        return false;
    }
    // The members are replaced only after every check has passed.
    state_ = std::move(parsed->state);
    key_ = std::move(key);
    certificate_ = std::move(certificateBytes);
    return true;
}

bool EmulatedCard::CreateModule(const std::string& keyPath, const std::string& certificatePath,
                                const std::string& statePath, std::string& problem) {
    auto serial = RandomBytes(8);
    if (!serial) {
        problem = "no random bytes for a serial number";
        return false;
    }
    (*serial)[0] = static_cast<std::uint8_t>(((*serial)[0] & 0x7F) | 0x10);
    ModuleState fresh = NewModuleState(*serial);
    // The certificate's subject is the same identity text that the signed answers carry.
    auto credentials = CreateCredentials(IdentityText(fresh), *serial);
    if (!credentials) {
        problem = "cannot create a key and certificate";
        return false;
    }
    // The state is written last: it is what makes the folder a module.
    auto keyText = SavePrivateKey(*credentials->key);
    auto stateText = SerializeState(fresh);
    // The writes stop at the first failure. Because the key and certificate are written before the
    // state, a failure after them leaves a folder that LoadOrCreate later refuses rather than
    // overwriting.
    if (!keyText || !stateText || !WriteFileAtomically(keyPath, *keyText) ||
        !WriteFileAtomically(certificatePath,
                             std::string(credentials->certificate.begin(), credentials->certificate.end())) ||
        !WriteFileAtomically(statePath, *stateText)) {
        problem = "cannot write the module's files in " + directory_;
        return false;
    }
    state_ = std::move(fresh);
    key_ = std::move(credentials->key);
    certificate_ = std::move(credentials->certificate);
    return true;
}

bool EmulatedCard::Save(const ModuleState& next) const {
    const auto text = SerializeState(next);
    // Every save rewrites the whole state file through WriteFileAtomically.
    return text && WriteFileAtomically(FilePath(directory_, kStateFile), *text);
}

CardAnswer EmulatedCard::Process(ByteView command) {
    auto apdu = ParseApdu(command);
    if (!apdu) return Refuse(kSwWrongLength);
    if (apdu->cla != kClassIso && apdu->cla != kClassProprietary) return Refuse(kSwClassNotSupported);
    // The first switch checks that the class matches the instruction: 00 for the ISO commands and
    // 80 for the proprietary ones. An unknown instruction gets its own status word before any
    // handler runs.
    switch (apdu->ins) {
        case kInsSelect:
        case kInsGetData:
        case kInsReadBinary:
            if (apdu->cla != kClassIso) return Refuse(kSwClassNotSupported);
            break;
        case kInsTransaction:
        case kInsReport:
            if (apdu->cla != kClassProprietary) return Refuse(kSwClassNotSupported);
            break;
        default:
            return Refuse(kSwUnknownInstruction);
    }
    switch (apdu->ins) {
        case kInsSelect: return Select(*apdu);
        case kInsGetData: return GetData(*apdu);
        case kInsReadBinary: return ReadBinary(*apdu);
        case kInsTransaction: return SignTransaction(*apdu);
        // Only kInsReport can reach this default, because the first switch has already refused
        // every other instruction.
        default: return SignReport(*apdu);
    }
}

CardAnswer EmulatedCard::Select(const Apdu& apdu) {
    // P2 0C asks for no response data, so a select that also carries Le is refused below.
    const bool byApplicationId = apdu.p1 == 0x04 && apdu.p2 == 0x0C;
    const bool byFileId = apdu.p1 == 0x00 && apdu.p2 == 0x0C;
    if (!byApplicationId && !byFileId) return Refuse(kSwWrongParameters);
    if (byFileId && !applicationSelected_) return Refuse(kSwConditionsNotSatisfied);
    if (!apdu.hasData || apdu.hasLe) return Refuse(kSwWrongLength);
    if (byApplicationId) {
        if (!std::ranges::equal(apdu.data, kApplicationId)) return Refuse(kSwFileNotFound);
        applicationSelected_ = true;
        // Selecting the application again forgets any selected file.
        certificateSelected_ = false;
        return Answer({});
    }
    // The length is checked before the contents, so two bytes that differ give file-not-found,
    // while any other length gives wrong-length.
    if (apdu.data.size() != 2) return Refuse(kSwWrongLength);
    if (!std::ranges::equal(apdu.data, kCertificateFileId)) return Refuse(kSwFileNotFound);
    certificateSelected_ = true;
    return Answer({});
}

CardAnswer EmulatedCard::GetData(const Apdu& apdu) const {
    if (!applicationSelected_) return Refuse(kSwConditionsNotSatisfied);
    Bytes object;
    if (apdu.p1 == 0x01 && apdu.p2 == 0xF1) {
        object = InformationObject();
    } else if (apdu.p1 == 0x01 && apdu.p2 == 0xF2) {
        object = BookedMonthsObject();
    } else {
        return Refuse(kSwDataNotFound);
    }
    // The object is built first because Le must cover its actual size.
    if (apdu.hasData || !LeCovers(apdu, object.size())) return Refuse(kSwWrongLength);
    return Answer(std::move(object));
}

CardAnswer EmulatedCard::ReadBinary(const Apdu& apdu) const {
    if (!applicationSelected_) return Refuse(kSwConditionsNotSatisfied);
    if (!certificateSelected_) return Refuse(kSwNoCurrentFile);
    if ((apdu.p1 & 0x80) != 0) return Refuse(kSwWrongParameters);  // no short file identifiers
    if (apdu.hasData || !apdu.hasLe) return Refuse(kSwWrongLength);
    // The offset comes from P1's low seven bits and P2, so it is at most 0x7FFF. Example: P1 01
    // and P2 10 give offset 272.
    const std::size_t offset = static_cast<std::size_t>(apdu.p1) << 8 | apdu.p2;
    if (offset >= certificate_.size()) return Refuse(kSwOffsetBeyondEnd);
    // The read stops at the certificate's end. Example: with a 500-byte certificate, offset 272
    // and Le 00 (256), the read returns 228 bytes.
    const std::size_t count = std::min(apdu.le, certificate_.size() - offset);
    const auto begin = certificate_.begin() + static_cast<std::ptrdiff_t>(offset);
    return Answer(Bytes(begin, begin + static_cast<std::ptrdiff_t>(count)));
}

CardAnswer EmulatedCard::SignTransaction(const Apdu& apdu) {
    // The proprietary commands exist only inside the module's application.
    if (!applicationSelected_) return Refuse(kSwUnknownInstruction);
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00) return Refuse(kSwWrongParameters);
    if (!apdu.hasData || !apdu.hasLe) return Refuse(kSwWrongLength);
    auto request = ParseTransactionRequest(apdu.data, generation_);
    if (!request) return Refuse(kSwWrongData);

    // Booking happens on a copy, so each refusal below leaves state_ and its counters unchanged.
    ModuleState next = state_;
    BookTransaction(next, *request);
    const std::string identity = IdentityText(next);
    const Bytes counter = BigEndian32(next.transactionCounter);
    const Bytes signatures = BigEndian32(SignatureCount(next));
    // The signed message is the request bytes followed by the identity text and the new 4-byte
    // transaction counter and signature count. The answer repeats the last three so that the
    // message can be rebuilt and checked.
    Bytes signedBytes = apdu.data;
    Append(signedBytes, AsBytes(identity));
    Append(signedBytes, counter);
    Append(signedBytes, signatures);
    auto signature = SignMessage(*key_, signedBytes);
    if (!signature) return Refuse(kSwMemoryFailure);

    Bytes answer;
    AppendElement(answer, 0xC4, AsBytes(identity));
    AppendElement(answer, 0xC5, counter);
    AppendElement(answer, 0xCB, signatures);
    AppendElement(answer, 0x9E, *signature);
    // Le is checked before saving, so an answer that would be refused for its length does not use
    // up a counter value.
    if (!LeCovers(apdu, answer.size())) return Refuse(kSwWrongLength);
    // No signature leaves the module unless its counter is safely stored.
    if (!Save(next)) return Refuse(kSwMemoryFailure);
    state_ = std::move(next);
    return Answer(std::move(answer));
}

CardAnswer EmulatedCard::SignReport(const Apdu& apdu) {
    if (!applicationSelected_) return Refuse(kSwUnknownInstruction);
    // P1 from 1 to 4 is cast directly to ReportKind.
    if (apdu.p1 < 0x01 || apdu.p1 > 0x04 || apdu.p2 != 0x00) return Refuse(kSwWrongParameters);
    if (!apdu.hasData || !apdu.hasLe) return Refuse(kSwWrongLength);
    const auto kind = static_cast<ReportKind>(apdu.p1);
    auto request = ParseReportRequest(kind, apdu.data);
    if (!request) return Refuse(kSwWrongData);

    // An activation closes the period before it: its answer carries the totals so far.
    const ModuleState& period = state_;
    ModuleState next = state_;
    next.reportCounter += 1;
    if (kind == ReportKind::kActivation) StartActivationPeriod(next, *request);

    Bytes report;
    AppendElement(report, 0xC0, Bytes{apdu.p1});
    AppendElement(report, 0xC4, AsBytes(IdentityText(next)));
    AppendElement(report, 0xC5, BigEndian32(next.transactionCounter));
    AppendElement(report, 0xCC, BigEndian32(next.reportCounter));
    if (next.activated) {
        AppendElement(report, 0xD2, BigEndian32(PackedNumber(next.activationDate)));
        AppendElement(report, 0xD3, BigEndian32(PackedNumber(next.activationTime)));
    }
    AppendElement(report, 0xCB, BigEndian32(SignatureCount(next)));
    for (std::size_t slot = 0; slot < period.rates.size(); ++slot) {
        if (period.rates[slot].used) AppendRateGroup(report, slot, period.rates[slot]);
    }
    for (std::size_t index = 0; index < period.fixedGroups.size(); ++index) {
        if (period.fixedGroups[index].count > 0) AppendFixedGroup(report, index, period.fixedGroups[index]);
    }
    // The signature covers every element built so far, and the 0x9E element is appended after it
    // is made.
    auto signature = SignMessage(*key_, report);
    if (!signature) return Refuse(kSwMemoryFailure);
    AppendElement(report, 0x9E, *signature);
    if (!LeCovers(apdu, report.size())) return Refuse(kSwWrongLength);
    if (!Save(next)) return Refuse(kSwMemoryFailure);
    state_ = std::move(next);
    return Answer(std::move(report));
}

Bytes EmulatedCard::InformationObject() const {
    // Generation 1 names one version string; every other value names the other.
    const std::string version = generation_ == 1 ? "QORSIM T.1.1" : "QORSIM T.2.0";
    Bytes activationMonth{0x00, 0x00, 0x00};
    // The first three bytes of the packed activation date are used, or zeros while the module is
    // not activated.
    if (state_.activated) activationMonth.assign(state_.activationDate.begin(), state_.activationDate.begin() + 3);
    Bytes object;
    AppendElement(object, 0xC0, Bytes{static_cast<std::uint8_t>(state_.activated ? 0x01 : 0x00)});
    AppendElement(object, 0xC2, AsBytes(version));
    // The module's identity, as in its signed answers: never a secret such as the activation code.
    AppendElement(object, 0xC4, AsBytes(IdentityText(state_)));
    AppendElement(object, 0xC5, BigEndian32(state_.transactionCounter));
    AppendElement(object, 0xC1, state_.serial);
    AppendElement(object, 0xC8, Bytes{0x03, 0xD2});
    AppendElement(object, 0xCD, activationMonth);
    AppendElement(object, 0xCB, BigEndian32(state_.reportCounter));
    AppendElement(object, 0xCC, BigEndian32(SignatureCount(state_)));
    return object;
}

Bytes EmulatedCard::BookedMonthsObject() const {
    // The current month is the last entry of bookedMonths. If there are none, it is the first six
    // digits of the activation date, and otherwise "000000".
    std::string current = "000000";
    if (!state_.bookedMonths.empty()) {
        current = *state_.bookedMonths.rbegin();
    } else if (state_.activated) {
        current = PackedDigitsText(state_.activationDate).substr(0, 6);
    }
    Bytes months;
    for (const std::string& month : state_.bookedMonths) {
        // Only months whose first four digits match the current month's are listed, each as the
        // number in its last two digits. Example: an entry ending in "07" adds the byte 7.
        if (month.compare(0, 4, current, 0, 4) == 0) {
            months.push_back(static_cast<std::uint8_t>(std::stoi(month.substr(4, 2))));
        }
    }
    Bytes object;
    AppendElement(object, 0xCD, PackDigitText(current));
    AppendElement(object, 0xCF, months);
    return object;
}

}  // namespace qorsim
