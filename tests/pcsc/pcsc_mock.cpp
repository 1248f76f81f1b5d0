#include "pcsc_mock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "apdu_text.h"

namespace velmora_pcsc_test {
namespace {

// Spaced hex as the tests write it; an empty text is no bytes.
std::vector<BYTE> BytesOf(const std::string& spacedHex) {
    std::vector<BYTE> bytes;
    std::istringstream in(spacedHex);
    for (std::string pair; in >> pair;) {
        bytes.push_back(static_cast<BYTE>(std::stoul(pair, nullptr, 16)));
    }
    return bytes;
}

}  // namespace

PcscMock::~PcscMock() {
    EXPECT_TRUE(expected_.empty())
        << expected_.size() << " scripted command(s) never sent, the first "
        << (expected_.empty() ? "" : expected_.front().command);
    EXPECT_FALSE(inTransaction_) << "a transaction was left open";
}

void PcscMock::AddReaderWithCard(const std::string& name, DWORD protocol) {
    readers.push_back({name, SCARD_STATE_PRESENT, protocol});
}

void PcscMock::AddEmptyReader(const std::string& name) {
    readers.push_back({name, SCARD_STATE_EMPTY});
}

void PcscMock::FailNext(const std::string& function, LONG code) {
    failures_[function].push_back(code);
}

void PcscMock::ExpectCommand(const std::string& command, const std::string& answer) {
    expected_.push_back({command, answer});
}

void PcscMock::ExpectCommandFailure(const std::string& command, LONG failure) {
    expected_.push_back({command, "", failure});
}

void PcscMock::RestartService(LONG staleCode) {
    staleCode_ = staleCode;
    liveContext_ = 0;
    liveCard_ = 0;
    inTransaction_ = false;
}

int PcscMock::CallCount(const std::string& function) const {
    int count = 0;
    for (const std::string& call : calls_) {
        if (call == function || call.rfind(function + " ", 0) == 0) ++count;
    }
    return count;
}

bool PcscMock::Injected(const std::string& function, LONG& code) {
    auto found = failures_.find(function);
    if (found == failures_.end() || found->second.empty()) return false;
    code = found->second.front();
    found->second.pop_front();
    return true;
}

LONG PcscMock::CheckContext(SCARDCONTEXT context) const {
    return context != 0 && context == liveContext_ ? SCARD_S_SUCCESS : staleCode_;
}

LONG PcscMock::CheckCard(SCARDHANDLE card) const {
    return card != 0 && card == liveCard_ ? SCARD_S_SUCCESS : staleCode_;
}

const MockReader* PcscMock::FindReader(const std::string& name) const {
    for (const MockReader& reader : readers) {
        if (reader.name == name) return &reader;
    }
    return nullptr;
}

LONG PcscMock::EstablishContext(DWORD scope, SCARDCONTEXT* context) {
    calls_.push_back("SCardEstablishContext");
    LONG code = SCARD_S_SUCCESS;
    if (Injected("SCardEstablishContext", code)) return code;
    if (!running_) return SCARD_E_NO_SERVICE;
    EXPECT_EQ(scope, static_cast<DWORD>(SCARD_SCOPE_USER));
    EXPECT_EQ(liveContext_, SCARDCONTEXT{0}) << "a second context while the first still works";
    liveContext_ = nextContext_++;
    *context = liveContext_;
    return SCARD_S_SUCCESS;
}

LONG PcscMock::ReleaseContext(SCARDCONTEXT context) {
    calls_.push_back("SCardReleaseContext");
    LONG code = CheckContext(context);
    if (code != SCARD_S_SUCCESS) return code;
    liveContext_ = 0;
    liveCard_ = 0;
    inTransaction_ = false;
    return SCARD_S_SUCCESS;
}

LONG PcscMock::ListReaders(SCARDCONTEXT context, char* names, DWORD* length) {
    calls_.push_back("SCardListReaders");
    LONG code = SCARD_S_SUCCESS;
    if (Injected("SCardListReaders", code)) return code;
    if ((code = CheckContext(context)) != SCARD_S_SUCCESS) return code;
    if (readers.empty()) return SCARD_E_NO_READERS_AVAILABLE;
    std::string list;
    for (const MockReader& reader : readers) list += reader.name + '\0';
    list += '\0';
    const DWORD needed = static_cast<DWORD>(list.size());
    if (names != nullptr) {
        if (*length < needed) {
            *length = needed;
            return SCARD_E_INSUFFICIENT_BUFFER;
        }
        std::memcpy(names, list.data(), list.size());
    } else {
        readers.insert(readers.end(), arriving_.begin(), arriving_.end());
        arriving_.clear();
    }
    *length = needed;
    return SCARD_S_SUCCESS;
}

LONG PcscMock::GetStatusChange(SCARDCONTEXT context, DWORD timeout,
                               velmora_pcsc::ReaderState* states, DWORD count) {
    calls_.push_back("SCardGetStatusChange");
    LONG code = SCARD_S_SUCCESS;
    if (Injected("SCardGetStatusChange", code)) return code;
    if ((code = CheckContext(context)) != SCARD_S_SUCCESS) return code;
    EXPECT_EQ(timeout, DWORD{0}) << "the driver must not wait for a card";
    for (DWORD index = 0; index < count; ++index) {
        EXPECT_EQ(states[index].dwCurrentState, static_cast<DWORD>(SCARD_STATE_UNAWARE));
        const MockReader* reader = FindReader(states[index].szReader);
        states[index].dwEventState =
            (reader != nullptr ? reader->state : SCARD_STATE_UNKNOWN) | SCARD_STATE_CHANGED;
    }
    return SCARD_S_SUCCESS;
}

LONG PcscMock::Connect(SCARDCONTEXT context, const char* reader, DWORD shareMode,
                       DWORD preferredProtocols, SCARDHANDLE* card, DWORD* activeProtocol) {
    calls_.push_back(std::string("SCardConnect ") + reader);
    lastShareMode_ = shareMode;
    lastPreferredProtocols_ = preferredProtocols;
    LONG code = SCARD_S_SUCCESS;
    if (Injected("SCardConnect", code)) return code;
    if ((code = CheckContext(context)) != SCARD_S_SUCCESS) return code;
    const MockReader* found = FindReader(reader);
    if (found == nullptr) return SCARD_E_UNKNOWN_READER;
    if ((found->state & SCARD_STATE_PRESENT) == 0) return SCARD_E_NO_SMARTCARD;
    EXPECT_EQ(liveCard_, SCARDHANDLE{0}) << "connected again without letting go of the first card";
    liveCard_ = nextCard_++;
    *card = liveCard_;
    *activeProtocol = found->protocol;
    return SCARD_S_SUCCESS;
}

LONG PcscMock::Disconnect(SCARDHANDLE card, DWORD disposition) {
    calls_.push_back("SCardDisconnect");
    EXPECT_EQ(disposition, static_cast<DWORD>(SCARD_LEAVE_CARD)) << "the card is left as it is";
    LONG code = SCARD_S_SUCCESS;
    if (Injected("SCardDisconnect", code)) return code;
    if ((code = CheckCard(card)) != SCARD_S_SUCCESS) return code;
    liveCard_ = 0;
    return SCARD_S_SUCCESS;
}

LONG PcscMock::BeginTransaction(SCARDHANDLE card) {
    calls_.push_back("SCardBeginTransaction");
    LONG code = SCARD_S_SUCCESS;
    if (Injected("SCardBeginTransaction", code)) return code;
    if ((code = CheckCard(card)) != SCARD_S_SUCCESS) return code;
    EXPECT_FALSE(inTransaction_) << "a transaction inside a transaction";
    inTransaction_ = true;
    return SCARD_S_SUCCESS;
}

LONG PcscMock::EndTransaction(SCARDHANDLE card, DWORD disposition) {
    calls_.push_back("SCardEndTransaction");
    EXPECT_EQ(disposition, static_cast<DWORD>(SCARD_LEAVE_CARD));
    inTransaction_ = false;
    LONG code = SCARD_S_SUCCESS;
    if (Injected("SCardEndTransaction", code)) return code;
    return CheckCard(card);
}

LONG PcscMock::Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, const BYTE* command,
                        DWORD commandLength, BYTE* answer, DWORD* answerLength) {
    const std::string sent = velmora_pcsc::FormatSpacedHex({command, commandLength});
    calls_.push_back("SCardTransmit " + sent);
    EXPECT_TRUE(inTransaction_) << "a command outside a transaction: " << sent;
    LONG code = SCARD_S_SUCCESS;
    if (Injected("SCardTransmit", code)) return code;
    if ((code = CheckCard(card)) != SCARD_S_SUCCESS) return code;
    lastSendProtocol_ = sendPci->dwProtocol;
    EXPECT_EQ(sendPci->cbPciLength, static_cast<DWORD>(sizeof(SCARD_IO_REQUEST)));
    if (expected_.empty()) {
        ADD_FAILURE() << "a command nobody expected: " << sent;
        return SCARD_F_INTERNAL_ERROR;
    }
    const ExpectedCommand expected = expected_.front();
    expected_.pop_front();
    EXPECT_EQ(sent, expected.command);
    if (expected.failure != SCARD_S_SUCCESS) return expected.failure;
    const std::vector<BYTE> bytes = BytesOf(expected.answer);
    if (*answerLength < bytes.size()) return SCARD_E_INSUFFICIENT_BUFFER;
    if (!bytes.empty()) std::memcpy(answer, bytes.data(), bytes.size());
    *answerLength = static_cast<DWORD>(bytes.size());
    return SCARD_S_SUCCESS;
}

}  // namespace velmora_pcsc_test
