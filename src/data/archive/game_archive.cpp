/*
 * Reads entries from a packed game archive that is either kept open as a file or held as a memory
 * image. Opening parses a little-endian header and loads the table block, which is stored plain or
 * Huffman-then-LZ packed and may be XOR-keyed; in-memory opens can strip each entry's key in
 * place, and closing puts it back. Lookups walk folder records and file entries in that table,
 * comparing upper-cased, zero-padded names. Entry streams either decode a packed entry completely
 * when opened or read plain bytes on demand, each keyed from the key string plus the names up its
 * folder chain. Finding walks one folder's entries and then "." and ".." against a wildcard
 * pattern, keeping its place in a heap-allocated state.
 */
#include "data/archive/game_archive.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "data/archive/archive_code_page.h"
#include "data/archive/archive_compression.h"
#include "data/data_format_settings.h"

namespace {

// Key strings are cut to this many bytes by CutKeyString; a longer caller string keeps only its
// first 63 bytes, and the key is made from that cut text.
constexpr size_t kMaxKeyStringBytes = 63;
// Cap on the text BuildEntryKeyString builds; names are appended only until the text reaches 2040
// bytes, and the last one may be cut mid-way.
constexpr size_t kEntryKeyTextLimit = 2040;
// One LZ code of 4 bytes gives at most 8195 bytes; a Huffman code takes at least one bit.
constexpr uint64_t kLzMaxExpansion = 2049;
// Bounds the table's LZ stage and an entry's Huffman output against their coded sizes, so a
// damaged size is rejected before anything is allocated for it.
constexpr uint64_t kHuffmanMaxExpansion = 8;
// Bounds the walk up parent folders in BuildEntryKeyString, so a parent loop in a damaged table
// ends after 4096 steps.
constexpr int kMaxFolderDepth = 4096;

// Little-endian readers: the byte at p is the lowest, so bytes 0x34 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Joins two 32-bit halves, the lower word first.
uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p)) | static_cast<uint64_t>(U32(p + 4)) << 32; }

// offset + length lies within size, without overflow.
bool Fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// A null key string gives an empty string; strnlen stops at the first zero or at 63 bytes, so no
// more than 63 bytes are ever read.
std::string CutKeyString(const char* keyString) {
    if (keyString == nullptr) return {};
    return std::string(keyString, strnlen(keyString, kMaxKeyStringBytes));
}

// Judges the whole character through ArchiveCharAscii rather than a raw byte, so backslash and
// slash both count as separators.
bool IsSeparator(int codePage, const uint8_t* ch, size_t len) {
    int a = ArchiveCharAscii(codePage, ch, len);
    return a == '\\' || a == '/';
}

// The characters of a text in the archive's code page, into chars (its storage is reused).
void SplitChars(std::string_view text, int codePage, std::vector<std::string_view>& chars) {
    // clear keeps the capacity, so a vector reused from entry to entry (FindNextInArchive's
    // nameChars) stops reallocating once it is large enough.
    chars.clear();
    chars.reserve(text.size());  // one allocation at most: a character takes at least one byte
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        // The loop advances by this length, so it relies on ArchiveCharLength giving a nonzero
        // length within the bytes left.
        size_t len = ArchiveCharLength(codePage, p + i, text.size() - i);
        chars.push_back(text.substr(i, len));
        i += len;
    }
}

// Convenience form that returns a fresh vector, for one-off splits such as the find pattern and
// the dot names.
std::vector<std::string_view> SplitChars(std::string_view text, int codePage) {
    std::vector<std::string_view> chars;
    SplitChars(text, codePage, chars);
    return chars;
}

// Upper-cases character by character in the code page, so multibyte characters stay whole; find
// patterns pass through it to compare with the stored upper-case names.
std::string UpperText(std::string_view text, int codePage) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        const size_t len = ArchiveCharLength(codePage, p + i, text.size() - i);
        AppendUpperArchiveChar(codePage, p + i, len, out);
        i += len;
    }
    return out;
}

}  // namespace

// Table walks shared by the reader's operations.
struct ArchiveAccess {
    // Lets FindNextInArchive cap a folder's entry count by what the decoded table can hold.
    static const std::vector<uint8_t>& Table(const GameArchive& a) { return a.table_; }

    // When an image is present, its size bounds every read; otherwise the open file's size does.
    static uint64_t ArchiveSize(const GameArchive& a) { return a.image_ ? a.imageSize_ : a.fileSize_; }

    // Whether entries' stored bytes still carry their keys where they are read from.
    static bool StoredKeyed(const GameArchive& a) { return !a.noKey_ && (!a.image_ || a.imageKeyed_); }

    // Where an entry's stored bytes lie and how many there are; false when outside the archive.
    static bool StoredRegion(const GameArchive& a, const ArchiveFileEntry& e, uint64_t& start, uint64_t& length) {
        // Three layouts. Plain: the stored length is dataSize. LZ only: lzSize. Huffman: the coded
        // bytes alone, or, for a split entry, the coded bytes followed by an uncoded middle.
        const uint64_t d = e.dataSize;
        const bool lz = e.lzSize != kArchiveNone;
        const bool huffman = e.huffmanSize != kArchiveNone;
        if (!lz && !huffman) {
            length = d;
        } else {
            const uint64_t s = lz ? e.lzSize : d;
            const uint64_t k = static_cast<uint64_t>(a.header_.huffmanSpanKiB) * 1024;
            // Whole when there is no Huffman stage, when the span is 255, or when the size fits in
            // the first and last K bytes. Example: span 1 gives k = 1024; s = 5000 exceeds 2048,
            // so the entry is split and its length is huffmanSize + 2952.
            const bool whole = !huffman || a.header_.huffmanSpanKiB == 255 || s <= 2 * k;
            if (!huffman) {
                length = e.lzSize;
            } else if (whole) {
                length = e.huffmanSize;
            } else {
                // Keeps the sum at or below kArchiveNone, the value that also marks an absent
                // packed size.
                if (e.huffmanSize > kArchiveNone - (s - 2 * k)) return false;
                length = e.huffmanSize + (s - 2 * k);
            }
        }
        // Same overflow guard for the start, which is dataStart plus the entry's dataAddress, both
        // counted from the archive's beginning.
        if (a.header_.dataStart > kArchiveNone - e.dataAddress) return false;
        start = a.header_.dataStart + e.dataAddress;
        return Fits(start, length, ArchiveSize(a));
    }

