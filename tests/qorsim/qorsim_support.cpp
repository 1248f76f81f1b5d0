#include "qorsim/qorsim_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

extern char** environ;

namespace qorsim_test {

std::string EmulatorPath() { return std::string(QORSIM_TEST_BINARY_FOLDER) + "/qorsim.so"; }
std::string DriverName() { return std::string(QORSIM_TEST_BINARY_FOLDER) + "/qorsim"; }

bool IsEmulatorLoaded() {
    void* handle = dlopen(EmulatorPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

std::string CurrentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

std::string FreshHome(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(QORSIM_TEST_HOME_ROOT) / name;
    std::filesystem::remove_all(path);
    return path.string();
}

std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

void ScopedEnvironment::Remember(const std::string& name) {
    if (saved_.count(name) != 0) return;
    const char* value = std::getenv(name.c_str());
    saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
}

bool Emulator::Load() {
    Unload();
    handle_ = dlopen(EmulatorPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return false;
    auto bind = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle_, name));
        return function != nullptr;
    };
    return bind(swVersion_, "SW_VERSION") && bind(hwVersion_, "HW_VERSION") &&
           bind(startCard_, "START_CARD") && bind(cardApdu_, "CARD_APDU") &&
           bind(setApplHandle_, "SET_APPL_HANDLE") && bind(setDebugMode_, "SET_DEBUG_MODE");
}

void Emulator::Unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

Emulator::Exchange Emulator::Send(const std::string& command) const {
    const char* response = nullptr;
    std::int32_t extra = 0;
    Exchange exchange;
    exchange.result = cardApdu_(command.c_str(), &response, &extra);
    exchange.answer = response != nullptr ? response : "<null>";
    return exchange;
}

Bytes Emulator::Ok(const std::string& command) const {
    const Exchange exchange = Send(command);
    EXPECT_EQ(exchange.result, 0) << command;
    return HexBytes(exchange.answer);
}

void Emulator::PowerAndSelect() const {
    ASSERT_EQ(StartCard(), 0);
    ASSERT_EQ(Send(kSelectApplication).result, 0);
}

namespace {

void CloseDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0) Kill();
    CloseDescriptor(input_);
    CloseDescriptor(output_);
    CloseDescriptor(errors_);
}

bool ChildProcess::Start(const std::string& mode, const std::string& folder) {
    int input[2], output[2], errors[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::string program = std::string(QORSIM_TEST_BINARY_FOLDER) + "/qorsim_test_process";
    std::string modeArgument = mode;
    std::string folderArgument = folder;
    char* argv[] = {program.data(), modeArgument.data(), folderArgument.data(), nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    close(errors[1]);
    input_ = input[1];
    output_ = output[0];
    errors_ = errors[0];
    if (spawned != 0) pid_ = -1;
    return spawned == 0;
}

void ChildProcess::Pump(int timeoutMilliseconds) {
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMilliseconds) <= 0) return;
    std::string* buffers[2] = {&outputBuffer_, &errorBuffer_};
    int* descriptors[2] = {&output_, &errors_};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        char chunk[4096];
        const ssize_t count = read(*descriptors[i], chunk, sizeof chunk);
        if (count > 0) {
            buffers[i]->append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            CloseDescriptor(*descriptors[i]);  // poll skips negative descriptors
        }
    }
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMilliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        const std::size_t end = outputBuffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = outputBuffer_.substr(0, end);
            outputBuffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (output_ < 0 || left.count() <= 0) return std::nullopt;
        Pump(static_cast<int>(left.count()));
    }
}

std::string ChildProcess::Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (input_ < 0 || write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return "<not sent>";
    }
    return ReadLine().value_or("<no answer>");
}

