#pragma once
// An output buffer for the decoder targets, kept from input to input: a fresh zeroed allocation of
// up to a mebibyte per input cost more than the decoding itself. Only the bytes handed out are
// addressable, so AddressSanitizer reports an access past them (or before them) as it would for an
// allocation of exactly that size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <sanitizer/asan_interface.h>

class FuzzOutput {
public:
    explicit FuzzOutput(size_t capacity) : bytes_(new uint8_t[capacity]), capacity_(capacity) {
        ASAN_POISON_MEMORY_REGION(bytes_.get(), capacity_);
    }
    ~FuzzOutput() { ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), capacity_); }
    FuzzOutput(const FuzzOutput&) = delete;
    FuzzOutput& operator=(const FuzzOutput&) = delete;

    size_t Capacity() const { return capacity_; }
    // n bytes (at most the capacity), addressable until the next call; their contents are left
    // from earlier inputs, as a new allocation's would be undefined.
    uint8_t* Take(size_t n) {
        ASAN_POISON_MEMORY_REGION(bytes_.get(), taken_);
        ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), n);
        taken_ = n;
        return bytes_.get();
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_;
    size_t taken_ = 0;
};
