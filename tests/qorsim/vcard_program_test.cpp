// The qorsim-vcard program against a vpcd that the test plays on the loopback: connecting
// and retrying, answering, SIGUSR1, the faults that take the card out, and its refusals.
#include <gmock/gmock.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "qorsim/emulator_fixture.h"
#include "qorsim/vcard_process.h"

namespace qorsim_test {
namespace {

using ::testing::HasSubstr;

constexpr int kWait = 10000;  // milliseconds: a bound for what normally takes a moment

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// vpcd's side of the protocol, written here independently of the program's code: frames of a
// two-byte big-endian length and the payload.
class FakeVpcd {
public:
    ~FakeVpcd() {
        CloseConnection();
        if (listener_ >= 0) close(listener_);
    }

    // Listens on 127.0.0.1 at port (0: any free one).
    bool Listen(std::uint16_t port = 0) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        port_ = ntohs(address.sin_port);
        return true;
    }
    std::uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }

    // Waits for the card to connect.
    bool Accept(int timeoutMilliseconds = kWait) {
        CloseConnection();
        pollfd entry{listener_, POLLIN, 0};
        if (poll(&entry, 1, timeoutMilliseconds) != 1) return false;
        connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return connection_ >= 0;
    }

    void CloseConnection() {
        if (connection_ >= 0) close(connection_);
        connection_ = -1;
    }

    bool Send(const Bytes& payload) {
        Bytes frame{static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
        frame.insert(frame.end(), payload.begin(), payload.end());
        return send(connection_, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    }

    // The next frame's payload; nullopt when the card closed the connection or after the timeout.
    std::optional<Bytes> Receive(int timeoutMilliseconds = kWait) {
        Bytes header;
        if (!ReceiveExactly(2, header, timeoutMilliseconds)) return std::nullopt;
        Bytes payload;
        if (!ReceiveExactly(static_cast<std::size_t>(header[0]) << 8 | header[1], payload, timeoutMilliseconds)) {
            return std::nullopt;
        }
        return payload;
    }

    // Whether the card closes the connection (rather than answering) within the timeout.
    bool ClosedByCard(int timeoutMilliseconds = kWait) {
        pollfd entry{connection_, POLLIN, 0};
        if (poll(&entry, 1, timeoutMilliseconds) != 1) return false;
        std::uint8_t byte = 0;
        return recv(connection_, &byte, 1, 0) == 0;
    }

    std::optional<Bytes> Exchange(const std::string& hex) {
        if (!Send(HexBytes(hex))) return std::nullopt;
        return Receive();
    }

    // The status word of an answer, or what happened instead.
    std::string Status(const std::string& hex) {
        const auto answer = Exchange(hex);
        if (!answer) return "<no answer>";
        if (answer->size() < 2) return "<short answer>";
        return CompactHex(Bytes(answer->end() - 2, answer->end()));
    }

    void Control(std::uint8_t control) { ASSERT_TRUE(Send(Bytes{control})); }

    // What vpcd does when the card arrives: checks the ATR, powers the card.
    void PowerOn() {
        ASSERT_TRUE(Send(Bytes{0x04}));
        const auto atr = Receive();
        ASSERT_TRUE(atr);
        EXPECT_EQ(atr->front(), 0x3B);
        Control(0x01);
    }

private:
    bool ReceiveExactly(std::size_t count, Bytes& into, int timeoutMilliseconds) {
        into.clear();
        while (into.size() < count) {
            pollfd entry{connection_, POLLIN, 0};
            if (poll(&entry, 1, timeoutMilliseconds) != 1) return false;
            std::uint8_t buffer[4096];
            const ssize_t got = recv(connection_, buffer, std::min(sizeof buffer, count - into.size()), 0);
            if (got <= 0) return false;
            into.insert(into.end(), buffer, buffer + got);
        }
        return true;
    }

    int listener_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
};

class VirtualCardProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = UseFreshModule(environment_);
    }

    // qorsim-vcard with these options; its output in the test's folder beside the state folder.
    void Start(std::vector<std::string> options) {
        options.insert(options.begin(), VirtualCardPath());
        ASSERT_TRUE(program_.Start(options, home_ + ".log"));
    }

    // Runs the program to its end: exit status and output.
    std::pair<int, std::string> Run(std::vector<std::string> options) {
        Start(std::move(options));
        const int status = program_.Wait(kWait);
        return {status, program_.Output()};
    }

    std::uint32_t SalesCounter() {
        const auto answer = vpcd_.Exchange("00 CA 01 F1 00");
        EXPECT_TRUE(answer);
        if (!answer || answer->size() < 2) return 0xFFFFFFFF;
        const std::vector<Element> fields = SplitElements(Bytes(answer->begin(), answer->end() - 2));
        return fields.size() > 3 ? BigEndianValue(fields[3].value) : 0xFFFFFFFF;
    }

    ScopedEnvironment environment_;
    std::string home_;
    FakeVpcd vpcd_;
    Program program_;  // last: ended before the rest goes
};