    // Fits runs first, so neither memcpy nor the file read goes outside the archive. A zero count
    // succeeds without touching out, and a file read succeeds only when the full count comes back.
    static bool ReadStored(const GameArchive& a, uint64_t offset, uint8_t* out, uint64_t count) {
        if (!Fits(offset, count, ArchiveSize(a))) return false;
        if (count == 0) return true;
        if (a.image_) {
            std::memcpy(out, a.image_ + offset, count);
            return true;
        }
        return DxPlatformReadFile(a.file_, out, static_cast<int64_t>(count), static_cast<int64_t>(offset)) ==
               static_cast<int64_t>(count);
    }

    // Runs fn(folderOffset, entry) for every entry of a folder; stops early when fn returns true.
    template <class Fn>
    static bool ForEachEntry(const GameArchive& a, uint64_t folderOffset, Fn fn) {
        // Returns true only when fn stopped the walk; an unreadable folder and a walk that runs
        // out both give false, so callers keep their own hit flag.
        ArchiveFolderRecord folder;
        if (!a.FolderRecordAt(folderOffset, folder)) return false;
        // A damaged entryCount larger than the table could ever hold is refused instead of being
        // looped over.
        const uint64_t maxEntries = a.table_.size() / kArchiveFileEntrySize;
        if (folder.entryCount > maxEntries) return false;
        for (uint64_t i = 0; i < folder.entryCount; ++i) {
            ArchiveFileEntry e;
            // An entry outside the table ends the walk, with false.
            if (!a.FileEntryAt(folder.firstEntryOffset + i * kArchiveFileEntrySize, e)) return false;
            if (fn(e)) return true;
        }
        return false;
    }

    // The units count and parity are cheap filters; then all units*4 upper-case bytes, zero
    // padding included, must equal the search name made by MakeSearchName.
    static bool NameMatches(const GameArchive& a, const ArchiveFileEntry& e, const ArchiveSearchName& search) {
        uint16_t units, parity;
        const uint8_t *upper, *stored;
        if (!a.NameAt(e.nameOffset, units, parity, upper, stored)) return false;
        return units == search.units && parity == search.parity &&
               std::memcmp(upper, search.bytes.data(), static_cast<size_t>(units) * 4) == 0;
    }

    // The folder record of a folder entry named like `search` in the folder; false when none.
    static bool FindFolderEntry(const GameArchive& a, uint64_t folderOffset, const ArchiveSearchName& search,
                                uint64_t& found) {
        bool hit = false;
        ForEachEntry(a, folderOffset, [&](const ArchiveFileEntry& e) {
            // Only folder entries count. A matching name whose dataAddress is not a readable
            // folder record is skipped, and the search goes on.
            if ((e.attributes & kArchiveFolderAttribute) == 0 || !NameMatches(a, e, search)) return false;
            ArchiveFolderRecord record;
            if (!a.FolderRecordAt(e.dataAddress, record)) return false;
            found = e.dataAddress;
            hit = true;
            return true;
        });
        return hit;
    }

    // Walks a folder path from `folder` (updated on success). "." stays, a lone separator is the root,
    // ".." the parent; otherwise component by component, where an empty component before a separator
    // selects the root and a trailing separator ends the walk.
    static bool ChangeArchiveFolder(const GameArchive& a, std::string_view path, uint64_t& folder) {
        // On failure the caller's folder is left as it was, because it is written only once the
        // whole path has resolved.
        const int cp = a.codePage_;
        const auto* p = reinterpret_cast<const uint8_t*>(path.data());
        if (path == AsciiInArchiveCodePage(".", cp)) return true;
        const size_t firstLength = ArchiveCharLength(cp, p, path.size());
        // A path of exactly one separator character, either slash or backslash, selects the root
        // at offset 0.
        if (!path.empty() && firstLength == path.size() && IsSeparator(cp, p, firstLength)) {
            folder = 0;
            return true;
        }
        if (path == AsciiInArchiveCodePage("..", cp)) {
            ArchiveFolderRecord record, parent;
            // ".." fails at the root, whose parentOffset is kArchiveNone, and when the parent
            // record cannot be read.
            if (!a.FolderRecordAt(folder, record) || record.parentOffset == kArchiveNone) return false;
            if (!a.FolderRecordAt(record.parentOffset, parent)) return false;
            folder = record.parentOffset;
            return true;
        }
        // Each component's search name is made as its characters are split: the split stops at the
        // separator that ends it, or at the end of the path.
        uint64_t at = folder;
        size_t i = 0;
        while (i < path.size()) {
            ArchiveSearchName search;
            // MakeSearchName returns the bytes it consumed, so j is either the position of the
            // separator ending the component or the end of the path.
            const size_t j = i + MakeSearchName(path.substr(i), cp, search);
            const bool separatorFollows = j < path.size();
            // An empty component, as in the leading separator of \A or the doubled one in A\\B,
            // sends the walk back to the root before the next name.
            if (j == i) {
                if (!separatorFollows) break;
                at = 0;
            } else if (!FindFolderEntry(a, at, search, at)) {
                return false;
            }
            // Steps over the separator by its code-page length. After a trailing separator, i
            // reaches the end and the loop stops.
            i = separatorFollows ? j + ArchiveCharLength(cp, p + j, path.size() - j) : j;
        }
        folder = at;
        return true;
    }

