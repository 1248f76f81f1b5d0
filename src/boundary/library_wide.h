// Library-wide state lives from load to unload. It is set up before any code of the library
// runs (constant initialisation) and released explicitly at unload, in the library's order;
// no static destructor, whose order nobody controls, ever touches it.
#pragma once

#include <utility>

namespace velmora {

template <typename T>
class LibraryWide {
public:
    constexpr LibraryWide() : value_() {}
    ~LibraryWide() {}  // deliberately leaves value_ alone; see Release
    LibraryWide(const LibraryWide&) = delete;
    LibraryWide& operator=(const LibraryWide&) = delete;

    T& operator*() noexcept { return value_; }
    T* operator->() noexcept { return &value_; }

    // Gives back the memory the value holds; an empty value owns none.
    void Release() noexcept { T().swap(value_); }

private:
    union {
        T value_;
    };
};

}  // namespace velmora
