#include "failing_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace velmora_test::failing_allocator {
namespace {

// One thread calls the library at a time: the test's. Ready before any allocation of the
// program (constant initialisation).
constinit bool libraryRunning = false;
constinit bool driverRunning = false;
constinit bool armed = false;
constinit Failing failing = Failing::Once;
constinit long failAt = 0;
constinit long counted = 0;
constinit bool injected = false;

bool FailThisOne() noexcept {
    if (!libraryRunning || driverRunning) return false;
    ++counted;
    if (!armed) return false;
    const bool fail = counted == failAt || (failing == Failing::FromThenOn && counted > failAt);
    injected = injected || fail;
    return fail;
}

void* Allocate(std::size_t size) noexcept {
    if (FailThisOne()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    if (FailThisOne()) return nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void* OrThrow(void* pointer) {
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

}  // namespace

void Arm(long nth, Failing mode) {
    counted = 0;
    injected = false;
    failAt = nth;
    failing = mode;
    armed = true;
}

void CountOnly() {
    counted = 0;
    injected = false;
    armed = false;
}

long CountedAllocations() { return counted; }
bool FailureInjected() { return injected; }

LibraryCall::LibraryCall() { libraryRunning = true; }
LibraryCall::~LibraryCall() { libraryRunning = false; }

extern "C" void PauseForDriver(int inDriver) { driverRunning = inDriver != 0; }

}  // namespace velmora_test::failing_allocator

using velmora_test::failing_allocator::Allocate;
using velmora_test::failing_allocator::AllocateAligned;
using velmora_test::failing_allocator::OrThrow;

void* operator new(std::size_t size) { return OrThrow(Allocate(size)); }
void* operator new[](std::size_t size) { return OrThrow(Allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return OrThrow(AllocateAligned(size, alignment)); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return OrThrow(AllocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}

void operator delete(void* pointer) noexcept { std::free(pointer); }
void operator delete[](void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { std::free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { std::free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { std::free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { std::free(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { std::free(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { std::free(pointer); }