    // The bytes of a name record's upper-case or stored name, up to its terminating zero unit.
    static std::string_view NameText(const GameArchive& a, const ArchiveFileEntry& e, bool upperCase) {
        // Gives an empty view when the name record lies outside the table. The view points into
        // table_, so it lasts only while the table is unchanged.
        uint16_t units, parity;
        const uint8_t *upper, *stored;
        if (!a.NameAt(e.nameOffset, units, parity, upper, stored)) return {};
        const uint8_t* p = upperCase ? upper : stored;
        size_t len = ArchiveNameLength(a.codePage_, p, static_cast<size_t>(units) * 4);
        return std::string_view(reinterpret_cast<const char*>(p), len);
    }

    // Removes (or, run again, restores) every entry's key in a memory image. False when the folder
    // tree is damaged (a loop, or more entries than the table can hold).
    static bool XorImageEntries(GameArchive& a) {
        // Archives flagged as keyless have nothing to strip.
        if (a.noKey_) return true;
        std::unordered_set<uint64_t> seen;
        // Depth-first from the root (offset 0) with an explicit stack; seen keeps a folder reached
        // twice from being XORed twice, which would undo it.
        std::vector<uint64_t> pending{0};
        // One more than the table could hold in entries; visiting more than that means the tree
        // loops or is damaged.
        uint64_t budget = a.table_.size() / kArchiveFileEntrySize + 1;
        bool ok = true;
        while (!pending.empty() && ok) {
            uint64_t folder = pending.back();
            pending.pop_back();
            // A folder already visited is skipped.
            if (!seen.insert(folder).second) continue;
            ForEachEntry(a, folder, [&](const ArchiveFileEntry& e) {
                if (budget-- == 0) {
                    ok = false;
                    return true;
                }
                if (e.attributes & kArchiveFolderAttribute) {
                    pending.push_back(e.dataAddress);
                    return false;
                }
                uint64_t start, length;
                // Empty entries, and entries whose region lies outside the archive, are left alone
                // instead of failing the walk.
                if (e.dataSize == 0 || !StoredRegion(a, e, start, length)) return false;
                // The same key that OpenEntryStream builds, so XORing twice restores the original
                // bytes.
                ArchiveKey key = MakeArchiveKey(BuildEntryKeyString(a, folder, e));
                // The key stream starts at position dataSize, matching the start OpenEntryStream
                // and ReadEntryStream use, so an un-keyed image reads without any XOR.
                XorWithArchiveKey(a.image_ + start, length, e.dataSize, key);
                return false;
            });
        }
        return ok;
    }

    // Decodes the table block from the archive (file or image) into a.table_.
    static bool LoadTable(GameArchive& a) {
        const ArchiveHeader& h = a.header_;
        const uint64_t total = ArchiveSize(a);
        // tableStart must lie inside the archive before the subtraction in the packed branch.
        if (h.tableSize > kMaxArchiveTableBytes || h.tableStart > total) return false;
        std::vector<uint8_t> table;
        // Flag value 2 means the table is stored as is, tableSize bytes at tableStart; otherwise
        // it is Huffman-coded LZ data.
        if (h.flags & 2) {
            if (!Fits(h.tableStart, h.tableSize, total)) return false;
            table.resize(h.tableSize);
            if (!ReadStored(a, h.tableStart, table.data(), h.tableSize)) return false;
            // The table is keyed with the archive key from position 0.
            if (!a.noKey_) XorWithArchiveKey(table.data(), table.size(), 0, a.key_);
        } else {
            // A packed table runs from tableStart to the end of the archive.
            const uint64_t stored = total - h.tableStart;
            if (stored > kMaxArchiveTableBytes) return false;
            std::vector<uint8_t> packed(stored);
            if (!ReadStored(a, h.tableStart, packed.data(), stored)) return false;
            if (!a.noKey_) XorWithArchiveKey(packed.data(), packed.size(), 0, a.key_);
            // A first pass with no output only measures; the size is checked against the 8x bound
            // and the table cap before allocating.
            const int64_t lzSize = ExpandHuffman(packed.data(), packed.size(), nullptr, 0);
            if (lzSize < 0 || static_cast<uint64_t>(lzSize) > stored * kHuffmanMaxExpansion ||
                static_cast<uint64_t>(lzSize) > kMaxArchiveTableBytes) {
                return false;
            }
            std::vector<uint8_t> lz(static_cast<size_t>(lzSize));
            if (ExpandHuffman(packed.data(), packed.size(), lz.data(), lz.size()) != lzSize) return false;
            // The LZ stage must measure exactly tableSize before the table is allocated and
            // filled.
            if (ExpandLz(lz.data(), lz.size(), nullptr, 0) != static_cast<int64_t>(h.tableSize)) return false;
            table.resize(h.tableSize);
            if (ExpandLz(lz.data(), lz.size(), table.data(), table.size()) != static_cast<int64_t>(h.tableSize)) {
                return false;
            }
        }
        a.table_ = std::move(table);
        ArchiveFolderRecord root;
        // Every walk starts from folder 0, so a table without a readable root record is refused;
        // table_ is already replaced here, and the caller resets on failure.
        return h.fileTableOffset <= a.table_.size() && h.folderTableOffset <= a.table_.size() &&
               a.FolderRecordAt(0, root);
    }

