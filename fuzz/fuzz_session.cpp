#include "fuzz_session.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace velmora_fuzz {
namespace {

// No record holds this byte (a control byte): whatever the library writes differs from it.
constexpr char kMarker = '\x7f';

FuzzAnswerSource targetSource = nullptr;
std::vector<int32_t> driverResults;  // given during the current call
// Given outside calls with a buffer (QOR_ADD_ITEM reading the module's generation): a sale
// may end with such a result, which its items kept.
std::vector<int32_t> itemDriverResults;
bool insideBufferCall = false;
uint32_t declaredCapacity = kLargestCapacity;
char* guardPage = nullptr;  // every buffer ends right before it
std::size_t lastTextLength = 0;

// The target's answer, with its result noted for the check of the export's result.
int32_t NotingSource(const char* command, const char** answer) {
    const int32_t result = targetSource(command, answer);
    (insideBufferCall ? driverResults : itemDriverResults).push_back(result);
    return result;
}

// Pages for the largest capacity, then one inaccessible page; a buffer ends at its start.
char* GuardPage() {
    const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t usable = (kLargestCapacity + pageSize - 1) / pageSize * pageSize;
    void* pages = mmap(nullptr, usable + pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) std::abort();
    char* guard = static_cast<char*>(pages) + usable;
    if (mprotect(guard, pageSize, PROT_NONE) != 0) std::abort();
    return guard;
}

// The marker as many times as the largest capacity, to compare with.
const char* Markers() {
    static const std::vector<char> markers(kLargestCapacity, kMarker);
    return markers.data();
}

[[noreturn]] void Fault(const char* name, const char* what, std::string_view text) {
    std::fprintf(stderr, "velmora fuzz check: %s: %s; result text (%zu bytes): \"%.*s\"\n", name, what, text.size(),
                 static_cast<int>(std::min<std::size_t>(text.size(), 400)), text.data());
    std::abort();
}

bool IsTagCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whole records "tag;value\n": a tag of letters and digits, a value without a control byte
// (module texts holding one are refused).
void CheckRecords(const char* name, std::string_view text) {
    while (!text.empty()) {
        const std::size_t lineEnd = text.find('\n');
        if (lineEnd == std::string_view::npos) Fault(name, "the text ends inside a record (no line feed)", text);
        const std::string_view line = text.substr(0, lineEnd);
        const std::size_t separator = line.find(';');
        if (separator == 0 || separator == std::string_view::npos) Fault(name, "a record without its tag", line);
        if (!std::all_of(line.begin(), line.begin() + separator, IsTagCharacter)) {
            Fault(name, "a tag that is not letters and digits", line);
        }
        for (const char c : line.substr(separator + 1)) {
            if (static_cast<unsigned char>(c) < 0x20 || c == kMarker) Fault(name, "a control byte in a value", line);
        }
        text.remove_prefix(lineEnd + 1);
    }
}

// The library's own codes that a card operation may return (the fuzzing driver has every
// entry point, the driver is loaded, nothing calls back).
bool IsCardOperationCode(int32_t result) {
    constexpr int32_t kCodes[] = {RC_OK,          RC_OUTPUT_BUFFER,    RC_BAD_DATE,          RC_BAD_CLOCK,
                                  RC_MISSING_TEXT, RC_BAD_RESPONSE,     RC_RATES_NOT_SET,     RC_CONVERSION_FAILED,
                                  RC_OUT_OF_MEMORY};
    return std::find(std::begin(kCodes), std::end(kCodes), result) != std::end(kCodes);
}

// The library as the planted builds show it to the checks (scripts/fuzz-self-test.sh): a copy
// that writes one byte past the capacity (every time, or only when the text fills the
// buffer), one that writes a byte after the text's zero, a last record without its line feed.
void ApplyPlantedFault([[maybe_unused]] char* output, [[maybe_unused]] uint32_t capacity, int32_t result) {
    if (result != RC_OK || capacity == 0) return;
    [[maybe_unused]] const std::size_t length = strnlen(output, capacity);
#if defined(VELMORA_FUZZ_PLANT_OVERRUN)
    output[capacity] = '\0';
#elif defined(VELMORA_FUZZ_PLANT_OVERRUN_AT_FIT)
    if (length + 1 == capacity) output[capacity] = '\0';
#elif defined(VELMORA_FUZZ_PLANT_BYTE_AFTER_TEXT)
    if (length + 1 < capacity) output[length + 1] = '\0';
#elif defined(VELMORA_FUZZ_PLANT_UNTERMINATED_RECORD)
    if (length > 0 && length < capacity) output[length - 1] = '\0';
#endif
}

}  // namespace

