// Library-wide state lives from load to unload. Its storage is ready before any code of the
// library runs (constant initialisation, so the load hook may use it), the value is made on
// first use, and it is released explicitly at unload, in the library's order: no static
// destructor, whose order nobody controls, ever touches it.
#pragma once

#include <new>
#include <type_traits>

namespace velmora {

template <typename T>
class LibraryWide {
    static_assert(std::is_nothrow_default_constructible_v<T>);

public:
    constexpr LibraryWide() noexcept = default;
    LibraryWide(const LibraryWide&) = delete;
    LibraryWide& operator=(const LibraryWide&) = delete;

    T& operator*() noexcept { return Value(); }
    T* operator->() noexcept { return &Value(); }

    // Gives back everything the value holds; the next use starts from an empty value.
    void Release() noexcept {
        if (!constructed_) return;
        std::launder(reinterpret_cast<T*>(storage_))->~T();
        constructed_ = false;
    }

private:
    T& Value() noexcept {
        if (!constructed_) {
            ::new (static_cast<void*>(storage_)) T();
            constructed_ = true;
        }
        return *std::launder(reinterpret_cast<T*>(storage_));
    }

    alignas(T) unsigned char storage_[sizeof(T)] = {};
    bool constructed_ = false;
};

}  // namespace velmora
