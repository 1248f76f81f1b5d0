// The state file read back: exactly what the module wrote, every line of it, or nothing. The
// checksum line turns away any damage; the earlier form without it is read once.
#include <gmock/gmock.h>

#include <cctype>
#include <string>
#include <vector>

#include "crypto.h"
#include "qorsim/qorsim_support.h"
#include "qorsim/state_file_support.h"
#include "module_state.h"
#include "packed.h"

namespace qorsim_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A module with something in every line: activated, two rate slots used (one overflowed and
// with a changed rate), the fixed groups, booked months.
qorsim::ModuleState BusyModule() {
    qorsim::ModuleState state = qorsim::NewModuleState({0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81});
    state.transactionCounter = 4711;
    state.reportCounter = 12;
    state.activated = true;
    state.activationDate = qorsim::PackDigitText("20240601");
    state.activationTime = qorsim::PackDigitText("0815");
    state.rates[0] = {true, 123456, 789, {0x19, 0x00}, false, false};
    state.rates[3] = {true, -999999999999999, 5, {0x07}, true, true};
    state.fixedGroups[qorsim::kFixedE8] = {-300, 2, false};
    state.fixedGroups[qorsim::kFixedMarked] = {175, 9, true};
    state.bookedMonths = {"202312", "202405", "202406"};
    return state;
}

std::string Serialized(const qorsim::ModuleState& state) {
    const auto text = qorsim::SerializeState(state);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

bool SameState(const qorsim::ModuleState& a, const qorsim::ModuleState& b) {
    return qorsim::SerializeState(a) == qorsim::SerializeState(b);
}

TEST(ModuleStateFile, HoldsEveryLineInItsPlaceAndItsChecksumLast) {
    const std::vector<std::string> fresh = LinesOf(Serialized(qorsim::NewModuleState(qorsim::Bytes(8, 0x11))));
    ASSERT_EQ(fresh.size(), 16u);
    EXPECT_EQ(fresh[0], "qorsim-state 2");
    EXPECT_EQ(fresh[1], "serial 1111111111111111");
    EXPECT_EQ(fresh[2], "transactions 0");
    EXPECT_EQ(fresh[3], "reports 0");
    EXPECT_EQ(fresh[4], "activation none");
    EXPECT_EQ(fresh[5], "rate 1 unused");
    EXPECT_EQ(fresh[10], "rate 6 unused");
    EXPECT_EQ(fresh[11], "fixed 7 0 0 0");
    EXPECT_EQ(fresh[13], "fixed 9 0 0 0");
    EXPECT_EQ(fresh[14], "booked");
    EXPECT_THAT(fresh[15], MatchesPattern("sha256 [0-9A-F]{64}"));

    const std::string busy = Serialized(BusyModule());
    EXPECT_THAT(busy, HasSubstr("\nactivation 20240601 0815\n"));
    EXPECT_THAT(busy, HasSubstr("\nrate 4 -999999999999999 5 07 1 1\n"));
    EXPECT_THAT(busy, HasSubstr("\nbooked 202312 202405 202406\n"));
    std::string problem;
    const auto parsed = qorsim::ParseState(busy, problem);
    ASSERT_TRUE(parsed.has_value()) << problem;
    EXPECT_FALSE(parsed->earlierForm);
    EXPECT_TRUE(SameState(parsed->state, BusyModule()));
}

TEST(ModuleStateFile, AnyBitFlippedAnywhereIsRefused) {
    const std::string good = Serialized(BusyModule());
    int accepted = 0;
    for (std::size_t index = 0; index < good.size(); ++index) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = good;
            damaged[index] = static_cast<char>(damaged[index] ^ (1 << bit));
            std::string problem;
            if (qorsim::ParseState(damaged, problem)) {
                ++accepted;
                ADD_FAILURE() << "bit " << bit << " of byte " << index << " flipped, and the file was read";
            }
        }
    }
    EXPECT_EQ(accepted, 0) << "of " << good.size() * 8 << " flips";
}