    // Returns the archive to its unopened state. An owned image is freed, a caller's image is only
    // forgotten, and the code page goes back to 932. CloseArchive re-keys before calling this,
    // because image_ is dropped here.
    static void Reset(GameArchive& a) {
        if (a.file_) DxPlatformCloseFile(a.file_);
        a.file_ = nullptr;
        a.fileSize_ = 0;
        a.image_ = nullptr;
        a.imageSize_ = 0;
        a.ownedImage_.clear();
        a.ownedImage_.shrink_to_fit();
        a.imageKeyed_ = a.callerImage_ = a.rekeyAtClose_ = false;
        a.table_.clear();
        a.table_.shrink_to_fit();
        a.path_.clear();
        a.noKey_ = false;
        a.key_ = {};
        a.keyString_.clear();
        a.header_ = {};
        a.codePage_ = 932;
    }

    // A null key string uses the settings' defaultKeyText and leaves keyString_ empty; otherwise
    // the key comes from the cut string.
    static void SetKey(GameArchive& a, const char* keyString) {
        a.keyString_ = CutKeyString(keyString);
        a.key_ = MakeArchiveKey(keyString ? std::string_view(a.keyString_)
                                          : std::string_view(GetDataFormatSettings().defaultKeyText));
    }

    // Shared tail of the in-memory opens: header, tables, keys.
    static int OpenImage(GameArchive& a, bool useHeaderCodePage) {
        // Flag bit 0 marks an archive without keys. With useHeaderCodePage false, 932 is used
        // whatever the header says.
        if (!ParseArchiveHeader(a.image_, a.imageSize_, a.header_)) return -1;
        a.noKey_ = (a.header_.flags & 1) != 0;
        a.codePage_ = useHeaderCodePage ? ArchiveCodePageInUse(a.header_.codePage) : 932;
        if (!LoadTable(a)) return -1;
        return 0;
    }
};

// Closing re-keys a caller's image that was un-keyed at open.
GameArchive::~GameArchive() { CloseArchive(*this); }

bool HasArchiveSignature(const uint8_t* b, size_t size) {
    // Needs at least the signature bytes, plus the little-endian magic and version at bytes 0 and
    // 2.
    return b != nullptr && size >= kArchiveSignatureSize && U16(b) == kArchiveMagic && U16(b + 2) == kArchiveVersion;
}

// Every field is read before the signature check, so h is filled even when false is returned.
bool ParseArchiveHeader(const uint8_t* b, size_t size, ArchiveHeader& h) {
    if (b == nullptr || size < kArchiveHeaderSize) return false;
    h.magic = U16(b);
    h.version = U16(b + 2);
    h.tableSize = U32(b + 4);
    h.dataStart = U64(b + 8);
    h.tableStart = U64(b + 16);
    h.fileTableOffset = U64(b + 24);
    h.folderTableOffset = U64(b + 32);
    h.codePage = U32(b + 40);
    h.flags = U32(b + 44);
    h.huffmanSpanKiB = b[48];
    return HasArchiveSignature(b, size);
}

// offset counts from fileTableOffset; the overflow guard runs before the sum, and the whole entry
// must lie within table_.
bool GameArchive::FileEntryAt(uint64_t offset, ArchiveFileEntry& e) const {
    if (header_.fileTableOffset > kArchiveNone - offset) return false;
    const uint64_t at = header_.fileTableOffset + offset;
    if (!Fits(at, kArchiveFileEntrySize, table_.size())) return false;
    const uint8_t* p = table_.data() + at;
    e.nameOffset = U64(p);
    e.attributes = U64(p + 8);
    e.creationTime = U64(p + 16);
    e.lastAccessTime = U64(p + 24);
    e.lastWriteTime = U64(p + 32);
    e.dataAddress = U64(p + 40);
    e.dataSize = U64(p + 48);
    e.lzSize = U64(p + 56);
    e.huffmanSize = U64(p + 64);
    return true;
}

// offset counts from folderTableOffset, under the same overflow and bounds rules as FileEntryAt.
bool GameArchive::FolderRecordAt(uint64_t offset, ArchiveFolderRecord& f) const {
    if (header_.folderTableOffset > kArchiveNone - offset) return false;
    const uint64_t at = header_.folderTableOffset + offset;
    if (!Fits(at, kArchiveFolderRecordSize, table_.size())) return false;
    const uint8_t* p = table_.data() + at;
    f.entryOffset = U64(p);
    f.parentOffset = U64(p + 8);
    f.entryCount = U64(p + 16);
    f.firstEntryOffset = U64(p + 24);
    return true;
}

// A name record is a 16-bit unit count and a 16-bit parity, then units*4 upper-case bytes, then
// units*4 stored bytes; both blocks must lie within the table.
bool GameArchive::NameAt(uint64_t offset, uint16_t& units, uint16_t& parity, const uint8_t*& upper,
                         const uint8_t*& stored) const {
    if (!Fits(offset, 4, table_.size())) return false;
    const uint8_t* p = table_.data() + offset;
    units = U16(p);
    parity = U16(p + 2);
    const uint64_t bytes = static_cast<uint64_t>(units) * 4;
    // offset + 4 cannot overflow, since the first Fits check left at least 4 bytes after offset.
    if (!Fits(offset + 4, bytes * 2, table_.size())) return false;
    upper = p + 4;
    stored = p + 4 + bytes;
    return true;
}

