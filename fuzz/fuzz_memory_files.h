#pragma once
// Files served from memory through the file layer's stream table, so that a reader opens, sizes
// and reads its input as it would a file on disk without any disk access per input. Paths match
// as the file layer matches them: relative to the current folder, either separator, any letter
// case. Writing or searching is not offered: a reader that lists folders sees nothing. The current
// folder must not change once a path has been used.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "data/archive/file_layer.h"

namespace fuzz_memory {

struct Stream {
    const std::vector<uint8_t>* bytes = nullptr;
    uint64_t position = 0;
    int eof = 0;
};

// The folded full path of a path as spelled, worked out once per spelling: opening a file then
// allocates nothing but its stream.
inline const std::string& Key(std::string_view path) {
    static std::map<std::string, std::string, std::less<>> keys;
    auto it = keys.find(path);
    if (it == keys.end()) {
        std::string key = MakeFullPath(std::string(path).c_str());
        std::transform(key.begin(), key.end(), key.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
        it = keys.emplace(std::string(path), std::move(key)).first;
    }
    return it->second;
}

inline std::map<std::string, std::vector<uint8_t>, std::less<>>& Files() {
    static std::map<std::string, std::vector<uint8_t>, std::less<>> files;
    return files;
}

inline Stream* Of(intptr_t stream) { return reinterpret_cast<Stream*>(stream); }

inline intptr_t Open(const char* path, int, int, int) {
    if (path == nullptr) return 0;
    const auto it = Files().find(Key(path));
    if (it == Files().end()) return 0;
    return reinterpret_cast<intptr_t>(new Stream{&it->second});
}

inline int Close(intptr_t stream) {
    delete Of(stream);
    return stream ? 0 : -1;
}

inline int64_t Tell(intptr_t stream) { return stream ? static_cast<int64_t>(Of(stream)->position) : -1; }

inline int Seek(intptr_t stream, int64_t offset, int origin) {
    if (stream == 0) return -1;
    Stream* s = Of(stream);
    const int64_t size = static_cast<int64_t>(s->bytes->size());
    const int64_t base = origin == 1 ? static_cast<int64_t>(s->position) : origin == 2 ? size : 0;
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : size;
    s->position = static_cast<uint64_t>(std::clamp<int64_t>(target, 0, size));
    s->eof = 0;
    return 0;
}

inline int64_t Read(void* buffer, int64_t elementSize, int64_t count, intptr_t stream) {
    if (stream == 0 || buffer == nullptr || elementSize <= 0 || count < 0) return 0;
    Stream* s = Of(stream);
    const uint64_t size = s->bytes->size();
    const uint64_t left = s->position < size ? size - s->position : 0;
    const uint64_t elements = std::min<uint64_t>(static_cast<uint64_t>(count), left / static_cast<uint64_t>(elementSize));
    if (elements == 0) {
        s->eof = 1;
        return 0;
    }
    const uint64_t bytes = elements * static_cast<uint64_t>(elementSize);
    std::memcpy(buffer, s->bytes->data() + s->position, bytes);
    s->position += bytes;
    return static_cast<int64_t>(elements);
}

inline int Eof(intptr_t stream) { return stream && Of(stream)->eof ? -1 : 0; }
inline int Idle(intptr_t) { return 1; }
inline int IsArchive(intptr_t stream) { return stream ? 0 : -1; }
inline intptr_t FindFirst(const char*, DataFileInfo*) { return -1; }
inline int FindNext(intptr_t, DataFileInfo*) { return -1; }
inline int FindClose(intptr_t) { return 0; }

// Installs the set; the current folder calls stay the plain set's.
inline void Install() {
    const StreamFunctions& plain = PlainFileStreamFunctions();
    const StreamFunctions set = {Open, Close, Tell, Seek, Read, Eof, Idle, IsArchive, plain.setCurrentFolder,
                                 plain.getCurrentFolder, plain.getCurrentFolderBounded, FindFirst, FindNext, FindClose};
    SetStreamFunctions(&set);
}

// The file's bytes, kept until replaced. The slot's storage is reused from input to input.
inline void Put(const char* path, const uint8_t* data, size_t size) { Files()[Key(path)].assign(data, data + size); }
inline void Put(const char* path, const std::vector<uint8_t>& bytes) { Put(path, bytes.data(), bytes.size()); }
inline void Remove(const char* path) { Files().erase(Key(path)); }

}  // namespace fuzz_memory
