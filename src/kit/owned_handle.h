#pragma once
// A kit handle that one record owns. A copy of the record never shares it: the copy starts with no
// handle. Assigning over the record (a fresh record, a copy) releases the handle it held, so a
// record replaced at a reset or a load leaves nothing behind. Destruction releases nothing: the
// program-wide records are destroyed after the kit has shut down and released every handle, when
// the kit must not be called any more.
#include <utility>

#include "kit/kit.h"

class OwnedHandle {
public:
    // `none` is what the owner reads as "no handle" (0 or -1; a kit handle is never either).
    constexpr explicit OwnedHandle(int none) : none_(none), handle_(none) {}
    // Explicit: only a record's own copy makes one, never a stray copy of the number.
    explicit OwnedHandle(const OwnedHandle& other) : none_(other.none_), handle_(other.none_) {}
    OwnedHandle(OwnedHandle&& other) noexcept
        : none_(other.none_), handle_(std::exchange(other.handle_, other.none_)) {}
    OwnedHandle& operator=(const OwnedHandle& other) {
        if (this != &other) Release();
        return *this;
    }
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Release();
            handle_ = std::exchange(other.handle_, other.none_);
        }
        return *this;
    }
    ~OwnedHandle() = default;

    operator int() const { return handle_; }

    // Releases the handle held and keeps `handle` (a new handle, or a failure value) instead.
    void Reset(int handle) {
        Release();
        handle_ = handle;
    }
    void Release() {
        if (handle_ > 0) DxDeleteHandle(handle_);
        handle_ = none_;
    }
    // Drops the handle without releasing it, for when another owner holds the same handle.
    void Forget() { handle_ = none_; }

private:
    int none_;
    int handle_;
};