int OpenArchiveFile(GameArchive& a, const std::string& path, const char* keyString) {
    // A GameArchive that is already open is refused instead of being reopened.
    if (a.InUse()) return -1;
    // The file stays open after a successful open, because entries are read from it on demand.
    a.file_ = DxPlatformOpenFile(path.c_str());
    if (a.file_ == nullptr) return -1;
    a.fileSize_ = static_cast<uint64_t>(DxPlatformFileSize(a.file_));
    a.path_ = path;
    ArchiveAccess::SetKey(a, keyString);
    // The fixed-size header is read from offset 0.
    uint8_t head[kArchiveHeaderSize];
    bool ok = DxPlatformReadFile(a.file_, head, sizeof head, 0) == static_cast<int64_t>(sizeof head) &&
              ParseArchiveHeader(head, sizeof head, a.header_);
    if (ok) {
        a.noKey_ = (a.header_.flags & 1) != 0;
        a.codePage_ = ArchiveCodePageInUse(a.header_.codePage);
        ok = ArchiveAccess::LoadTable(a);
    }
    if (!ok) {
        // Any failure resets the archive, which also closes the file.
        ArchiveAccess::Reset(a);
        return -1;
    }
    return 0;
}

int OpenArchiveFileInMemory(GameArchive& a, const std::string& path, const char* keyString, int) {
    if (a.InUse()) return -1;
    void* file = DxPlatformOpenFile(path.c_str());
    if (file == nullptr) return -1;
    const int64_t size = DxPlatformFileSize(file);
    // The file must hold at least a full header.
    bool ok = size >= static_cast<int64_t>(kArchiveHeaderSize);
    if (ok) {
        // The signature is checked from the first bytes before the whole file is read.
        uint8_t head[kArchiveSignatureSize];
        ok = DxPlatformReadFile(file, head, sizeof head, 0) == static_cast<int64_t>(sizeof head) &&
             HasArchiveSignature(head, sizeof head);
    }
    if (ok) {
        a.ownedImage_.resize(static_cast<size_t>(size));
        // The whole file is read into ownedImage_, and it must come back complete.
        ok = DxPlatformReadFile(file, a.ownedImage_.data(), size, 0) == size;
    }
    // The file is closed either way; from here on the archive works from memory only.
    DxPlatformCloseFile(file);
    if (ok) {
        a.image_ = a.ownedImage_.data();
        a.imageSize_ = static_cast<uint64_t>(size);
        a.path_ = path;
        ArchiveAccess::SetKey(a, keyString);
        // Keys are stripped once at open; since imageKeyed_ stays false, later reads do no XOR.
        ok = ArchiveAccess::OpenImage(a, true) == 0 && ArchiveAccess::XorImageEntries(a);
    }
    if (!ok) {
        ArchiveAccess::Reset(a);
        return -1;
    }
    return 0;
}

int OpenArchiveImage(GameArchive& a, const void* image, size_t size, int copy, int keepKeyed, const char* keyString,
                     const char* path) {
    // Refuses an archive already in use, a null image, or an image shorter than a header.
    if (a.InUse() || image == nullptr || size < kArchiveHeaderSize) return -1;
    if (copy) {
        // With copy, the archive works on its own copy of the image.
        a.ownedImage_.assign(static_cast<const uint8_t*>(image), static_cast<const uint8_t*>(image) + size);
        a.image_ = a.ownedImage_.data();
    } else {
        // Without copy, the caller's buffer is used directly, and un-keying writes into it.
        a.image_ = static_cast<uint8_t*>(const_cast<void*>(image));
        a.callerImage_ = true;
    }
    a.imageSize_ = size;
    a.path_ = path ? path : "";
    ArchiveAccess::SetKey(a, keyString);
    bool ok = ArchiveAccess::OpenImage(a, false) == 0;
    if (ok && !a.noKey_) {
        // keepKeyed leaves a caller's buffer untouched, and keys are removed at read time; a copy
        // is un-keyed regardless, since it belongs to the archive.
        if (keepKeyed && !copy) {
            a.imageKeyed_ = true;
        } else {
            ok = ArchiveAccess::XorImageEntries(a);
            // rekeyAtClose_ is set only when the caller's buffer was changed, so CloseArchive can
            // restore it.
            a.rekeyAtClose_ = ok && !copy;
            // With an unchanged table the walk is the same, so the second run reaches the same
            // entries before failing.
            if (!ok && !copy) ArchiveAccess::XorImageEntries(a);  // put back what was un-keyed
        }
    }
    if (!ok) {
        ArchiveAccess::Reset(a);
        return -1;
    }
    return 0;
}

int CloseArchive(GameArchive& a) {
    // Closing an archive that is not open succeeds and does nothing.
    if (!a.InUse()) return 0;
    if (a.rekeyAtClose_) ArchiveAccess::XorImageEntries(a);
    ArchiveAccess::Reset(a);
    return 0;
}

// Upper-cases the name up to the first separator and pads it with 1 to 4 zero bytes to a multiple
// of 4. Example: "abc" becomes "ABC" plus one zero, units 1; "abcd" becomes "ABCD" plus four
// zeros, units 2; an empty name is four zeros with units 1.
size_t MakeSearchName(std::string_view name, int codePage, ArchiveSearchName& out) {
    out = ArchiveSearchName{};
    const auto* p = reinterpret_cast<const uint8_t*>(name.data());
    size_t i = 0;
    while (i < name.size()) {
        size_t len = ArchiveCharLength(codePage, p + i, name.size() - i);
        if (IsSeparator(codePage, p + i, len)) break;
        AppendUpperArchiveChar(codePage, p + i, len, out.bytes);
        i += len;
    }
    const size_t nameBytes = out.bytes.size();
    uint32_t sum = 0;
    for (unsigned char c : out.bytes) sum += c;
    out.bytes.append(4 - nameBytes % 4, '\0');
    // The parity is the low 16 bits of the sum of the upper-cased bytes, padding excluded.
    out.parity = static_cast<uint16_t>(sum);
    const size_t units = (nameBytes + 4) / 4;
    // A name too long for the 16-bit count gets 0 units, which FindArchiveEntry takes as no name.
    out.units = units > 0xFFFF ? 0 : static_cast<uint16_t>(units);
    // Returns the bytes consumed, without the separator that stopped the scan.
    return i;
}

