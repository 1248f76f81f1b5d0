#include "qorsim/qorsim_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace qorsim_test {

#ifdef _WIN32
std::string EmulatorPath() { return "qorsim.dll"; }
std::string DriverName() { return "qorsim"; }

bool IsEmulatorLoaded() { return GetModuleHandleA(EmulatorPath().c_str()) != nullptr; }

namespace {

int SetVariable(const char* name, const char* value) { return _putenv_s(name, value); }
int UnsetVariable(const char* name) { return _putenv_s(name, ""); }

}  // namespace
#else
std::string EmulatorPath() { return std::string(QORSIM_TEST_BINARY_FOLDER) + "/qorsim.so"; }
std::string DriverName() { return std::string(QORSIM_TEST_BINARY_FOLDER) + "/qorsim"; }

bool IsEmulatorLoaded() {
    void* handle = dlopen(EmulatorPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

namespace {

int SetVariable(const char* name, const char* value) { return setenv(name, value, 1); }
int UnsetVariable(const char* name) { return unsetenv(name); }

}  // namespace
#endif

std::string CurrentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

std::string FreshHome(const std::string& name) {
    std::filesystem::path path = std::filesystem::path(QORSIM_TEST_HOME_ROOT) / name;
#ifdef _WIN32
    // The build's path as wine sees it, with a drive (Z:).
    path = std::filesystem::absolute(path).make_preferred();
#endif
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
            SetVariable(name.c_str(), value->c_str());
        } else {
            UnsetVariable(name.c_str());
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
    SetVariable(name.c_str(), value.c_str());
}

void ScopedEnvironment::Unset(const std::string& name) {
    Remember(name);
    UnsetVariable(name.c_str());
}

bool Emulator::Load() {
    if (!library_.Open(EmulatorPath())) return false;
    return library_.Bind(swVersion_, "SW_VERSION") && library_.Bind(hwVersion_, "HW_VERSION") &&
           library_.Bind(startCard_, "START_CARD") && library_.Bind(cardApdu_, "CARD_APDU") &&
           library_.Bind(setApplHandle_, "SET_APPL_HANDLE") && library_.Bind(setDebugMode_, "SET_DEBUG_MODE");
}

void Emulator::Unload() { library_.Close(); }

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
        if (!OutputOpen() || left.count() <= 0) return std::nullopt;
        Pump(static_cast<int>(left.count()));
    }
}

std::string ChildProcess::Ask(const std::string& command) {
    if (!WriteInput(command + "\n")) return "<not sent>";
    return ReadLine().value_or("<no answer>");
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

std::string UseFreshModule(ScopedEnvironment& environment) {
    const std::string home = FreshHome(CurrentTestName());
    environment.Set("QORSIM_HOME", home);
    for (const char* name :
         {"QORSIM_GENERATION", "QORSIM_RESET_AT", "QORSIM_REMOVE_AT", "QORSIM_LOSE_AT", "QORSIM_REFUSE_AT"}) {
        environment.Unset(name);
    }
    return home;
}

}  // namespace qorsim_test
