#pragma once
// The archive reader (format version 8): a 64-byte header, the entries' stored data, then the table
// block (names, file entries, folder records), optionally keyed and packed. An archive is read from
// disk or held in memory; entries are read through streams.
//
// Nothing read from the file is trusted: every table offset, count, name and data region is checked
// against the bytes present (and the caps below) before use. A damaged archive fails to open; a
// damaged entry fails to open; neither ever reads outside its buffers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/archive/archive_key.h"
#include "kit/platform_files.h"

constexpr uint16_t kArchiveMagic = 0x5844;  // "DX"
constexpr uint16_t kArchiveVersion = 8;
constexpr size_t kArchiveHeaderSize = 64;
constexpr uint64_t kArchiveNone = ~0ull;  // "not packed", "no parent"
constexpr uint64_t kArchiveFolderAttribute = 0x10;
constexpr size_t kArchiveFileEntrySize = 72;
constexpr size_t kArchiveFolderRecordSize = 32;
// Caps on what a table or an entry may decode to.
constexpr uint64_t kMaxArchiveTableBytes = 256ull << 20;
constexpr uint64_t kMaxArchiveEntryBytes = 1ull << 30;

struct ArchiveHeader {
    uint16_t magic = 0;
    uint16_t version = 0;
    uint32_t tableSize = 0;
    uint64_t dataStart = 0;
    uint64_t tableStart = 0;
    uint64_t fileTableOffset = 0;
    uint64_t folderTableOffset = 0;
    uint32_t codePage = 0;
    uint32_t flags = 0;  // bit 0 no key, bit 1 table stored plain
    uint8_t huffmanSpanKiB = 0;
};
// True when the bytes begin with the magic and version 8: the first four header bytes, all that a
// probe or an open needs to tell an archive of this format from anything else.
constexpr size_t kArchiveSignatureSize = 4;
bool HasArchiveSignature(const uint8_t* bytes, size_t size);
// False unless 64 bytes with the magic and version 8.
bool ParseArchiveHeader(const uint8_t* bytes, size_t size, ArchiveHeader& out);

struct ArchiveFileEntry {
    uint64_t nameOffset = 0;
    uint64_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t dataAddress = 0;  // folders: offset of their folder record
    uint64_t dataSize = 0;
    uint64_t lzSize = kArchiveNone;
    uint64_t huffmanSize = kArchiveNone;
};

struct ArchiveFolderRecord {
    uint64_t entryOffset = 0;
    uint64_t parentOffset = kArchiveNone;
    uint64_t entryCount = 0;
    uint64_t firstEntryOffset = 0;
};

class GameArchive {
public:
    GameArchive() = default;
    GameArchive(const GameArchive&) = delete;
    GameArchive& operator=(const GameArchive&) = delete;
    ~GameArchive();

    bool InUse() const { return file_ != nullptr || image_ != nullptr; }
    bool InMemory() const { return image_ != nullptr; }
    const ArchiveHeader& Header() const { return header_; }
    int CodePage() const { return codePage_; }
    bool NoKey() const { return noKey_; }
    const std::string& Path() const { return path_; }
    const std::string& KeyString() const { return keyString_; }

    // Table access, bounds-checked; false when the offset leads outside the table.
    bool FileEntryAt(uint64_t offset, ArchiveFileEntry& out) const;
    bool FolderRecordAt(uint64_t offset, ArchiveFolderRecord& out) const;
    // Name record at a name-table offset: length in 4-byte units, parity, upper-case and stored names.
    bool NameAt(uint64_t offset, uint16_t& units, uint16_t& parity, const uint8_t*& upper,
                const uint8_t*& stored) const;

private:
    friend int OpenArchiveFile(GameArchive&, const std::string&, const char*);
    friend int OpenArchiveFileInMemory(GameArchive&, const std::string&, const char*, int);
    friend int OpenArchiveImage(GameArchive&, const void*, size_t, int, int, const char*, const char*);
    friend int CloseArchive(GameArchive&);
    friend struct ArchiveAccess;