// Builds the key string, then the entry's upper-case name, then each enclosing folder's name from
// the innermost out; the root's name is never added. Example: key "K" and file "A.TXT" in folder
// "DIR" under the root give "KA.TXTDIR".
std::string BuildEntryKeyString(const GameArchive& a, uint64_t folderOffset, const ArchiveFileEntry& entry) {
    std::string text = a.KeyString();
    auto append = [&text](std::string_view part) {
        if (text.size() >= kEntryKeyTextLimit) return;
        text.append(part.substr(0, kEntryKeyTextLimit - text.size()));
    };
    append(ArchiveAccess::NameText(a, entry, true));
    uint64_t folder = folderOffset;
    for (int depth = 0; depth < kMaxFolderDepth && text.size() < kEntryKeyTextLimit; ++depth) {
        ArchiveFolderRecord record;
        // Stops at the root (no parent) or at a record that cannot be read.
        if (!a.FolderRecordAt(folder, record) || record.parentOffset == kArchiveNone) break;
        ArchiveFileEntry own;
        if (!a.FileEntryAt(record.entryOffset, own)) break;
        append(ArchiveAccess::NameText(a, own, true));
        folder = record.parentOffset;
    }
    return text;
}

bool FindArchiveEntry(const GameArchive& a, std::string_view innerPath, ArchiveFileEntry& entry,
                      uint64_t& folderOffset) {
    const int cp = a.CodePage();
    // Splits by character so the last separator is found without mistaking a byte inside a
    // multibyte character for one.
    const std::vector<std::string_view> chars = SplitChars(innerPath, cp);
    size_t nameStart = 0;  // just past the last separator
    size_t offset = 0;
    for (std::string_view c : chars) {
        offset += c.size();
        if (IsSeparator(cp, reinterpret_cast<const uint8_t*>(c.data()), c.size())) nameStart = offset;
    }
    uint64_t folder = 0;
    std::string_view name = innerPath;
    if (nameStart > 0) {
        // The folder part keeps its trailing separator, which simply ends ChangeArchiveFolder's
        // walk.
        if (!ArchiveAccess::ChangeArchiveFolder(a, innerPath.substr(0, nameStart), folder)) return false;
        name = innerPath.substr(nameStart);
    }
    // A path ending in a separator names no file.
    if (name.empty()) return false;
    ArchiveSearchName search;
    MakeSearchName(name, cp, search);
    if (search.units == 0) return false;
    bool found = false;
    ArchiveAccess::ForEachEntry(a, folder, [&](const ArchiveFileEntry& e) {
        // Only non-folder entries can match.
        if ((e.attributes & kArchiveFolderAttribute) != 0 || !ArchiveAccess::NameMatches(a, e, search)) return false;
        entry = e;
        found = true;
        return true;
    });
    folderOffset = folder;
    return found;
}

int OpenEntryStream(ArchiveEntryStream& s, GameArchive& a, std::string_view innerPath, int background) {
    // The stream is cleared first, so a failed open leaves it empty with no archive set.
    s = ArchiveEntryStream{};
    if (!a.InUse()) return -1;
    ArchiveFileEntry e;
    uint64_t folder = 0;
    if (!FindArchiveEntry(a, innerPath, e, folder)) return -1;
    s.archive = &a;
    s.entry = e;
    s.folderOffset = folder;
    s.background = background;
    s.noKey = a.NoKey();
    const uint64_t d = e.dataSize;
    if (d == 0) {
        // An empty entry is empty whatever its packed sizes say.
        s.unpacked = true;
        return 0;
    }
    uint64_t start, length;
    if (!ArchiveAccess::StoredRegion(a, e, start, length)) return -1;
    s.dataPosition = start;
    if (!s.noKey) s.key = MakeArchiveKey(BuildEntryKeyString(a, folder, e));
    const bool lz = e.lzSize != kArchiveNone;
    const bool huffman = e.huffmanSize != kArchiveNone;
    // Plain entries are read from the archive on demand, with XOR applied at read time.
    if (!lz && !huffman) return 0;  // plain: read on demand

    const uint64_t sizeS = lz ? e.lzSize : d;
    const uint64_t k = static_cast<uint64_t>(a.Header().huffmanSpanKiB) * 1024;
    const bool whole = !huffman || a.Header().huffmanSpanKiB == 255 || sizeS <= 2 * k;
    // Sizes are capped before anything is allocated for them.
    if (d > kMaxArchiveEntryBytes || sizeS > kMaxArchiveEntryBytes) return -1;
    // Refuses an LZ entry that claims more output than its stored size could expand to.
    if (lz && d > sizeS * kLzMaxExpansion) return -1;
    // The Huffman output, either the whole size or the two K-byte ends, is bounded by 8 times the
    // coded size.
    if (huffman && (whole ? sizeS : 2 * k) > e.huffmanSize * kHuffmanMaxExpansion) return -1;

    std::vector<uint8_t> stored(static_cast<size_t>(length));
    if (!ArchiveAccess::ReadStored(a, start, stored.data(), length)) return -1;
    // The key position starts at d, the same start XorImageEntries uses.
    if (ArchiveAccess::StoredKeyed(a)) XorWithArchiveKey(stored.data(), stored.size(), d, s.key);

    std::vector<uint8_t> stage;
    if (huffman) {
        stage.resize(static_cast<size_t>(sizeS));
        const uint64_t coded = whole ? sizeS : 2 * k;
        if (ExpandHuffman(stored.data(), static_cast<size_t>(e.huffmanSize), stage.data(), static_cast<size_t>(coded)) !=
            static_cast<int64_t>(coded)) {
            return -1;
        }
        if (!whole) {
            // The stream holds the first and the last K bytes; the middle follows it uncoded.
            std::memmove(stage.data() + (sizeS - k), stage.data() + k, static_cast<size_t>(k));
            std::memcpy(stage.data() + k, stored.data() + e.huffmanSize, static_cast<size_t>(sizeS - 2 * k));
        }
    } else {
        stage = std::move(stored);
    }
    if (lz) {
        // ExpandLz's measure and MeasureLz must both equal d before the output is allocated.
        if (ExpandLz(stage.data(), stage.size(), nullptr, 0) != static_cast<int64_t>(d) ||
            MeasureLz(stage.data(), stage.size()) != static_cast<int64_t>(d)) {
            return -1;
        }
        s.data.resize(static_cast<size_t>(d));
        if (ExpandLz(stage.data(), stage.size(), s.data.data(), s.data.size()) != static_cast<int64_t>(d)) {
            // Cleared on failure so no partial data remains.
            s.data.clear();
            return -1;
        }
    } else {
        // With Huffman only, the decoded stage must be exactly dataSize.
        if (stage.size() != d) return -1;
        s.data = std::move(stage);
    }
    s.unpacked = true;
    return 0;
}

