#pragma once
// A buffer kept from input to input, for a decoder's output or for the input itself: a fresh
// allocation per input (zeroed, or copied from a fixture of tens of kilobytes) cost more than the
// decoding itself. Only the bytes handed out are addressable, so AddressSanitizer reports an access
// past them (or before them) as it would for an allocation of exactly that size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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
        if (n > capacity_) Grow(n);
        ASAN_POISON_MEMORY_REGION(bytes_.get(), taken_);
        ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), n);
        taken_ = n;
        return bytes_.get();
    }

private:
    void Grow(size_t n) {
        ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), capacity_);
        bytes_.reset(new uint8_t[n]);
        capacity_ = n;
        taken_ = 0;
        ASAN_POISON_MEMORY_REGION(bytes_.get(), capacity_);
    }

    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_;
    size_t taken_ = 0;
};

// The bytes FuzzBytes (fuzz_mutate.h) makes of an input, built in a kept buffer; size gets their
// count. Addressable until the buffer's next use.
inline uint8_t* FuzzBytesInto(FuzzOutput& buffer, const uint8_t* data, size_t size,
                              const std::vector<uint8_t>& fixture, size_t& bytes) {
    if (size == 0 || (data[0] & 1) == 0 || fixture.empty()) {
        bytes = size > 0 ? size - 1 : 0;
        uint8_t* out = buffer.Take(bytes);
        if (bytes > 0) std::memcpy(out, data + 1, bytes);
        return out;
    }
    bytes = fixture.size();
    uint8_t* out = buffer.Take(bytes);
    std::memcpy(out, fixture.data(), bytes);
    size_t i = 1;
    for (; i + 3 <= size; i += 3) out[static_cast<size_t>(data[i] | data[i + 1] << 8) % bytes] ^= data[i + 2];
    if (i + 2 <= size) {
        const size_t cut = static_cast<size_t>(data[i] | data[i + 1] << 8);
        if (cut < bytes) bytes = cut;
    }
    return buffer.Take(bytes);
}