    ArchiveHeader header_{};
    int codePage_ = 932;
    void* file_ = nullptr;  // disk archives: the platform file, kept open
    uint64_t fileSize_ = 0;
    uint8_t* image_ = nullptr;  // archives in memory
    uint64_t imageSize_ = 0;
    std::vector<uint8_t> ownedImage_;
    bool imageKeyed_ = false;      // entries' stored bytes still carry their keys
    bool callerImage_ = false;     // image_ belongs to the caller (re-keyed at close)
    bool rekeyAtClose_ = false;
    std::vector<uint8_t> table_;
    std::string path_;
    bool noKey_ = false;
    ArchiveKey key_{};
    std::string keyString_;  // as given (at most 63 bytes); empty when none
};

// path is UTF-8 (opened through the plain-file primitives). keyString null: the default key text.
int OpenArchiveFile(GameArchive& archive, const std::string& path, const char* keyString);
// Reads the whole file into memory and removes the entries' keys there (preloading). The
// background flag is accepted and ignored: loading always completes inside the call.
int OpenArchiveFileInMemory(GameArchive& archive, const std::string& path, const char* keyString, int background);
// An archive image the caller holds. copy: the reader keeps its own copy. keepKeyed (only without
// copy): the image is left keyed and plain entries are un-keyed on every read; otherwise the image is
// un-keyed in place and keyed again at close. Names are read as code page 932.
int OpenArchiveImage(GameArchive& archive, const void* image, size_t size, int copy, int keepKeyed,
                     const char* keyString, const char* path);
int CloseArchive(GameArchive& archive);

struct ArchiveEntryStream {
    GameArchive* archive = nullptr;
    ArchiveFileEntry entry{};
    uint64_t folderOffset = 0;
    std::vector<uint8_t> data;  // unpacked entries
    bool unpacked = false;
    bool noKey = true;
    ArchiveKey key{};
    int eof = 0;
    uint64_t position = 0;
    int background = 0;
    uint64_t dataPosition = 0;  // offset of the stored bytes in the archive file or image
};

// innerPath is in the archive's code page, relative to its root, either separator.
int OpenEntryStream(ArchiveEntryStream& stream, GameArchive& archive, std::string_view innerPath, int background);
int64_t ReadEntryStream(ArchiveEntryStream& stream, void* buffer, int64_t count);
int SeekEntryStream(ArchiveEntryStream& stream, int64_t offset, int origin);
int CloseEntryStream(ArchiveEntryStream& stream);
int PollEntryStream(const ArchiveEntryStream& stream);
int64_t EntryStreamSize(const ArchiveEntryStream& stream);

struct ArchiveFindState;
// innerPattern in the archive's code page; null when nothing matches (or the folder is missing).
ArchiveFindState* FindFirstInArchive(GameArchive& archive, std::string_view innerPattern, DataFileInfo* out);
int FindNextInArchive(ArchiveFindState* state, DataFileInfo* out);  // 0, or -1 at the end
void EndArchiveFind(ArchiveFindState* state);

// Where an entry's stored bytes lie (data start + address) and its data size.
int GetArchiveEntryInfo(GameArchive& archive, std::string_view path, int pathCodePage, uint64_t* position,
                        uint64_t* size);

// ---- Helpers the reader is built from (exposed for tests) ---------------------------------------
// Search form of the first path component: upper-cased, padded with 1 to 4 zero bytes to a multiple
// of 4; units = padded bytes / 4; parity = byte sum. Returns the component's byte length.
struct ArchiveSearchName {
    std::string bytes;
    uint16_t units = 0;
    uint16_t parity = 0;
};
size_t MakeSearchName(std::string_view name, int codePage, ArchiveSearchName& out);
// Key text of an entry: the archive's key string, then the upper-case names of the entry and of each
// folder above it up to the root (exclusive), cut at 2040 bytes.
std::string BuildEntryKeyString(const GameArchive& archive, uint64_t folderOffset, const ArchiveFileEntry& entry);
// The entry of a path (folders walked from the root); false when missing.
bool FindArchiveEntry(const GameArchive& archive, std::string_view innerPath, ArchiveFileEntry& entry,
                      uint64_t& folderOffset);