// The unpacked size, dataSize, whether or not the entry is stored packed.
int64_t EntryStreamSize(const ArchiveEntryStream& s) { return static_cast<int64_t>(s.entry.dataSize); }

int64_t ReadEntryStream(ArchiveEntryStream& s, void* buffer, int64_t count) {
    // A closed or failed stream, a null buffer or a nonpositive count reads nothing.
    if (s.archive == nullptr || buffer == nullptr || count <= 0) return 0;
    const uint64_t d = s.entry.dataSize;
    if (s.eof) return 0;
    // eof is set only by a read made at or past the end.
    if (s.position >= d) {
        s.eof = 1;
        return 0;
    }
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), d - s.position);
    auto* out = static_cast<uint8_t*>(buffer);
    if (s.unpacked) {
        std::memcpy(out, s.data.data() + s.position, static_cast<size_t>(n));
    } else {
        GameArchive& a = *s.archive;
        // A failed archive read returns 0 and leaves position unmoved.
        if (!ArchiveAccess::ReadStored(a, s.dataPosition + s.position, out, n)) return 0;
        // The key position is d + position, continuing the stream OpenEntryStream starts at d.
        if (ArchiveAccess::StoredKeyed(a)) XorWithArchiveKey(out, n, d + s.position, s.key);
    }
    s.position += n;
    s.eof = 0;
    return static_cast<int64_t>(n);
}

// origin 1 counts from the current position, 2 from the end, and any other value from the start.
// Example: position 10 with offset -20 from the current position gives -10, which is clamped to 0.
int SeekEntryStream(ArchiveEntryStream& s, int64_t offset, int origin) {
    const int64_t d = static_cast<int64_t>(std::min<uint64_t>(s.entry.dataSize, INT64_MAX));
    int64_t base = origin == 1 ? static_cast<int64_t>(s.position) : origin == 2 ? d : 0;
    int64_t target;
    // On overflow the target goes to the nearer end instead of wrapping.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : d;
    s.position = static_cast<uint64_t>(std::clamp<int64_t>(target, 0, d));
    s.eof = 0;
    return 0;
}

int CloseEntryStream(ArchiveEntryStream& s) {
    // Drops the decoded data; the archive itself stays open.
    s = ArchiveEntryStream{};
    return 0;
}

// Always reports ready, since opening does all the work synchronously.
int PollEntryStream(const ArchiveEntryStream&) { return 1; }

// ---- Finding --------------------------------------------------------------------------------------

struct ArchiveFindState {
    // The archive searched; it must stay open until EndArchiveFind.
    GameArchive* archive = nullptr;
    std::string star;      // "*" and "?" in the archive's code page
    std::string question;
    std::vector<std::string_view> pattern;  // upper-case characters (views into patternText)
    std::string patternText;
    bool anyName = false;  // the pattern is stars only: every name matches, none is split
    // The offset of the folder record being listed.
    uint64_t folder = 0;
    // The index of the next candidate: entries 0..count-1, then "." at count, then ".." at count+1
    // outside the root.
    uint64_t next = 0;
    // The characters of the name being matched, kept from entry to entry: a fresh list per entry
    // cost more than the match.
    std::vector<std::string_view> nameChars;
};

namespace {

// "?" is any one character; a run of "*" matches the rest when nothing follows it, else the name
// moves to the first occurrence of the character after the stars and matching goes on from there,
// with no later occurrence tried.
bool MatchArchivePattern(const ArchiveFindState& state, const std::vector<std::string_view>& n) {
    // No backtracking. Example: "*.TXT" against "A.B.TXT" moves to the first ".", then "B" fails
    // against "T", so the result is false.
    const std::vector<std::string_view>& p = state.pattern;
    const std::string_view star = state.star;
    size_t i = 0, j = 0;
    while (i < p.size()) {
        if (p[i] == star) {
            while (i < p.size() && p[i] == star) ++i;
            if (i == p.size()) return true;
            while (j < n.size() && n[j] != p[i]) ++j;
            if (j == n.size()) return false;
            continue;
        }
        if (j >= n.size()) return false;
        if (p[i] != state.question && p[i] != n[j]) return false;
        ++i;
        ++j;
    }
    // The whole name must be used up; an empty pattern therefore matches only an empty name.
    return j == n.size();
}

void FillInfo(const GameArchive& a, const ArchiveFileEntry& e, DataFileInfo* out) {
    // A null out is skipped, so callers can step through a find without info.
    if (out == nullptr) return;
    *out = DataFileInfo{};
    // The stored-case name, converted from the archive's code page to UTF-8.
    out->name = ArchiveTextToUtf8(ArchiveAccess::NameText(a, e, false), a.CodePage());
    out->isDirectory = (e.attributes & kArchiveFolderAttribute) ? 1 : 0;
    out->size = e.dataSize;
    DxFileTimeToLocalDate(e.creationTime, &out->creationTime);
    DxFileTimeToLocalDate(e.lastWriteTime, &out->lastWriteTime);
}

}  // namespace

