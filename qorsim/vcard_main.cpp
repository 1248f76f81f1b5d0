// qorsim-vcard: the emulated module as a card in vpcd's virtual reader, so that pcscd and
// every PC/SC program see it. It connects to vpcd (part of vsmartcard) and answers it.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_version.h"
#include "virtual_card.h"
#include "vpcd_frames.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage = R"(Usage: qorsim-vcard [options]

The emulated QOR module as a card in vpcd's virtual reader (vsmartcard), so that pcscd and
any PC/SC program see it. It connects to vpcd, retrying until vpcd is there.

Options:
  --host NAME      vpcd's host (default 127.0.0.1)
  --port N         vpcd's port (default 35963, the first reader of the vpcd driver)
  --t0             answer as a T=0 card: a command carrying data gets 61 xx and its answer
                   waits for GET RESPONSE (00 C0 00 00 xx); a command expecting data gets
                   6C xx unless its Le names the length exactly
  --retries N      give up (exit 1) after N failed connection attempts in a row
                   (default 0: retry forever)
  --away MS        how long the card stays out of the reader after a removal (default 1000)
  --debug          trace messages, commands and answers to standard error
  --version        print the version and exit
  --help           print this text and exit

The module's files are in QORSIM_HOME (see qorsim's README); the folder is locked for
this process from its start to its end, and the program exits with 1 when another process
holds it. QORSIM_GENERATION and the fault variables QORSIM_RESET_AT, QORSIM_REMOVE_AT,
QORSIM_LOSE_AT and QORSIM_REFUSE_AT apply; APDUs are counted from the program's start.

Signals: SIGUSR1 takes the card out of the reader (the connection is closed) and puts it
back after --away milliseconds. SIGTERM or SIGINT end the program (exit 0).
)";

struct Options {
    std::string host = "127.0.0.1";
    std::string port = "35963";
    bool t0Style = false;
    unsigned retries = 0;
    int awayMilliseconds = 1000;
    bool debug = false;
};

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t removalRequested = 0;

extern "C" void OnStopSignal(int) { stopRequested = 1; }
extern "C" void OnRemovalSignal(int) { removalRequested = 1; }

// The signals are blocked except while the program waits (ppoll), so that none slips in
// between a check of the flags and the wait.
sigset_t waitMask;

void InstallSignals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnRemovalSignal;
    sigaction(SIGUSR1, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGUSR1);
}

bool debugTrace = false;

void Trace(const std::string& line) {
    if (debugTrace) std::fprintf(stderr, "qorsim-vcard: %s\n", line.c_str());
}

void Complain(const std::string& line) { std::fprintf(stderr, "qorsim-vcard: %s\n", line.c_str()); }

// Waits for the descriptor (or only for the time, with fd -1) while signals may arrive.
// The poll's result: > 0 ready, 0 timed out, < 0 interrupted.
int WaitFor(int fd, short events, int milliseconds) {
    pollfd entry{fd, events, 0};
    timespec timeout{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
    return ppoll(fd >= 0 ? &entry : nullptr, fd >= 0 ? 1 : 0, milliseconds >= 0 ? &timeout : nullptr, &waitMask);
}

// Sleeps, cut short by a request to stop.
void Pause(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stopRequested) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        WaitFor(-1, 0, static_cast<int>(left.count()));
    }
}

// A connected socket, or -1 with the reason.
int Connect(const Options& options, std::string& problem) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const int resolved = getaddrinfo(options.host.c_str(), options.port.c_str(), &hints, &addresses);
    if (resolved != 0) {
        problem = std::string("cannot resolve ") + options.host + ": " + gai_strerror(resolved);
        return -1;
    }
    int connected = -1;
    problem = "no address";
    for (addrinfo* address = addresses; address != nullptr && connected < 0 && !stopRequested;
         address = address->ai_next) {
        const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                              address->ai_protocol);
        if (fd < 0) continue;
        int result = connect(fd, address->ai_addr, address->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS && WaitFor(fd, POLLOUT, 5000) > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            errno = error;
            result = error == 0 ? 0 : -1;
        } else if (result != 0 && errno == EINPROGRESS) {
            errno = ETIMEDOUT;
        }
        if (result == 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            connected = fd;
        } else {
            problem = std::strerror(errno);
            close(fd);
        }
    }
    freeaddrinfo(addresses);
    return connected;
}