TEST(ModuleStateFile, EveryLineIsRequiredEvenUnderAValidChecksum) {
    const std::vector<std::string> lines = LinesOf(Serialized(BusyModule()));
    const std::vector<std::string> content(lines.begin(), lines.end() - 1);
    std::string problem;
    ASSERT_TRUE(qorsim::ParseState(WithChecksum(content), problem)) << "the fixture itself: " << problem;
    for (std::size_t left = 1; left < content.size(); ++left) {
        std::vector<std::string> shorter = content;
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(left));
        problem.clear();
        EXPECT_FALSE(qorsim::ParseState(WithChecksum(shorter), problem)) << "without the line " << content[left];
        EXPECT_THAT(problem, StartsWith("line ")) << content[left];
    }
    // Written otherwise than the module writes it, or twice.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"transactions 4711", "transactions 04711"},
             {"transactions 4711", "transactions  4711"},
             {"serial 1A2B3C4D5E6F7081", "serial 1a2b3c4d5e6f7081"},
             {"booked 202312 202405 202406", "booked 202405 202312 202406"},
             {"rate 2 unused", "rate 2 unused 0"},
             {"reports 12", "transactions 4711"}}) {
        std::vector<std::string> changed = content;
        for (std::string& line : changed) {
            if (line == from) line = to;
        }
        problem.clear();
        EXPECT_FALSE(qorsim::ParseState(WithChecksum(changed), problem)) << to;
    }
}

TEST(ModuleStateFile, ItsEndAndItsChecksumMustBeThere) {
    const std::string good = Serialized(BusyModule());
    const std::size_t checksumLine = good.rfind("sha256 ");
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"empty", "", "it is empty"},
        {"cut in its last line", good.substr(0, good.size() - 1), "does not end with a whole line"},
        {"without its checksum line", good.substr(0, checksumLine), "its last line is not its checksum"},
        {"a line added after the checksum", good + "transactions 1\n", "its last line is not its checksum"},
        {"its checksum in lower case",
         good.substr(0, checksumLine) + "sha256 " + [&] {
             std::string lower = good.substr(checksumLine + 7);
             for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             return lower;
         }(),
         "its checksum does not match"},
        {"another header", "qorsim-state 3\n" + good.substr(good.find('\n') + 1), "not a state file"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_FALSE(qorsim::ParseState(c.text, problem)) << c.name;
        EXPECT_THAT(problem, HasSubstr(c.problem)) << c.name;
    }
}

// The form of the emulator's earlier versions: lines that held nothing left out, the
// activation line with the activation code, "end" last, and no checksum.
const char* const kEarlierForm =
    "qorsim-state 1\n"
    "serial 1A2B3C4D5E6F7081\n"
    "transactions 4711\n"
    "reports 12\n"
    "activation 20240601 0815 414243313233\n"
    "rate 1 123456 789 1900 0 0\n"
    "rate 4 -999999999999999 5 07 1 1\n"
    "fixed 8 -300 2 0\n"
    "fixed 9 175 9 1\n"
    "booked 202312 202405 202406\n"
    "end\n";

TEST(ModuleStateFile, TheEarlierFormIsReadWithEveryLineItAlwaysHad) {
    std::string problem;
    const auto parsed = qorsim::ParseState(kEarlierForm, problem);
    ASSERT_TRUE(parsed.has_value()) << problem;
    EXPECT_TRUE(parsed->earlierForm) << "to be written again with its checksum";
    EXPECT_TRUE(SameState(parsed->state, BusyModule()));
    EXPECT_THAT(Serialized(parsed->state), Not(HasSubstr("414243313233"))) << "the activation code is not kept";

    const std::string fresh = "qorsim-state 1\nserial 1111111111111111\ntransactions 0\nreports 0\nbooked\nend\n";
    EXPECT_TRUE(qorsim::ParseState(fresh, problem)) << "a module never used: " << problem;

    const std::vector<std::string> lines = LinesOf(kEarlierForm);
    for (const char* required : {"serial", "transactions", "reports", "booked", "end"}) {
        std::string without;
        for (const std::string& line : lines) {
            if (line.rfind(required, 0) != 0) without += line + "\n";
        }
        problem.clear();
        EXPECT_FALSE(qorsim::ParseState(without, problem)) << "without " << required;
        EXPECT_THAT(problem, HasSubstr(required));
    }
    EXPECT_FALSE(qorsim::ParseState(std::string(kEarlierForm) + "transactions 1\n", problem)) << "after end";
    EXPECT_FALSE(qorsim::ParseState(std::string(kEarlierForm).replace(15, 0, "reports 3\n"), problem))
        << "a line twice";
}

}  // namespace
}  // namespace qorsim_test