int FindNextInArchive(ArchiveFindState* state, DataFileInfo* out) {
    if (state == nullptr || state->archive == nullptr) return -1;
    const GameArchive& a = *state->archive;
    const int cp = a.CodePage();
    ArchiveFolderRecord folder;
    if (!a.FolderRecordAt(state->folder, folder)) return -1;
    // Caps a damaged entry count by what the table can hold.
    const uint64_t maxEntries = ArchiveAccess::Table(a).size() / kArchiveFileEntrySize;
    const uint64_t count = std::min(folder.entryCount, maxEntries);
    const bool root = folder.parentOffset == kArchiveNone;
    // The root offers only "."; other folders also offer "..".
    const uint64_t candidates = count + (root ? 1 : 2);
    for (uint64_t i = state->next; i < candidates; ++i) {
        if (i < count) {
            ArchiveFileEntry e;
            // An entry outside the table ends the find.
            if (!a.FileEntryAt(folder.firstEntryOffset + i * kArchiveFileEntrySize, e)) return -1;
            if (!state->anyName) {
                std::string_view upper = ArchiveAccess::NameText(a, e, true);
                // Reuses nameChars' storage from entry to entry.
                SplitChars(upper, cp, state->nameChars);
                if (!MatchArchivePattern(*state, state->nameChars)) continue;
            }
            FillInfo(a, e, out);
        } else {
            const char* dots = i == count ? "." : "..";
            // Dot names are matched in the archive's code page, so "*" or "." patterns can return
            // them.
            if (!state->anyName && !MatchArchivePattern(*state, SplitChars(AsciiInArchiveCodePage(dots, cp), cp))) {
                continue;
            }
            if (out) {
                *out = DataFileInfo{};
                out->name = dots;
                out->isDirectory = 1;
            }
        }
        // The next call resumes after the candidate just returned.
        state->next = i + 1;
        return 0;
    }
    // Once exhausted, later calls keep returning -1.
    state->next = candidates;
    return -1;
}

ArchiveFindState* FindFirstInArchive(GameArchive& a, std::string_view innerPattern, DataFileInfo* out) {
    if (!a.InUse()) return nullptr;
    const int cp = a.CodePage();
    // Split at the last backslash, slash or colon.
    size_t cut = 0;  // just past the last separator
    const auto* p = reinterpret_cast<const uint8_t*>(innerPattern.data());
    // A colon cuts here too, unlike the separators FindArchiveEntry recognizes.
    for (size_t i = 0; i < innerPattern.size();) {
        const size_t length = ArchiveCharLength(cp, p + i, innerPattern.size() - i);
        const int ascii = ArchiveCharAscii(cp, p + i, length);
        i += length;
        if (ascii == '\\' || ascii == '/' || ascii == ':') cut = i;
    }
    // Freed here on failure; on success the caller frees it with EndArchiveFind.
    auto* state = new ArchiveFindState;
    state->archive = &a;
    state->star = AsciiInArchiveCodePage("*", cp);
    state->question = AsciiInArchiveCodePage("?", cp);
    std::string_view namePattern = innerPattern;
    if (cut > 0) {
        // Folder names are upper-cased where they are searched for.
        if (!ArchiveAccess::ChangeArchiveFolder(a, innerPattern.substr(0, cut), state->folder)) {
            delete state;
            return nullptr;
        }
        namePattern = innerPattern.substr(cut);
    }
    // Upper-cased to compare with the stored upper-case names; pattern holds views into
    // patternText, so patternText must not change afterwards.
    state->patternText = UpperText(namePattern, cp);
    state->pattern = SplitChars(state->patternText, cp);
    // Only a nonempty all-star pattern skips name matching; an empty pattern goes through
    // MatchArchivePattern.
    state->anyName = !state->pattern.empty() &&
                     std::all_of(state->pattern.begin(), state->pattern.end(),
                                 [&](std::string_view c) { return c == state->star; });
    // With no first match, the state is freed and null returned.
    if (FindNextInArchive(state, out) != 0) {
        delete state;
        return nullptr;
    }
    return state;
}

void EndArchiveFind(ArchiveFindState* state) { delete state; }

int GetArchiveEntryInfo(GameArchive& a, std::string_view path, int pathCodePage, uint64_t* position, uint64_t* size) {
    if (!a.InUse()) return -1;
    std::string inner;
    // A path already in the archive's code page is used as is.
    if (pathCodePage == a.CodePage()) {
        inner.assign(path);
    } else {
        // Other code pages pass through UTF-8 (code page 65001) to reach the archive's code page;
        // a path that fails to convert gives -1.
        std::string utf8 = pathCodePage == 65001 ? std::string(path) : ArchiveTextToUtf8(path, pathCodePage);
        if (!Utf8ToArchiveText(utf8, a.CodePage(), inner)) return -1;
    }
    ArchiveFileEntry e;
    uint64_t folder;
    if (!FindArchiveEntry(a, inner, e, folder)) return -1;
    // position is the absolute offset of the stored bytes, and size is the unpacked dataSize;
    // either pointer may be null.
    if (position) *position = a.Header().dataStart + e.dataAddress;
    if (size) *size = e.dataSize;
    return 0;
}