TEST_F(VirtualCardProgramTest, RetriesUntilVpcdListensThenServesTheCard) {
    // A free port, closed again until the program has tried and failed a few times.
    std::uint16_t port = 0;
    {
        FakeVpcd probe;
        ASSERT_TRUE(probe.Listen());
        port = probe.Port();
    }
    Start({"--port", std::to_string(port), "--debug"});
    const std::string refused = "vpcd not reachable at 127.0.0.1:" + std::to_string(port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    while (program_.Output().find(refused) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_THAT(program_.Output(), HasSubstr(refused));
    ASSERT_TRUE(program_.Running()) << program_.Output();
    ASSERT_TRUE(vpcd_.Listen(port));
    ASSERT_TRUE(vpcd_.Accept()) << program_.Output();

    vpcd_.PowerOn();
    EXPECT_EQ(vpcd_.Status(kSelectApplication), "9000");
    EXPECT_EQ(SalesCounter(), 0u);
    const auto sale = vpcd_.Exchange(TransactionCommand(HexBytes(kHead + kGroup1)));
    ASSERT_TRUE(sale);
    EXPECT_EQ(SplitElements(Bytes(sale->begin(), sale->end() - 2)).size(), 4u);
    EXPECT_THAT(program_.Output(), HasSubstr("> 80 40 00 00"));

    vpcd_.CloseConnection();  // pcscd ended: the card waits for the next vpcd
    ASSERT_TRUE(vpcd_.Accept()) << program_.Output();
    vpcd_.PowerOn();
    EXPECT_EQ(vpcd_.Status(kSelectApplication), "9000");
    EXPECT_EQ(SalesCounter(), 1u);
    EXPECT_EQ(program_.Stop(), 0) << "SIGTERM ends it cleanly";
}

TEST_F(VirtualCardProgramTest, SigusrOneTakesTheCardOutAndPutsItBackUnpowered) {
    ASSERT_TRUE(vpcd_.Listen());
    Start({"--port", vpcd_.PortText(), "--away", "200"});
    ASSERT_TRUE(vpcd_.Accept());
    vpcd_.PowerOn();
    ASSERT_EQ(vpcd_.Status(kSelectApplication), "9000");

    const auto taken = std::chrono::steady_clock::now();
    program_.Signal(SIGUSR1);
    EXPECT_TRUE(vpcd_.ClosedByCard());
    ASSERT_TRUE(vpcd_.Accept());
    EXPECT_GE(std::chrono::steady_clock::now() - taken, std::chrono::milliseconds(200)) << "out for --away";
    EXPECT_EQ(vpcd_.Status(kSelectApplication), "<no answer>") << "unpowered, the card is mute and leaves";
    ASSERT_TRUE(vpcd_.Accept());
    vpcd_.PowerOn();
    EXPECT_EQ(vpcd_.Status(kSelectApplication), "9000");
}

TEST_F(VirtualCardProgramTest, FaultsTakeTheCardOutOrResetIt) {
    // 1 select, 2 sale (answer lost), 3 select, 4 removal, 5 select, 6 reset, 7 GET DATA.
    environment_.Set("QORSIM_LOSE_AT", "2");
    environment_.Set("QORSIM_REMOVE_AT", "4");
    environment_.Set("QORSIM_RESET_AT", "6");
    ASSERT_TRUE(vpcd_.Listen());
    Start({"--port", vpcd_.PortText(), "--away", "100"});
    ASSERT_TRUE(vpcd_.Accept());
    vpcd_.PowerOn();
    ASSERT_EQ(vpcd_.Status(kSelectApplication), "9000");
    EXPECT_EQ(vpcd_.Status(TransactionCommand(HexBytes(kHead + kGroup1))), "<no answer>");

    ASSERT_TRUE(vpcd_.Accept());
    vpcd_.PowerOn();
    ASSERT_EQ(vpcd_.Status(kSelectApplication), "9000");
    EXPECT_EQ(vpcd_.Status("00 CA 01 F1 00"), "<no answer>");

    ASSERT_TRUE(vpcd_.Accept());
    vpcd_.PowerOn();
    ASSERT_EQ(vpcd_.Status(kSelectApplication), "9000");
    EXPECT_EQ(vpcd_.Status("00 CA 01 F1 00"), "<no answer>");
    ASSERT_TRUE(vpcd_.Accept(50)) << "a reset card comes back at once";
    EXPECT_EQ(vpcd_.Status("00 CA 01 F1 00"), "6985") << "powered, nothing selected";
    ASSERT_EQ(vpcd_.Status(kSelectApplication), "9000");
    EXPECT_EQ(SalesCounter(), 1u) << "the sale whose answer was lost was signed";
}

TEST_F(VirtualCardProgramTest, TheT0OptionAnswersWithSixtyOneAndGetResponse) {
    ASSERT_TRUE(vpcd_.Listen());
    Start({"--t0", "--port", vpcd_.PortText()});
    ASSERT_TRUE(vpcd_.Accept());
    vpcd_.PowerOn();
    ASSERT_EQ(vpcd_.Status(kSelectApplication), "9000");
    const std::string waiting = vpcd_.Status(TransactionCommand(HexBytes(kHead + kGroup1)));
    ASSERT_EQ(waiting.substr(0, 2), "61");
    const auto answer = vpcd_.Exchange("00 C0 00 00 " + waiting.substr(2));
    ASSERT_TRUE(answer);
    EXPECT_EQ(CompactHex(Bytes(answer->end() - 2, answer->end())), "9000");
    EXPECT_EQ(SplitElements(Bytes(answer->begin(), answer->end() - 2)).size(), 4u);
}

TEST_F(VirtualCardProgramTest, GivesUpAfterTheRetriesAllowed) {
    std::uint16_t port = 0;
    {
        FakeVpcd probe;
        ASSERT_TRUE(probe.Listen());
        port = probe.Port();
    }
    const auto [status, output] = Run({"--port", std::to_string(port), "--retries", "3"});
    EXPECT_EQ(status, 1);
    EXPECT_THAT(output, HasSubstr("vpcd not reachable at 127.0.0.1:" + std::to_string(port) + " after 3 attempts"));
}

TEST_F(VirtualCardProgramTest, AFolderInUseEndsItAtOnce) {
    ChildProcess holder;
    ASSERT_TRUE(holder.Start("driver", home_));
    ASSERT_EQ(holder.Ask("load"), "ok");
    ASSERT_EQ(holder.Ask("start"), "0");
    const auto [status, output] = Run({"--port", "1"});
    EXPECT_EQ(status, 1);
    EXPECT_THAT(output, HasSubstr("the state folder " + home_ + " is in use by another process"));
}

TEST_F(VirtualCardProgramTest, AFolderWithTheKeyButNoStateEndsItAtOnceAndSaysWhy) {
    {
        Emulator emulator;  // makes the module, then lets go of its folder
        ASSERT_TRUE(emulator.Load());
        ASSERT_EQ(emulator.StartCard(), 0);
    }
    ASSERT_EQ(std::remove((home_ + "/state").c_str()), 0);
    const std::string key = FileText(home_ + "/key.pem");
    const auto [status, output] = Run({"--port", "1"});
    EXPECT_EQ(status, 1);
    EXPECT_THAT(output, HasSubstr("the state folder " + home_ + " holds the module's key but no state file"));
    EXPECT_EQ(FileText(home_ + "/key.pem"), key) << "no new module over the key";
    EXPECT_FALSE(std::filesystem::exists(home_ + "/state"));
}

TEST_F(VirtualCardProgramTest, TheDebugTraceStarsTheActivationCode) {
    ASSERT_TRUE(vpcd_.Listen());
    Start({"--port", vpcd_.PortText(), "--debug"});
    ASSERT_TRUE(vpcd_.Accept()) << program_.Output();
    vpcd_.PowerOn();
    ASSERT_EQ(vpcd_.Status(kSelectApplication), "9000");
    EXPECT_EQ(vpcd_.Status("80 42 04 00 12 CD 04 20 24 06 01 CE 02 08 15 C3 06 41 42 43 31 32 33 00"), "9000");
    EXPECT_EQ(SalesCounter(), 0u);  // the answer to 01F1 is traced as well
    EXPECT_EQ(program_.Stop(), 0);
    const std::string output = program_.Output();
    EXPECT_THAT(output, HasSubstr("> 80 42 04 00 12 CD 04 20 24 06 01 CE 02 08 15 C3 06 ** ** ** ** ** ** 00\n"));
    EXPECT_THAT(output, ::testing::Not(HasSubstr("41 42 43 31 32 33")));
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> options;
    const char* variable;  // set to "x" when not empty
    int status;
    const char* output;
};

class VirtualCardRefusalTest : public VirtualCardProgramTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(VirtualCardRefusalTest, ExitsWithItsStatusAndSaysWhy) {
    const RefusalCase& c = GetParam();
    if (*c.variable != '\0') environment_.Set(c.variable, "x");
    const auto [status, output] = Run(c.options);
    EXPECT_EQ(status, c.status);
    EXPECT_THAT(output, HasSubstr(c.output));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualCardRefusalTest,
    ::testing::Values(RefusalCase{"Help", {"--help"}, "", 0, "Usage: qorsim-vcard [options]"},
                      RefusalCase{"Version", {"--version"}, "", 0, "qorsim-vcard " VELMORA_VERSION_STRING},
                      RefusalCase{"UnknownOption", {"--t1"}, "", 2, "bad option or value: --t1"},
                      RefusalCase{"PortOutOfRange", {"--port", "65536"}, "", 2, "bad option or value: --port"},
                      RefusalCase{"PortMissing", {"--port"}, "", 2, "bad option or value: --port"},
                      RefusalCase{"RetriesNotANumber", {"--retries", "-1"}, "", 2, "bad option or value: --retries"},
                      RefusalCase{"MalformedFault", {"--port", "1"}, "QORSIM_LOSE_AT", 1, "QORSIM_LOSE_AT"},
                      RefusalCase{"UnknownGeneration", {"--port", "1"}, "QORSIM_GENERATION", 1, "QORSIM_GENERATION"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace qorsim_test