bool SendAll(int fd, const qorsim::Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

enum class SessionEnd { kStop, kVpcdGone, kRemoved, kReset, kFailed };

// Answers vpcd on one connection until it ends.
SessionEnd Serve(int fd, qorsim::VirtualCard& card) {
    qorsim::FrameReader frames;
    for (;;) {
        if (stopRequested) return SessionEnd::kStop;
        if (removalRequested) {
            removalRequested = 0;
            Trace("SIGUSR1: the card is taken out");
            return SessionEnd::kRemoved;
        }
        if (WaitFor(fd, POLLIN, -1) <= 0) continue;
        std::uint8_t chunk[4096];
        const ssize_t count = recv(fd, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            Trace(count == 0 ? "vpcd closed the connection" : std::string("connection lost: ") + std::strerror(errno));
            return SessionEnd::kVpcdGone;
        }
        // vpcd writes a frame's length and its bytes apart and sends the bytes only once the
        // length is acknowledged (Nagle): a delayed ACK would hold every command some 40 ms.
        // Linux leaves quick ACK mode again by itself, so it is asked for after every receive.
        const int quickAck = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quickAck, sizeof quickAck);
        frames.Append(qorsim::ByteView(chunk, static_cast<std::size_t>(count)));
        while (auto message = frames.Next()) {
            const qorsim::VirtualCard::Outcome outcome = card.OnMessage(*message);
            if (outcome.reply) {
                const auto frame = qorsim::EncodeFrame(*outcome.reply);
                if (!frame) {
                    Complain("an answer of " + std::to_string(outcome.reply->size()) + " bytes does not fit a frame");
                    return SessionEnd::kFailed;
                }
                if (!SendAll(fd, *frame)) {
                    Trace(std::string("connection lost: ") + std::strerror(errno));
                    return SessionEnd::kVpcdGone;
                }
            }
            switch (outcome.next) {
                case qorsim::VirtualCard::Outcome::Next::kStay: break;
                case qorsim::VirtualCard::Outcome::Next::kRemoved: return SessionEnd::kRemoved;
                case qorsim::VirtualCard::Outcome::Next::kReset: return SessionEnd::kReset;
                case qorsim::VirtualCard::Outcome::Next::kFailed:
                    Complain("the card cannot be powered: " + outcome.failure);
                    return SessionEnd::kFailed;
            }
        }
    }
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// nullopt after printing the help, the version or a usage error (exit code in exitCode).
std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        std::optional<std::string_view> argument;
        unsigned port = 0;
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            exitCode = 0;
            return std::nullopt;
        } else if (option == "--version") {
            std::puts("qorsim-vcard " VELMORA_VERSION_STRING);
            exitCode = 0;
            return std::nullopt;
        } else if (option == "--t0") {
            options.t0Style = true;
        } else if (option == "--debug") {
            options.debug = true;
        } else if (option == "--host" && (argument = value()) && !argument->empty()) {
            options.host = *argument;
        } else if (option == "--port" && (argument = value()) && ParseNumber(*argument, port) && port > 0 &&
                   port < 65536) {
            options.port = std::to_string(port);
        } else if (option == "--retries" && (argument = value()) && ParseNumber(*argument, options.retries)) {
        } else if (option == "--away" && (argument = value()) && ParseNumber(*argument, options.awayMilliseconds) &&
                   options.awayMilliseconds >= 0) {
        } else {
            std::string given(option);
            if (argument) given += " " + std::string(*argument);
            std::fprintf(stderr, "qorsim-vcard: bad option or value: %s\nTry qorsim-vcard --help.\n", given.c_str());
            exitCode = kExitUsage;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    const auto options = ParseOptions(argc, argv, exitCode);
    if (!options) return exitCode;
    debugTrace = options->debug;
    InstallSignals();

    qorsim::VirtualCard card(options->t0Style, Trace);
    std::string problem;
    if (!card.Prepare(problem)) {
        Complain(problem);
        return kExitFailure;
    }

    const std::string address = options->host + ":" + options->port;
    unsigned failedAttempts = 0;
    int backOff = 50;  // milliseconds, doubled after each failed attempt up to a second
    while (!stopRequested) {
        const int fd = Connect(*options, problem);
        if (fd < 0) {
            if (stopRequested) break;
            ++failedAttempts;
            Trace("vpcd not reachable at " + address + ": " + problem);
            if (options->retries > 0 && failedAttempts >= options->retries) {
                Complain("vpcd not reachable at " + address + " after " + std::to_string(failedAttempts) +
                         " attempts: " + problem);
                return kExitFailure;
            }
            Pause(backOff);
            backOff = std::min(backOff * 2, 1000);
            continue;
        }
        failedAttempts = 0;
        backOff = 50;
        Trace("connected to vpcd at " + address + ": the card is in the reader");
        removalRequested = 0;
        const SessionEnd end = Serve(fd, card);
        close(fd);
        // A reset card comes straight back, powered; in every other case it is out.
        if (end != SessionEnd::kReset) card.Remove();
        if (end == SessionEnd::kFailed) return kExitFailure;
        if (end == SessionEnd::kRemoved) {
            Trace("the card is out of the reader for " + std::to_string(options->awayMilliseconds) + " ms");
            Pause(options->awayMilliseconds);
        } else if (end == SessionEnd::kVpcdGone) {
            Pause(backOff);
        }
    }
    Trace("stopped");
    return 0;
}
