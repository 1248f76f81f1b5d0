// A host killed at random moments while it signs sales, then started again, over and over:
// no sale counter reaches a host twice, at most the sale in flight at each kill is counted
// but not received, and no half-written file stays in the module's folder.
#include <chrono>
#include <random>
#include <thread>

#include "qorsim/end_to_end_fixture.h"

namespace qorsim_test {
namespace {

using ::testing::UnorderedElementsAre;

bool IsModuleFile(const std::string& name) {
    return name == "lock" || name == kKeyFile || name == "certificate.der" || name == "state";
}

TEST_F(EndToEndTest, SalesAreCountedOnceWhenTheHostIsKilledAtAnyMoment) {
    using Clock = std::chrono::steady_clock;
    using Microseconds = std::chrono::microseconds;
    constexpr int kKills = 30;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto randomDelay = [&](Microseconds longest) {
        return Microseconds(std::uniform_int_distribution<long long>(0, longest.count())(random));
    };
    Microseconds startUp{20000};  // from the start of a host to its first sale, as last seen

    std::vector<long long> received;  // sale counters, in the order the hosts received them
    std::size_t killsDuringSales = 0;
    int killsThatLeftATemporaryFile = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        ChildProcess host;
        const Clock::time_point started = Clock::now();
        ASSERT_TRUE(host.Start("sales", home_));
        auto take = [&](const std::string& line) {
            if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
                ADD_FAILURE() << "host " << kill << ": " << line << "\n" << host.Errors();
                return false;
            }
            received.push_back(Number(line));
            return true;
        };
        // Every fourth kill lands anywhere in the start-up (loading, START_CARD, the first
        // sale); the others once sales are being signed.
        if (kill % 4 == 3) {
            std::this_thread::sleep_for(randomDelay(startUp));
        } else {
            const auto firstSale = host.ReadLine();
            ASSERT_TRUE(firstSale) << "host " << kill << " signed nothing\n" << host.Errors();
            ASSERT_TRUE(take(*firstSale));
            startUp = std::chrono::duration_cast<Microseconds>(Clock::now() - started);
            ++killsDuringSales;
            std::this_thread::sleep_for(randomDelay(Microseconds(15000)));
        }
        host.Kill();
        for (const std::string& line : host.RemainingLines()) ASSERT_TRUE(take(line));
        for (const std::string& name : FileNames(home_)) {
            if (!IsModuleFile(name)) {
                ++killsThatLeftATemporaryFile;
                break;
            }
        }
    }
    RecordProperty("kills_that_left_a_temporary_file", killsThatLeftATemporaryFile);

    const long long stored = Number(Value(Information(), "C5"));
    EXPECT_THAT(FileNames(home_), UnorderedElementsAre("lock", kKeyFile, "certificate.der", "state"))
        << "a start removes what killed writers left";
    EXPECT_GE(received.size(), killsDuringSales);
    for (std::size_t i = 1; i < received.size(); ++i) {
        ASSERT_LT(received[i - 1], received[i]) << "sale counter received twice or out of order, at sale " << i;
    }
    EXPECT_GE(stored, static_cast<long long>(received.size())) << "a sale received but not counted";
    EXPECT_LE(stored, static_cast<long long>(received.size()) + kKills)
        << "more sales counted without reaching a host than there were kills";
    if (!received.empty()) {
        EXPECT_LE(received.back(), stored);
    }
}

}  // namespace
}  // namespace qorsim_test