void ChildProcess::Wait() {
    while (output_ >= 0 || errors_ >= 0) Pump(-1);
    while (pid_ > 0 && waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void ChildProcess::Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    CloseDescriptor(input_);
    Wait();
}

int ChildProcess::Finish() {
    CloseDescriptor(input_);
    Wait();
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

std::vector<std::string> ChildProcess::RemainingLines() {
    std::vector<std::string> lines;
    while (auto line = ReadLine(0)) lines.push_back(*line);
    return lines;
}

const std::string& ChildProcess::Errors() {
    Pump(0);
    return errorBuffer_;
}

Bytes HexBytes(const std::string& hex) {
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits.push_back(c);
    }
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string CompactHex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::string ByteText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string TransactionCommand(const Bytes& record) {
    return "80400000" + CompactHex({static_cast<std::uint8_t>(record.size())}) + CompactHex(record) + "00";
}

std::string ReportCommand(int p1, const Bytes& data) {
    return "8042" + CompactHex({static_cast<std::uint8_t>(p1)}) + "00" +
           CompactHex({static_cast<std::uint8_t>(data.size())}) + CompactHex(data) + "00";
}

std::vector<Element> SplitElements(const Bytes& bytes) {
    std::vector<Element> elements;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 2 || bytes.size() - pos - 2 < bytes[pos + 1]) {
            ADD_FAILURE() << "element at byte " << pos << " runs past the end of " << CompactHex(bytes);
            break;
        }
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(pos + 2);
        elements.push_back({bytes[pos], Bytes(begin, begin + bytes[pos + 1])});
        pos += 2 + bytes[pos + 1];
    }
    return elements;
}

std::uint32_t BigEndianValue(const Bytes& bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t byte : bytes) value = value << 8 | byte;
    return value;
}

std::int64_t PackedAmountValue(const Bytes& bytes) {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        value = value * 10 + (bytes[i] >> 4);
        if (i + 1 < bytes.size()) value = value * 10 + (bytes[i] & 0x0F);
    }
    return !bytes.empty() && (bytes.back() & 0x0F) == 0x0D ? -value : value;
}

Bytes ReadCertificateFile(const Emulator& emulator) {
    EXPECT_EQ(emulator.Send(kSelectCertificate).result, 0);
    Bytes file;
    for (std::size_t offset = 0;; offset += 256) {
        char command[32];
        std::snprintf(command, sizeof command, "00 B0 %04X 00", static_cast<unsigned>(offset));
        const Emulator::Exchange block = emulator.Send(command);
        if (block.result == 0x6B00) break;
        EXPECT_EQ(block.result, 0) << command;
        if (block.result != 0) break;
        const Bytes bytes = HexBytes(block.answer);
        file.insert(file.end(), bytes.begin(), bytes.end());
        if (bytes.size() < 256) break;
    }
    return file;
}

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct SigFree {
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

std::unique_ptr<X509, X509Free> ParseCertificate(const Bytes& certificate) {
    const unsigned char* in = certificate.data();
    return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &in, static_cast<long>(certificate.size())));
}

}  // namespace

bool VerifiesWithCertificate(const Bytes& certificate, const Bytes& message, const Bytes& signature) {
    if (signature.size() != 64) return false;
    auto parsed = ParseCertificate(certificate);
    if (!parsed) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(X509_get_pubkey(parsed.get()));
    std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    if (!key || !sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    const bool verified =
        context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(derLength), message.data(),
                         message.size()) == 1;
    OPENSSL_free(der);
    return verified;
}

bool CertificateIsP256(const Bytes& certificate) {
    auto parsed = ParseCertificate(certificate);
    if (!parsed) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(X509_get_pubkey(parsed.get()));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return false;
    char curve[64] = {};
    std::size_t length = 0;
    return EVP_PKEY_get_utf8_string_param(key.get(), "group", curve, sizeof curve, &length) == 1 &&
           std::string(curve) == "prime256v1";
}

Bytes Base64Bytes(const std::string& text) {
    Bytes bytes(text.size());
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) {
        ADD_FAILURE() << "not Base64: " << text;
        return {};
    }
    bytes.resize(static_cast<std::size_t>(length));
    // EVP_DecodeBlock keeps the zero bytes that stand for the padding.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) bytes.pop_back();
    return bytes;
}

Bytes GroupedBase32Bytes(const std::string& text) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    Bytes bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '-' || c == '=') continue;
        const std::size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos) {
            ADD_FAILURE() << "not Base32: " << text;
            return {};
        }
        buffer = buffer << 5 | static_cast<std::uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(buffer >> bits));
        }
    }
    return bytes;
}

}  // namespace qorsim_test