void StartSession(FuzzAnswerSource source) {
    static bool loaded = false;
    const std::string driver = VELMORA_FUZZ_BINARY_FOLDER "/fuzzreader";
    if (!loaded) {
        if (LOAD_INTERFACE(driver.c_str()) != RC_OK) {
            std::fprintf(stderr, "cannot load %s.so\n", driver.c_str());
            std::abort();
        }
        void* handle = dlopen((driver + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto setSource = reinterpret_cast<FuzzSetSourceFn>(dlsym(handle, "FUZZ_SET_SOURCE"));
        setSource(NotingSource);
        dlclose(handle);
        guardPage = GuardPage();
        loaded = true;
    }
    targetSource = source;
    DeclareCapacity(kLargestCapacity);
}

void DeclareCapacity(uint32_t capacity) {
    declaredCapacity = std::min(capacity, kLargestCapacity);
    SET_OUTPUT_SIZE(declaredCapacity);
}

void DeclareCapacityNearLastText(FuzzedDataProvider& input) {
    const auto nearby = static_cast<std::int64_t>(lastTextLength) + 1 + input.ConsumeIntegralInRange<int>(-2, 2);
    DeclareCapacity(static_cast<uint32_t>(std::max<std::int64_t>(nearby, 0)));
}

char* BufferForCall() {
    char* output = guardPage - declaredCapacity;
    std::memset(output, kMarker, declaredCapacity);
    driverResults.clear();
    insideBufferCall = true;
    return output;
}

void CheckCall(const char* name, Leaves leaves, int32_t result) {
    const uint32_t capacity = declaredCapacity;
    char* const output = guardPage - capacity;
    ApplyPlantedFault(output, capacity, result);

    insideBufferCall = false;
    bool fromDriver = std::find(driverResults.begin(), driverResults.end(), result) != driverResults.end();
    if (leaves == Leaves::SaleRecords) {
        fromDriver = fromDriver ||
                     std::find(itemDriverResults.begin(), itemDriverResults.end(), result) != itemDriverResults.end();
        itemDriverResults.clear();  // the transaction consumed the items
    }
    if (leaves == Leaves::EmptyText) {
        if (result != RC_NOT_AVAILABLE) Fault(name, "a result other than 259", {});
    } else if (!IsCardOperationCode(result) && !fromDriver) {
        Fault(name, ("a result that neither the library nor the driver gave: " + std::to_string(result)).c_str(), {});
    }
    if (capacity == 0) {
        if (leaves != Leaves::EmptyText && result != RC_OUTPUT_BUFFER) Fault(name, "not 260 with a buffer of 0 bytes", {});
        return;
    }
    const void* end = std::memchr(output, '\0', capacity);
    if (end == nullptr) Fault(name, "the text does not end within the capacity", {output, capacity});
    const std::string_view text(output, static_cast<std::size_t>(static_cast<const char*>(end) - output));
    lastTextLength = text.size();
    CheckRecords(name, text);
    const std::size_t after = text.size() + 1;
    if (std::memcmp(output + after, Markers(), capacity - after) != 0) {
        Fault(name, "a byte written after the text's end", text);
    }
    // A driver's 260 passes through like any of its results, after the records made so far.
    const bool emptyRequired = (result == RC_OUTPUT_BUFFER && !fromDriver) || leaves == Leaves::EmptyText ||
                               (leaves == Leaves::SaleRecords && result != RC_OK);
    if (emptyRequired && !text.empty()) Fault(name, "records where the result requires the empty text", text);
}

int32_t DrawDriverResult(FuzzedDataProvider& input) {
    constexpr int32_t kFailures[] = {3, 4, 1, -1, 0x6A80, 0x6B00, RC_BAD_RESPONSE, RC_OUTPUT_BUFFER};
    const uint8_t drawn = input.ConsumeIntegral<uint8_t>();
    return drawn < 0xC0 ? 0 : kFailures[drawn % std::size(kFailures)];
}

}  // namespace velmora_fuzz
