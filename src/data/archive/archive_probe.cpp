/*
 * Inspects files before the archive layer exists: it checks a file's head for the version-8
 * archive signature and decodes a key-list file into a key text and an extension. Decoding copies
 * a fixed-size head, seeds the C runtime random generator from one byte of it and XORs a
 * configured region with values drawn from that generator. It then checks a marker and reads an
 * extension index, a key-byte count and key bytes spaced at an even stride. FindArchiveKeyFile
 * tries every base name with every extension in one folder and decodes the first file that exists.
 */
#include "data/archive/archive_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "data/archive/game_archive.h"
#include "data/data_format_settings.h"
#include "os/crt_random.h"
#include "os/game_folder.h"
#include "os/game_path.h"
#include "services/startup_state.h"

void ArchiveProbe::Clear() { stream = nullptr; }

void ArchiveProbe::Close() {
    if (stream) std::fclose(stream);
    Clear();
}

bool ReadFileInChunks(void* buffer, std::FILE* stream, int64_t count) {
    if (buffer == nullptr || stream == nullptr || count < 0) return false;
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
        // Each fread asks for at most 2^31 - 1 bytes; a short read at any piece fails the whole
        // call, so true means exactly count bytes arrived.
        const size_t piece = static_cast<size_t>(std::min<int64_t>(count, 0x7FFFFFFF));
        const size_t got = std::fread(out, 1, piece, stream);
        if (got != piece) return false;
        out += got;
        count -= static_cast<int64_t>(got);
    }
    return true;
}

namespace {

std::FILE* OpenForReading(const std::string& path) {
    const int fd = OpenGameFile(path, O_RDONLY);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    // When fdopen fails the descriptor has no owner, so it is closed here; on success fclose later
    // closes both.
    if (f == nullptr) close(fd);
    return f;
}

}  // namespace

bool IsVersion8ArchiveFile(const std::string& path) {
    ArchiveProbe probe;
    probe.Clear();
    probe.stream = OpenForReading(path);
    if (probe.stream == nullptr) return false;
    uint8_t head[kArchiveSignatureSize] = {};
    const bool read = ReadFileInChunks(head, probe.stream, sizeof head);
    probe.Close();
    // The signature is tested only when the whole signature-sized head was read; a shorter file is
    // not an archive.
    return read && HasArchiveSignature(head, sizeof head);
}

bool DecodeArchiveKeyList(const uint8_t* bytes, size_t size, std::string& keyText, std::string& extension) {
    const DataFormatSettings& s = GetDataFormatSettings();
    const size_t used = static_cast<size_t>(s.keyListMinSize);
    if (bytes == nullptr || size < used) return false;
    // Every configured offset must fall inside the copied head, so the buffer indexing below stays
    // within used bytes.
    auto at = [used](int offset) { return offset >= 0 && static_cast<size_t>(offset) < used; };
    if (!at(s.keyListSeedOffset) || !at(s.keyListExtensionOffset) || !at(s.keyListCountOffset) ||
        !at(s.keyListMarkerOffset)) {
        return false;
    }
    // Decoding works on a copy, leaving the caller's bytes unchanged; only the first
    // keyListMinSize bytes are used even when size is larger.
    std::vector<uint8_t> buffer(bytes, bytes + used);
    // The XOR values come from the seeded CRT random sequence, so CrtSrand must come before the
    // CrtRand calls of the loop below.
    CrtSrand(s.Seed(buffer[s.keyListSeedOffset]));
    // Negative region bounds count as 0 and the end is clamped to used, so an odd setting gives a
    // shorter or empty region, never a write past the copy.
    const size_t regionEnd = std::min(used, static_cast<size_t>(std::max(0, s.keyListRegionEnd)));
    for (size_t i = static_cast<size_t>(std::max(0, s.keyListRegionStart)); i < regionEnd; ++i) {
        buffer[i] ^= s.XorByte(CrtRand());
    }
    if (buffer[s.keyListMarkerOffset] != s.keyListMarkerValue) return false;
    const int index = buffer[s.keyListExtensionOffset];
    const int count = buffer[s.keyListCountOffset];
    constexpr int kExtensionCount = sizeof kKeyListExtensions / sizeof kKeyListExtensions[0];
    // Both values come from single bytes, so they are never negative and only the upper limits
    // need checking.
    if (index >= kExtensionCount || count > s.keyListMaxCount) return false;
    std::string key;
    if (count > 0) {
        // Key bytes are spread evenly over keyListKeySpan; e.g. span 40 and count 4 give stride
        // 10, reading keyListKeyStart, +10, +20 and +30, each still checked against used.
        const int stride = s.keyListKeySpan / count;
        for (int i = 0; i < count; ++i) {
            const int64_t position = static_cast<int64_t>(s.keyListKeyStart) + static_cast<int64_t>(i) * stride;
            if (position < 0 || static_cast<size_t>(position) >= used) return false;
            key.push_back(static_cast<char>(buffer[static_cast<size_t>(position)]));
        }
    }
    // The key text is a C text: it ends at a zero byte.
    keyText = key.substr(0, key.find('\0'));
    extension = kKeyListExtensions[index];
    return true;
}

std::string FindArchiveKeyFile(int mode, std::string& extension) {
    // Any mode other than -1 or 0 returns "" before any file is looked at, and extension is left
    // unchanged.
    if (mode != -1 && mode != 0) return {};
    // The program's folder is the game folder: the data folder is the one every reader takes.
    const std::string folder = mode == 0 ? g_DataFolderPath : GetExeFolder();
    for (const char* base : kKeyListBaseNames) {
        for (const char* ext : kKeyListExtensions) {
            const std::string path = folder + base + ext;
            if (!GamePathExists(path)) continue;
            std::FILE* f = OpenForReading(path);
            // A file that exists but cannot be opened or decoded ends the search with "" instead
            // of moving on to later names.
            if (f == nullptr) return {};
            std::vector<uint8_t> bytes(static_cast<size_t>(GetDataFormatSettings().keyListMinSize));
            // A short read leaves got below keyListMinSize, which DecodeArchiveKeyList rejects.
            const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            std::string key, found;
            if (!DecodeArchiveKeyList(bytes.data(), got, key, found)) return {};
            extension = found;
            return key;
        }
    }
    return {};
}
