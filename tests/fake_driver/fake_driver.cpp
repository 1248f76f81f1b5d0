// A scriptable reader driver for the tests: answers commands as a test tells it and logs
// every call exactly as received.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "fake_driver_control.h"
#include "velmora.h"

#ifdef _WIN32
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

#ifndef FAKE_IDENTITY_VALUE
#define FAKE_IDENTITY_VALUE 1
#endif

namespace {

struct ScriptedAnswer {
    std::string match;
    std::int32_t flags = 0;
    std::int32_t result = 0;
    std::string response;
};

struct FakeState {
    std::deque<ScriptedAnswer> answers;
    std::int32_t startResult = 0;
    bool valueResultSet = false;
    std::int32_t valueResult = 0;
    bool logging = true;
    std::string log;
    std::string extraLog;
    std::string lastResponse;
    FakeCallbackFn callback = nullptr;
};

FakeState& State() {
    static FakeState state;
    return state;
}

void Log(std::string_view line) {
    if (State().logging) State().log.append(line).push_back('\n');
}

bool Matches(const ScriptedAnswer& answer, std::string_view command) {
    if (answer.flags & FAKE_PREFIX) return command.substr(0, answer.match.size()) == answer.match;
    return command == answer.match;
}

// One-time answers come before standing ones, each kind in the order scripted.
const ScriptedAnswer* FindAnswer(std::string_view command, bool& consumed) {
    auto& answers = State().answers;
    for (bool wantAlways : {false, true}) {
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            if (((it->flags & FAKE_ALWAYS) != 0) != wantAlways || !Matches(*it, command)) continue;
            consumed = !wantAlways;
            return &*it;
        }
    }
    return nullptr;
}

[[maybe_unused]] std::int32_t ValueCall(const char* name, std::int32_t value) {
    Log(std::string(name) + " " + std::to_string(value));
    if (State().valueResultSet) return State().valueResult;
    return FAKE_IDENTITY_VALUE * 1000 + value;
}

}  // namespace

extern "C" {

#ifndef FAKE_ONLY_CARD_APDU
FAKE_EXPORT int32_t VELMORA_CALL SW_VERSION(int32_t value) { return ValueCall("SW_VERSION", value); }
FAKE_EXPORT int32_t VELMORA_CALL HW_VERSION(int32_t value) { return ValueCall("HW_VERSION", value); }
FAKE_EXPORT int32_t VELMORA_CALL SET_APPL_HANDLE(int32_t value) {
    return ValueCall("SET_APPL_HANDLE", value);
}
FAKE_EXPORT int32_t VELMORA_CALL SET_DEBUG_MODE(int32_t value) {
    return ValueCall("SET_DEBUG_MODE", value);
}
FAKE_EXPORT int32_t VELMORA_CALL START_CARD(void) {
    Log("START_CARD");
    return State().startResult;
}
#endif

FAKE_EXPORT int32_t VELMORA_CALL CARD_APDU(const char* command, const char** response,
                                           int32_t* extra) {
    FakeState& state = State();
    const std::string_view text = command != nullptr ? command : "";
    Log("CARD_APDU " + std::string(text));
    if (extra != nullptr && state.logging) {
        state.extraLog.append(std::to_string(*extra)).push_back(' ');
        *extra += 1;
    }
    if (state.callback != nullptr) state.callback();
    bool consumed = false;
    const ScriptedAnswer* answer = FindAnswer(text, consumed);
    std::int32_t result = 0;
    bool leaveNull = false;  // store no answer address at all
    state.lastResponse.clear();
    if (answer != nullptr) {
        result = answer->result;
        state.lastResponse = answer->response;
        leaveNull = (answer->flags & FAKE_NULL_RESPONSE) != 0;
        if (consumed) {
            for (auto it = state.answers.begin(); it != state.answers.end(); ++it) {
                if (&*it == answer) {
                    state.answers.erase(it);
                    break;
                }
            }
        }
    }
    if (response != nullptr && !leaveNull) *response = state.lastResponse.c_str();
    return result;
}

FAKE_EXPORT void FAKE_RESET(void) { State() = FakeState{}; }

FAKE_EXPORT void FAKE_SCRIPT(const char* match, int32_t flags, int32_t result, const char* response) {
    State().answers.push_back(
        {match != nullptr ? match : "", flags, result, response != nullptr ? response : ""});
}

FAKE_EXPORT void FAKE_SET_START_RESULT(int32_t result) { State().startResult = result; }

FAKE_EXPORT void FAKE_SET_VALUE_RESULT(int32_t result) {
    State().valueResultSet = true;
    State().valueResult = result;
}

// Long sessions switch the log off so that the driver's memory stays flat.
FAKE_EXPORT void FAKE_SET_LOGGING(int32_t on) { State().logging = on != 0; }

FAKE_EXPORT void FAKE_SET_CALLBACK(FakeCallbackFn callback) { State().callback = callback; }

FAKE_EXPORT const char* FAKE_LOG(void) { return State().log.c_str(); }

FAKE_EXPORT const char* FAKE_EXTRA_LOG(void) { return State().extraLog.c_str(); }

FAKE_EXPORT int32_t FAKE_IDENTITY(void) { return FAKE_IDENTITY_VALUE; }

}  // extern "C"
