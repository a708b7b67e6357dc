/*
 * Routes game file access through a selectable table of stream functions. A plain-file set wraps
 * the platform file calls. An archive set looks for an archive named after each folder under the
 * game folder and falls back to plain files. Open archives sit in a fixed table of
 * reference-counted slots, and open files in a second table whose index is packed with a tag into
 * the stream value; one mutex guards both tables and the settings. Public handles and searches
 * keep the set that made them, so later calls go to that set even after another is installed.
 */
#include "data/archive/file_layer.h"

#include <algorithm>
#include <deque>
#include <cstring>
#include <memory>
#include <mutex>

#include "data/archive/archive_code_page.h"
#include "data/archive/game_archive.h"
#include "kit/kit.h"
#include "os/code_page.h"
#include "os/game_folder.h"
#include "os/game_path.h"
#include "os/path_resolver.h"
#include "services/log.h"

namespace {

// Archive-set stream values are a file-table index ORed with this tag; e.g. slot 5 is handed out
// as 0xF0000005, and FileSlot rejects values whose upper bits differ.
constexpr intptr_t kArchiveStreamTag = 0xF0000000;
constexpr intptr_t kArchiveStreamSlotMask = 0x0FFFFFFF;
// Key texts are cut to 63 bytes in SetArchiveKeyString; extensions must count 1 to 63 UTF-16
// units.
constexpr size_t kMaxKeyBytes = 63;
constexpr size_t kMaxExtensionUnits = 63;

// ---- Settings and tables --------------------------------------------------------------------------

struct ArchiveSettings {
    std::string extension;  // without the dot; empty: "DXA"
    // UTF-16 unit count of extension, 0 when the default applies.
    int extensionLength = 0;
    // 0 tries archive entries before plain files when opening; any other value tries plain files
    // first. Searches do not look at it.
    int priority = 0;
    // Nonzero when keyString is passed to archive opens; otherwise archives open with a null key.
    int keyFlag = 0;
    std::string keyString;
    // archiveCount tracks occupied g_Archives slots and fileCount occupied g_Files slots; both
    // change only together with the tables.
    int archiveCount = 0;
    int fileCount = 0;
    // Last-used archive: the folder prefix it stands for (upper-cased ASCII, compared that way) and
    // the archive path as it was opened.
    int cacheIndex = -1;
    std::string cacheArchivePath;
    std::string cachePrefixUpper;
    size_t cachePrefixLength = 0;
};

struct ArchiveSlot {
    // refCount counts open entries, searches, resolutions and preloads on the archive; slots below
    // 1 may be freed by CloseUnusedArchivesLocked. preloadRefs counts only preloads, so
    // ReleasePreloadedArchive never gives back more than preloads took.
    int refCount = 0;
    int preloadRefs = 0;
    GameArchive archive;
    std::string resolvedPath;  // the archive's identity
    std::string openedPath;    // the path it was asked for, for the last-used shortcut
};

struct PlainFileStream {
    // Set by a read that finds no whole element left and cleared by every seek.
    int eof = 0;
    uint64_t position = 0;
    uint64_t size = 0;
    int background = 0;
    void* file = nullptr;
};

struct ArchiveFileSlot {
    // kind says which of plain or entry is live; while kind is 1, archiveIndex holds a reference
    // on that archive slot.
    int kind = 0;  // 0 plain file, 1 archive entry
    PlainFileStream* plain = nullptr;
    int archiveIndex = -1;
    ArchiveEntryStream entry;
};

struct ArchiveSearchHandle {
    // kind decides whether plainSearch or archiveSearch is the live search and whether closing
    // gives back an archive reference.
    int kind = 0;  // 0 plain search, 1 archive search
    int archiveIndex = -1;
    intptr_t plainSearch = -1;
    ArchiveFindState* archiveSearch = nullptr;
};

// What FindFirstDataFile hands out: the set that made the search closes it too.
struct DataFileSearch {
    const StreamFunctions* set = nullptr;
    intptr_t search = -1;
};

struct FileHandleRecord {
    intptr_t stream;
    const StreamFunctions* set;  // the set that opened the stream
};

// Guards g_Archives, g_Files, g_LowestFreeFile and g_ArchiveSettings; functions ending in Locked
// expect it held and never take it.
std::mutex g_ArchiveLayerLock;
bool g_ArchiveLayerInitialised = false;
bool g_FileAccessInitialised = false;
// Set by SetUseArchives(0); chooses which built-in set SetStreamFunctions(nullptr) installs.
bool g_PlainOnly = false;
ArchiveSettings g_ArchiveSettings;
std::vector<std::unique_ptr<ArchiveSlot>> g_Archives;
std::vector<std::unique_ptr<ArchiveFileSlot>> g_Files;
// No free file slot lies below this index, so the free-slot scan starts here; closing a file
// lowers it to the freed index.
int g_LowestFreeFile = 0;
// The installed set. Handles and searches keep a pointer to the set that made them, so every set
// ever installed stays alive (custom sets are copied once into this list).
const StreamFunctions* g_CurrentSet = nullptr;
// A deque keeps its elements in place when more are pushed at the back, so pointers to earlier
// custom sets stay valid.
std::deque<StreamFunctions> g_CustomSets;

std::string AsciiUpper(std::string text) {
    for (char& c : text) {
        // Only ASCII letters change and UTF-8 multibyte bytes pass through, so the result has the
        // same length and byte offsets as the input.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// ---- Plain-file set -------------------------------------------------------------------------------

intptr_t PlainOpen(const char* path, int, int, int background) {
    // Returns 0, not a pointer, when the file cannot be opened. On success the stream value is the
    // PlainFileStream's address, freed by PlainClose.
    void* file = DxPlatformOpenFile(path);
    if (file == nullptr) return 0;
    auto* s = new PlainFileStream;
    s->file = file;
    s->size = static_cast<uint64_t>(DxPlatformFileSize(file));
    s->background = background;
    return reinterpret_cast<intptr_t>(s);
}

PlainFileStream* Plain(intptr_t stream) { return reinterpret_cast<PlainFileStream*>(stream); }

int PlainClose(intptr_t stream) {
    if (stream == 0) return -1;
    DxPlatformCloseFile(Plain(stream)->file);
    delete Plain(stream);
    return 0;
}

int64_t PlainTell(intptr_t stream) { return stream ? static_cast<int64_t>(Plain(stream)->position) : -1; }

int PlainSeek(intptr_t stream, int64_t offset, int origin) {
    if (stream == 0) return -1;
    PlainFileStream* s = Plain(stream);
    const int64_t size = static_cast<int64_t>(s->size);
    // origin follows fseek: 0 from the start, 1 from the current position, 2 from the end. The
    // target is clamped to [0, size]; e.g. size 100, position 90, offset 30 from current gives
    // 100.
    int64_t base = origin == 1 ? static_cast<int64_t>(s->position) : origin == 2 ? size : 0;
    int64_t target;
    // On overflow the target saturates to the nearer end: a negative offset to 0, a positive one
    // to size.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : size;
    s->position = static_cast<uint64_t>(std::clamp<int64_t>(target, 0, size));
    s->eof = 0;
    return 0;
}

int64_t PlainRead(void* buffer, int64_t elementSize, int64_t count, intptr_t stream) {
    if (stream == 0 || buffer == nullptr || elementSize <= 0 || count < 0) return 0;
    PlainFileStream* s = Plain(stream);
    const uint64_t left = s->position < s->size ? s->size - s->position : 0;
    // Only whole elements are read; e.g. 10 bytes left with elementSize 4 reads 2 elements (8
    // bytes).
    const uint64_t elements = std::min<uint64_t>(static_cast<uint64_t>(count), left / static_cast<uint64_t>(elementSize));
    // eof is set only when nothing can be read at all, not by a read that reaches the end.
    if (left == 0 || elements == 0) {
        s->eof = 1;
        return 0;
    }
    const int64_t bytes = DxPlatformReadFile(s->file, buffer, static_cast<int64_t>(elements) * elementSize,
                                             static_cast<int64_t>(s->position));
    if (bytes <= 0) return 0;
    s->position += static_cast<uint64_t>(bytes);
    return bytes / elementSize;
}

// -1 at end of file, 0 otherwise, including for a null stream.
int PlainEof(intptr_t stream) { return stream && Plain(stream)->eof ? -1 : 0; }
int PlainIdle(intptr_t stream) { return stream ? DxPlatformFileIdle(Plain(stream)->file) : 1; }
int PlainIsArchive(intptr_t) { return 0; }

// Filled positionally, so the order must follow StreamFunctions' declaration; directory and search
// calls go straight to the platform.
const StreamFunctions kPlainSet = {
    PlainOpen,    PlainClose,         PlainTell, PlainSeek, PlainRead, PlainEof, PlainIdle, PlainIsArchive,
    DxPlatformSetCurrentDirectory,    DxGetCurrentDirectory,         DxPlatformGetCurrentDirectory,
    DxPlatformFindFirst,              DxPlatformFindNext,            DxPlatformFindClose,
};

// ---- Archive table --------------------------------------------------------------------------------

void EnsureTablesLocked() {
    // Both tables are fixed-length vectors of empty slots, sized once, so slot indices stay
    // meaningful for the program's life.
    if (g_Archives.empty()) g_Archives.resize(kMaxOpenArchives);
    if (g_Files.empty()) g_Files.resize(kMaxOpenArchiveFiles);
}

int CloseUnusedArchivesLocked(bool all) {
    int closed = 0;
    for (auto& slot : g_Archives) {
        // all closes every archive even while referenced; otherwise only slots with refCount below
        // 1 close. archiveCount drops with each.
        if (slot && (all || slot->refCount < 1)) {
            slot.reset();
            g_ArchiveSettings.archiveCount--;
            ++closed;
        }
    }
    return closed;
}

// Archive identity is the resolved path on disk. The path given is resolved (any case, either
// separator, inside the game folder) before anything is opened.
int OpenArchiveShared(const std::string& path, int hint, bool inMemory) {
    // The last-used archive asked for by the same path: no disk access.
    if (hint >= 0 && hint < kMaxOpenArchives && g_Archives[hint] && g_Archives[hint]->openedPath == path) {
        g_Archives[hint]->refCount++;
        return hint;
    }
    std::string resolved;
    // A path that is not an existing file fails before any slot is looked at.
    if (!GamePathIsFile(path) || !ResolveGamePath(path, resolved)) return -1;
    int empty = -1;
    // One pass finds an already-open archive with the same resolved path, which gains a reference,
    // and the highest-numbered empty slot.
    for (int i = 0; i < kMaxOpenArchives; ++i) {
        if (!g_Archives[i]) {
            empty = i;
            continue;
        }
        if (g_Archives[i]->resolvedPath == resolved) {
            g_Archives[i]->refCount++;
            return i;
        }
    }
    // When the table is full, unreferenced archives are closed to make room; if that frees nothing
    // the open fails with -1.
    if (g_ArchiveSettings.archiveCount >= kMaxOpenArchives) {
        CloseUnusedArchivesLocked(false);
        if (g_ArchiveSettings.archiveCount >= kMaxOpenArchives) return -1;
    }
    auto slot = std::make_unique<ArchiveSlot>();
    const char* key = g_ArchiveSettings.keyFlag ? g_ArchiveSettings.keyString.c_str() : nullptr;
    // The held lock keeps keyString unchanged while the key pointer is in use by the open.
    const int opened = inMemory ? OpenArchiveFileInMemory(slot->archive, resolved, key, 0)
                                : OpenArchiveFile(slot->archive, resolved, key);
    if (opened != 0) return -1;
    slot->refCount = 1;
    slot->resolvedPath = resolved;
    slot->openedPath = path;
    // When the scan found no empty slot, slots freed by the close above are searched again, lowest
    // first.
    if (empty < 0 || g_Archives[empty]) {
        for (int i = 0; i < kMaxOpenArchives; ++i) {
            if (!g_Archives[i]) {
                empty = i;
                break;
            }
        }
    }
    if (empty < 0) return -1;
    g_Archives[empty] = std::move(slot);
    g_ArchiveSettings.archiveCount++;
    return empty;
}

void ReleaseReferenceLocked(int index) {
    if (index < 0 || index >= kMaxOpenArchives || !g_Archives[index]) return;
    // The count never drops below zero, so an extra release is ignored.
    if (g_Archives[index]->refCount > 0) g_Archives[index]->refCount--;
}

std::string GameFolderUpper() {
    // GetExeFolder is called only while g_GameFolder is empty, before it is read; its return value
    // is not used.
    if (g_GameFolder.empty()) GetExeFolder();
    std::string root = NormalizeSeparators(g_GameFolder);
    // The trailing slash makes the prefix test match whole folder names only; e.g. root /GAME/
    // does not match /GAMES/X.
    if (root.empty() || root.back() != '/') root += '/';
    return AsciiUpper(root);
}

int ResolveArchivePathLocked(const std::string& full, ArchiveResolution& out) {
    out = ArchiveResolution{};
    const std::string upper = AsciiUpper(full);
    // Archives are only looked for strictly inside the game folder: a stray archive above it must
    // not take over the game's reads, and paths outside it are plain files only.
    const std::string root = GameFolderUpper();
    // `<=` also rejects the game folder itself, which has nothing inside it to name.
    if (upper.size() <= root.size() || upper.compare(0, root.size(), root) != 0) return -1;

    int index = -1;
    size_t prefixLength = 0;
    ArchiveSettings& st = g_ArchiveSettings;
    // Last-used shortcut: when the path starts with the cached prefix followed by '/', that
    // archive is reused without trying each folder. The test runs on upper-cased text, so paths
    // differing only in ASCII case still hit.
    const size_t cached = st.cachePrefixLength;
    if (cached > 0 && cached < upper.size() && upper[cached] == '/' &&
        upper.compare(0, cached, st.cachePrefixUpper) == 0) {
        // A cache hit still takes a new reference, like every successful resolution; callers give
        // it back through ReleaseReferenceLocked.
        index = OpenArchiveShared(st.cacheArchivePath, st.cacheIndex, false);
        if (index < 0) return -1;
        prefixLength = cached;
    } else {
        const std::string extension = st.extension.empty() ? "DXA" : st.extension;
        // Every folder below the game folder, outermost first; the file name itself is never tried.
        size_t slash = root.size() - 1;
        while (true) {
            size_t next = full.find('/', slash + 1);
            if (next == std::string::npos) return -1;
            // A double slash ends the search: no archive is tried for an empty folder name.
            if (next == slash + 1) return -1;  // empty component
            const std::string candidate = full.substr(0, next) + "." + extension;
            index = OpenArchiveShared(candidate, -1, false);
            if (index >= 0) {
                prefixLength = next;
                st.cacheIndex = index;
                st.cacheArchivePath = candidate;
                // The cache is refreshed only on a full-search hit, keeping the upper-cased prefix
                // without its trailing '/'.
                st.cachePrefixUpper = upper.substr(0, next);
                st.cachePrefixLength = next;
                break;
            }
            slash = next;
        }
    }
    out.archiveIndex = index;
    // The inner path is what follows the prefix's '/', converted to the archive's code page. When
    // conversion fails, innerPathValid is false but the archive reference is still held, so
    // callers must release it.
    out.innerPathValid =
        Utf8ToArchiveText(full.substr(prefixLength + 1), g_Archives[index]->archive.CodePage(), out.innerPath);
    return index;
}

ArchiveFileSlot* FileSlot(intptr_t stream) {
    // Values whose upper bits are not exactly the tag give nullptr, as do slot numbers beyond the
    // table.
    if ((stream & ~kArchiveStreamSlotMask) != kArchiveStreamTag) return nullptr;
    const intptr_t slot = stream & kArchiveStreamSlotMask;
    if (slot >= static_cast<intptr_t>(g_Files.size())) return nullptr;
    return g_Files[static_cast<size_t>(slot)].get();
}

void InitArchiveLayer() {
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    // Later calls return at once until TermFileLayer clears the flag.
    if (g_ArchiveLayerInitialised) return;
    EnsureTablesLocked();
    CloseUnusedArchivesLocked(false);
    g_ArchiveLayerInitialised = true;
}

// ---- Archive set ----------------------------------------------------------------------------------

bool OpenEntryThroughResolution(const char* path, ArchiveFileSlot& slot, int background) {
    ArchiveResolution r;
    // A path outside every archive fails here without holding a reference; after resolution the
    // reference is either kept by the slot or given back below.
    if (ResolveArchivePathLocked(MakeFullPath(path), r) < 0) return false;
    if (r.innerPathValid &&
        OpenEntryStream(slot.entry, g_Archives[r.archiveIndex]->archive, r.innerPath, background) == 0) {
        slot.kind = 1;
        slot.archiveIndex = r.archiveIndex;
        return true;
    }
    ReleaseReferenceLocked(r.archiveIndex);
    return false;
}

// accessThread and unused are only passed on to PlainOpen.
intptr_t OpenThroughArchives(const char* path, int accessThread, int unused, int background) {
    InitArchiveLayer();
    if (path == nullptr) return 0;
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    if (g_ArchiveSettings.fileCount >= kMaxOpenArchiveFiles) {
        LogInfo("同時に開けるファイルの数が限界を超えました");
        return 0;
    }
    int index = g_LowestFreeFile;
    while (index < kMaxOpenArchiveFiles && g_Files[index]) ++index;
    if (index >= kMaxOpenArchiveFiles) {
        LogInfo("同時に開けるファイルの数が限界を超えました");
        return 0;
    }
    auto slot = std::make_unique<ArchiveFileSlot>();
    bool opened = false;
    auto openPlain = [&]() {
        intptr_t plain = PlainOpen(path, accessThread, unused, background);
        if (plain == 0) return false;
        slot->kind = 0;
        slot->plain = Plain(plain);
        return true;
    };
    // With priority 0, a file present both in an archive and on disk opens from the archive.
    if (g_ArchiveSettings.priority == 0) {
        opened = OpenEntryThroughResolution(path, *slot, background) || openPlain();
    } else {
        opened = openPlain() || OpenEntryThroughResolution(path, *slot, background);
    }
    if (!opened) return 0;
    g_Files[index] = std::move(slot);
    // Every slot up to index is now taken, which keeps g_LowestFreeFile's rule.
    g_LowestFreeFile = index + 1;
    g_ArchiveSettings.fileCount++;
    return static_cast<intptr_t>(index) | kArchiveStreamTag;
}

int CloseThroughArchives(intptr_t stream) {
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    ArchiveFileSlot* slot = FileSlot(stream);
    if (slot == nullptr) return -1;
    if (slot->kind == 0) {
        // A plain file's PlainFileStream is freed; an archive entry gives back the archive
        // reference it took when resolved.
        PlainClose(reinterpret_cast<intptr_t>(slot->plain));
    } else {
        ReleaseReferenceLocked(slot->archiveIndex);
        CloseEntryStream(slot->entry);
    }
    const int index = static_cast<int>(stream & kArchiveStreamSlotMask);
    g_Files[static_cast<size_t>(index)].reset();
    g_LowestFreeFile = std::min(g_LowestFreeFile, index);
    g_ArchiveSettings.fileCount--;
    return 0;
}

intptr_t PlainOf(ArchiveFileSlot* s) { return reinterpret_cast<intptr_t>(s->plain); }

int64_t ArchiveTell(intptr_t stream) {
    ArchiveFileSlot* s = FileSlot(stream);
    if (s == nullptr) return -1;
    // Archive entries keep their own position in entry.position.
    return s->kind == 0 ? PlainTell(PlainOf(s)) : static_cast<int64_t>(s->entry.position);
}

int ArchiveSeek(intptr_t stream, int64_t offset, int origin) {
    ArchiveFileSlot* s = FileSlot(stream);
    if (s == nullptr) return -1;
    return s->kind == 0 ? PlainSeek(PlainOf(s), offset, origin) : SeekEntryStream(s->entry, offset, origin);
}

int64_t ArchiveRead(void* buffer, int64_t elementSize, int64_t count, intptr_t stream) {
    ArchiveFileSlot* s = FileSlot(stream);
    if (s == nullptr) return -1;
    if (s->kind == 0) return PlainRead(buffer, elementSize, count, PlainOf(s));
    // A zero or negative size reads nothing from an archive entry; plain files go through
    // PlainRead's own checks.
    if (elementSize <= 0 || count <= 0) return 0;
    int64_t bytes;
    // On overflow the byte count saturates to the largest multiple of elementSize that fits in
    // int64_t.
    if (__builtin_mul_overflow(elementSize, count, &bytes)) bytes = INT64_MAX / elementSize * elementSize;
    return ReadEntryStream(s->entry, buffer, bytes) / elementSize;
}

int ArchiveEof(intptr_t stream) {
    ArchiveFileSlot* s = FileSlot(stream);
    if (s == nullptr) return -1;
    return s->kind == 0 ? PlainEof(PlainOf(s)) : (s->entry.eof ? -1 : 0);
}

int ArchiveIdle(intptr_t stream) {
    ArchiveFileSlot* s = FileSlot(stream);
    if (s == nullptr) return -1;
    return s->kind == 0 ? PlainIdle(PlainOf(s)) : PollEntryStream(s->entry);
}

int ArchiveIsArchive(intptr_t stream) {
    ArchiveFileSlot* s = FileSlot(stream);
    // Returns the slot kind itself: 1 for an archive entry, 0 for a plain file, -1 for a value
    // that is not an archive-set stream.
    return s == nullptr ? -1 : s->kind;
}

intptr_t ArchiveFindFirst(const char* pattern, DataFileInfo* out) {
    InitArchiveLayer();
    if (pattern == nullptr) return -1;
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    auto handle = std::make_unique<ArchiveSearchHandle>();
    ArchiveResolution r;
    // When no archive covers the folder, the platform search runs on the pattern as given, not on
    // its full path.
    if (ResolveArchivePathLocked(MakeFullPath(pattern), r) < 0) {
        handle->kind = 0;
        handle->plainSearch = DxPlatformFindFirst(pattern, out);
        if (handle->plainSearch == -1) return -1;
        return reinterpret_cast<intptr_t>(handle.release());
    }
    // An archive covers this folder: it alone answers, whatever the priority.
    handle->kind = 1;
    handle->archiveIndex = r.archiveIndex;
    // A failed conversion or an empty archive search gives back the reference and returns -1; a
    // live search keeps it until ArchiveFindClose.
    handle->archiveSearch =
        r.innerPathValid ? FindFirstInArchive(g_Archives[r.archiveIndex]->archive, r.innerPath, out) : nullptr;
    if (handle->archiveSearch == nullptr) {
        ReleaseReferenceLocked(r.archiveIndex);
        return -1;
    }
    return reinterpret_cast<intptr_t>(handle.release());
}

int ArchiveFindNext(intptr_t search, DataFileInfo* out) {
    // Search values are ArchiveSearchHandle addresses from ArchiveFindFirst; only 0 and -1 are
    // screened out.
    if (search == 0 || search == -1) return -1;
    auto* h = reinterpret_cast<ArchiveSearchHandle*>(search);
    return h->kind == 0 ? DxPlatformFindNext(h->plainSearch, out) : FindNextInArchive(h->archiveSearch, out);
}

int ArchiveFindClose(intptr_t search) {
    if (search == 0 || search == -1) return 0;
    auto* h = reinterpret_cast<ArchiveSearchHandle*>(search);
    if (h->kind == 0) {
        DxPlatformFindClose(h->plainSearch);
    } else {
        // The lock is taken only here because only the archive branch touches archive reference
        // counts.
        std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
        EndArchiveFind(h->archiveSearch);
        ReleaseReferenceLocked(h->archiveIndex);
    }
    delete h;
    return 0;
}

// Unlike the plain set, directory changes go through DxSetCurrentDirectory, and searches through
// the archive-aware functions.
const StreamFunctions kArchiveSet = {
    OpenThroughArchives, CloseThroughArchives,  ArchiveTell, ArchiveSeek,  ArchiveRead, ArchiveEof,
    ArchiveIdle,         ArchiveIsArchive,      DxSetCurrentDirectory,     DxGetCurrentDirectory,
    DxPlatformGetCurrentDirectory,              ArchiveFindFirst,          ArchiveFindNext, ArchiveFindClose,
};

// Compares byte for byte, function pointers included, so a caller's copy of a built-in set maps
// back to the built-in constant instead of being stored again.
bool SameSet(const StreamFunctions& a, const StreamFunctions& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- "File" handles -------------------------------------------------------------------------------

void ReleaseFileHandle(void* record) {
    auto* r = static_cast<FileHandleRecord*>(record);
    // The stream is closed through the set that opened it and then zeroed, so a second release
    // closes nothing.
    if (r->set && r->stream) r->set->close(r->stream);
    r->stream = 0;
}

void DumpFileHandle(int handle, const void* record) {
    const auto* r = static_cast<const FileHandleRecord*>(record);
    if (r->set == nullptr || r->stream == 0) return;
    const int64_t position = r->set->tell(r->stream);
    // Size is found by seeking to the end and reading the position; the old position is restored
    // afterwards, leaving the stream where it was.
    r->set->seek(r->stream, 0, 2);
    const int64_t size = r->set->tell(r->stream);
    r->set->seek(r->stream, position, 0);
    LogInfo("Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld", static_cast<unsigned>(handle),
            static_cast<long long>(size), static_cast<long long>(position));
}

}  // namespace

namespace {

void InitFileAccess() {
    if (g_FileAccessInitialised) return;
    // The flag is set only on success, so a failed registration is tried again on the next call.
    const int kind = DxRegisterFileHandleKind(sizeof(FileHandleRecord), ReleaseFileHandle, DumpFileHandle);
    LogInfo("%s", kind >= 0 ? "ファイルアクセス処理の初期化...成功" : "ファイルアクセス処理の初期化...失敗");
    g_FileAccessInitialised = kind >= 0;
}

FileHandleRecord* HandleRecord(int handle) {
    // A handle of another kind, an unfilled record or one whose stream was released (stream 0)
    // gives nullptr.
    if (DxFileHandleKind() < 0) return nullptr;
    auto* r = static_cast<FileHandleRecord*>(DxGetHandleRecord(handle, DxFileHandleKind()));
    return r && r->set && r->stream ? r : nullptr;
}

// Up to 16-bit units, as the extension's limit is counted.
size_t Utf16Units(const std::string& utf8) {
    size_t units = 0;
    // Characters above U+FFFF count two units, as in UTF-16; e.g. "dxa" counts 3.
    for (wchar_t c : Utf8BytesToWide(utf8)) units += static_cast<uint32_t>(c) >= 0x10000 ? 2 : 1;
    return units;
}

}  // namespace

// ---- Public operations ------------------------------------------------------------------------------

void InitFileLayer() {
    InitFileAccess();
    InitArchiveLayer();
    DxSetFileReader(ReadWholeDataFile);
}

void TermFileLayer() {
    // Handles go first so their streams close through their own sets; slots still left in g_Files
    // are then cleared.
    DxReleaseAllFileHandles();
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    for (size_t i = 0; i < g_Files.size(); ++i) {
        if (!g_Files[i]) continue;
        // Entry slots are just dropped, since every archive is closed below whatever its count.
        if (g_Files[i]->kind == 0) PlainClose(reinterpret_cast<intptr_t>(g_Files[i]->plain));
        g_Files[i].reset();
    }
    g_ArchiveSettings.fileCount = 0;
    g_LowestFreeFile = 0;
    CloseUnusedArchivesLocked(true);
    // Only the archive layer is reset; g_FileAccessInitialised stays set, so the handle kind is
    // not registered again.
    g_ArchiveLayerInitialised = false;
}

void SetStreamFunctions(const StreamFunctions* table) {
    if (table == nullptr) {
        // null installs the built-in set matching g_PlainOnly.
        g_CurrentSet = g_PlainOnly ? &kPlainSet : &kArchiveSet;
    } else if (SameSet(*table, kPlainSet)) {
        g_CurrentSet = &kPlainSet;
    } else if (SameSet(*table, kArchiveSet)) {
        g_CurrentSet = &kArchiveSet;
    } else {
        // Each call stores a fresh copy, even of a custom set installed before; copies are never
        // freed, so streams and searches they made keep working.
        g_CustomSets.push_back(*table);
        g_CurrentSet = &g_CustomSets.back();
    }
}

const StreamFunctions& CurrentStreamFunctions() {
    // The first use installs the default set.
    if (g_CurrentSet == nullptr) SetStreamFunctions(nullptr);
    return *g_CurrentSet;
}

const StreamFunctions& PlainFileStreamFunctions() { return kPlainSet; }
const StreamFunctions& ArchiveStreamFunctions() { return kArchiveSet; }

int SetUseArchives(int on) {
    InitFileLayer();
    // 0 means plain files only; any nonzero value enables archives.
    const bool plainOnly = on == 0;
    if (plainOnly != g_PlainOnly) {
        g_PlainOnly = plainOnly;
        const StreamFunctions* current = &CurrentStreamFunctions();
        // Only a built-in set is swapped when the mode changes; an installed custom set stays
        // current.
        if (current == &kPlainSet || current == &kArchiveSet) SetStreamFunctions(nullptr);
    }
    return 0;
}

int SetArchiveExtension(const char* extension) {
    InitFileLayer();
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    std::string text = extension ? extension : "";
    const size_t units = Utf16Units(text);
    // An empty or too-long extension restores the default "DXA" instead of failing; the call
    // returns 0 either way.
    if (units >= 1 && units <= kMaxExtensionUnits) {
        g_ArchiveSettings.extension = text;
        g_ArchiveSettings.extensionLength = static_cast<int>(units);
    } else {
        g_ArchiveSettings.extension.clear();
        g_ArchiveSettings.extensionLength = 0;
    }
    return 0;
}

int SetArchiveKeyString(const char* keyText) {
    InitFileLayer();
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    if (keyText == nullptr) {
        g_ArchiveSettings.keyFlag = 0;
        g_ArchiveSettings.keyString.clear();
    } else {
        g_ArchiveSettings.keyFlag = 1;
        // Keeps at most the first 63 bytes; a null keyText clears the key, so archives then open
        // with a null key.
        g_ArchiveSettings.keyString.assign(keyText, strnlen(keyText, kMaxKeyBytes));
    }
    return 0;
}

int SetArchivePriority(int plainFirst) {
    InitFileLayer();
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    // Any nonzero value means plain files first.
    g_ArchiveSettings.priority = plainFirst;
    return 0;
}

int OpenDataFile(const char* path, int background) {
    InitFileLayer();
    if (path == nullptr || !g_FileAccessInitialised) return 0;
    const int handle = DxAllocHandle(DxFileHandleKind());
    // A handle of 0 or below means the handle table gave none.
    if (handle <= 0) {
        LogInfo("同時に開けるファイルの数が限界を超えました");
        return 0;
    }
    const StreamFunctions& set = CurrentStreamFunctions();
    const intptr_t stream = set.open(path, 0, 1, background);
    if (stream == 0) {
        // The allocated handle is freed when the stream cannot be opened, so a failed open leaves
        // no handle behind.
        DxCloseFile(handle);
        return 0;
    }
    auto* record = static_cast<FileHandleRecord*>(DxGetHandleRecord(handle, DxFileHandleKind()));
    record->stream = stream;
    // The record keeps the set used here, so the handle stays with it after SetStreamFunctions
    // installs another.
    record->set = &set;
    return handle;
}

int64_t ReadDataFile(void* buffer, int64_t count, int handle) {
    FileHandleRecord* r = HandleRecord(handle);
    if (r == nullptr) return -1;
    // An invalid handle gives -1, a valid one asked for nothing gives 0. Reads use 1-byte
    // elements, so the result is a byte count.
    if (buffer == nullptr || count <= 0) return 0;
    return r->set->read(buffer, 1, count, r->stream);
}

int SeekDataFile(int handle, int64_t offset, int origin) {
    FileHandleRecord* r = HandleRecord(handle);
    return r ? r->set->seek(r->stream, offset, origin) : -1;
}

int64_t TellDataFile(int handle) {
    FileHandleRecord* r = HandleRecord(handle);
    return r ? r->set->tell(r->stream) : -1;
}

int DataFileEof(int handle) {
    FileHandleRecord* r = HandleRecord(handle);
    // -2 keeps an invalid handle apart from the -1 a set returns at end of file.
    return r ? r->set->eof(r->stream) : -2;
}

namespace {

// A path's stream in the current set, opened for a look or a whole read and closed with it; stream
// is 0 when the path is missing or cannot be opened.
struct PathStream {
    // The comma expression runs InitFileLayer before the set is chosen, so the reference binds to
    // the set current after initialisation.
    explicit PathStream(const char* path) : set((InitFileLayer(), CurrentStreamFunctions())) {
        if (path != nullptr) stream = set.open(path, 0, 1, 0);
    }
    ~PathStream() {
        if (stream != 0) set.close(stream);
    }
    PathStream(const PathStream&) = delete;
    PathStream& operator=(const PathStream&) = delete;
    // The sets are the built-in constants or entries in g_CustomSets, which stay alive, so this
    // reference never dangles.
    const StreamFunctions& set;
    intptr_t stream = 0;
};

}  // namespace

int64_t GetDataFileSize(const char* path) {
    const PathStream file(path);
    if (file.stream == 0) return -1;
    // The size is the position after seeking to the end; the stream closes when file leaves scope.
    file.set.seek(file.stream, 0, 2);
    return file.set.tell(file.stream);
}

int DataFileSource(const char* path) {
    const PathStream file(path);
    if (file.stream == 0) return -1;
    // 1 only for an archive entry; -1 when the path cannot be opened in the current set.
    return file.set.isArchiveFile(file.stream) == 1 ? 1 : 0;
}

namespace {

// One open stream serves the size and the bytes, so the size checked is the file read.
ReadOutcome ReadStreamWithinBound(const StreamFunctions& set, intptr_t stream, std::vector<uint8_t>& out,
                                  uint64_t maxBytes) {
    out.clear();
    // Both seeks must succeed: the size is read at the end and the read then restarts at 0.
    const bool sized = set.seek(stream, 0, 2) == 0;
    const int64_t size = set.tell(stream);
    if (!sized || set.seek(stream, 0, 0) != 0) return ReadOutcome::kFailed;
    return ReadWithinBound(size, maxBytes,
                           [&](void* buffer, size_t count) {
                               return set.read(buffer, 1, static_cast<int64_t>(count), stream);
                           },
                           out);
}

}  // namespace

ReadOutcome ReadWholeDataFile(const char* path, std::vector<uint8_t>& out, uint64_t maxBytes) {
    out.clear();
    const PathStream file(path);
    if (file.stream != 0) return ReadStreamWithinBound(file.set, file.stream, out, maxBytes);
    // In no archive: whatever the folder holds under the name says whether it is there.
    return path == nullptr || *path == '\0' ? ReadOutcome::kMissing : UnopenedReadOutcome(DxPlatformFullPath(path));
}

ReadOutcome ReadOpenDataFile(int handle, std::vector<uint8_t>& out, uint64_t maxBytes) {
    out.clear();
    FileHandleRecord* r = HandleRecord(handle);
    return r != nullptr ? ReadStreamWithinBound(*r->set, r->stream, out, maxBytes) : ReadOutcome::kMissing;
}

intptr_t FindFirstDataFile(const char* pattern, DataFileInfo* out) {
    InitFileLayer();
    const StreamFunctions& set = CurrentStreamFunctions();
    DataFileInfo info;
    const intptr_t search = set.findFirst(pattern, &info);
    // A failed first search allocates nothing; on success the first result is copied to out when
    // out is not null.
    if (search == -1) return -1;
    if (out) *out = info;
    // The returned value is this record's address; EndDataFileSearch closes the inner search
    // through the same set and deletes it.
    auto* handle = new DataFileSearch;
    handle->set = &set;
    handle->search = search;
    return reinterpret_cast<intptr_t>(handle);
}

int FindNextDataFile(intptr_t search, DataFileInfo* out) {
    if (search == 0 || search == -1) return -1;
    auto* h = reinterpret_cast<DataFileSearch*>(search);
    return h->set->findNext(h->search, out);
}

int EndDataFileSearch(intptr_t search) {
    if (search == 0 || search == -1) return 0;
    auto* h = reinterpret_cast<DataFileSearch*>(search);
    h->set->findClose(h->search);
    delete h;
    return 0;
}

int PreloadArchive(const char* archivePath, int) {
    InitFileLayer();
    if (archivePath == nullptr) return -1;
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    // Loaded into memory; if the same resolved path is already open, that slot is shared and not
    // loaded again.
    const int index = OpenArchiveShared(MakeFullPath(archivePath), -1, true);
    if (index < 0) return -1;
    // The reference OpenArchiveShared took stays as the preload's; preloadRefs records it for
    // ReleasePreloadedArchive.
    g_Archives[index]->preloadRefs++;
    return 0;
}

int ReleasePreloadedArchive(const char* archivePath) {
    InitFileLayer();
    if (archivePath == nullptr) return 0;
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    std::string resolved;
    // An unresolvable path returns 0 as well; only the first preloaded slot for the path is
    // released.
    if (!ResolveGamePath(MakeFullPath(archivePath), resolved)) return 0;
    for (auto& slot : g_Archives) {
        // Only a reference a preload took is given back, so an archive that files still read from
        // is never closed under them.
        if (slot && slot->resolvedPath == resolved && slot->preloadRefs > 0) {
            slot->preloadRefs--;
            if (slot->refCount > 0) slot->refCount--;
            CloseUnusedArchivesLocked(false);
            break;
        }
    }
    return 0;
}

std::string MakeFullPath(const char* path) {
    // Relative paths are taken against the layer's current directory; a null path counts as "".
    return MakeAbsolutePath(DxGetCurrentDirectoryText(), path ? path : "", false);
}

int ResolveArchivePath(const char* path, ArchiveResolution& out) {
    InitArchiveLayer();
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    // A non-negative result holds an archive reference the caller must give back with
    // ReleaseArchiveReference.
    return ResolveArchivePathLocked(MakeFullPath(path), out);
}

void ReleaseArchiveReference(int archiveIndex) {
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    ReleaseReferenceLocked(archiveIndex);
}

int CountOpenArchives() {
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    return g_ArchiveSettings.archiveCount;
}

int CountOpenArchiveFiles() {
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    return g_ArchiveSettings.fileCount;
}

void CloseUnusedArchives(bool all) {
    std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
    CloseUnusedArchivesLocked(all);
}

void ResetFileLayerForTest() {
    TermFileLayer();
    {
        std::lock_guard<std::mutex> guard(g_ArchiveLayerLock);
        // Settings are reset after TermFileLayer, so the next test sees the default extension, key
        // and priority and an empty cache.
        g_ArchiveSettings = ArchiveSettings{};
    }
    g_PlainOnly = false;
    SetStreamFunctions(nullptr);
    DxResetCurrentDirectoryForTest();
}
