/*
 * Defines the header layout of each kind of data file and carries out the header steps around
 * every reader. BeginDataFileBody takes the keys, check byte and encoding flag from g_ReadBuffer,
 * classifies the form, descrambles the body in place and skips the newer form's extra block,
 * leaving the cursor at the body. After the reader has parsed, VerifyDataFileBody runs
 * ScrambleDataBuffer in check mode over exactly the bytes it consumed. A failed check goes to
 * HandleDamagedDataFile, which renames the file, reports it and ends the program.
 */
#include "data/files/data_file_header.h"

#include <algorithm>
#include <cstdlib>

#include "data/archive/file_layer.h"
#include "data/data_format_settings.h"
#include "data/files/data_read_cursor.h"
#include "localisation/localize.h"
#include "os/crt_random.h"
#include "os/format.h"
#include "os/game_folder.h"
#include "os/game_path.h"
#include "services/error_report.h"

const DataFileLayout kGameDatLayout = {10, {0, 8, 6}, -1, 9, 'M', false};
const DataFileLayout kDatabaseLayout = {10, {0, 3, 9}, 2, 6, 'M', false};
const DataFileLayout kCommonEventLayout = {10, {0, 3, 9}, 2, 6, 'C', false};
const DataFileLayout kTileSetLayout = {10, {0, 3, 9}, 2, 6, 'M', false};
const DataFileLayout kMapFileLayout = {20, {0, 3, 9}, 2, 16, 'M', true};

namespace {

constexpr int kMaxBrokenRenameTries = 16;

// Maps and tilesets are opened by the full path, databases and common events by the relative one.
std::string ReportedDataFileName(const std::string& path) {
    // A full path under the game folder loses that prefix, so both path forms are reported alike:
    // folder "G/" and path "G/Data/x.dat" give "Data/x.dat".
    if (!g_GameFolder.empty() && path.starts_with(g_GameFolder)) return path.substr(g_GameFolder.size());
    return path;
}

uint8_t Sum(const uint8_t* buffer, int64_t start, int64_t end) {
    // Summed in an unsigned and cut to 8 bits, so the result wraps modulo 256: bytes 200 and 100
    // give 44.
    unsigned sum = 0;
    for (int64_t i = start; i < end; ++i) sum += buffer[i];
    return static_cast<uint8_t>(sum);
}

bool ReadNewerFormBlock(DataFileHeaderInfo& info) {
    // The five leading bytes are skipped unread; the count is then checked against the bytes left,
    // so the seek below stays inside the buffer.
    for (int i = 0; i < 5; ++i) ReadCursorByte();
    const int n = ReadCursorCount(1);
    if (n < 0) {
        // ReadCursorCount returns -1 for a count that does not fit without setting the flag, so it
        // is set here for callers to see the damage.
        g_ReadOverrun = true;
        return false;
    }
    info.extraSize = n;
    // Taken before the seek; n > 0 together with the count check ensures a byte exists at the
    // offset.
    if (n > 0) info.extraFirstByte = g_ReadBuffer[static_cast<size_t>(g_ReadOffset)];
    return SeekReadCursor(g_ReadOffset + static_cast<int64_t>(n));
}

}  // namespace

DataFileForm ClassifyDataFileHeader(const uint8_t* h, size_t size, const DataFileLayout& layout) {
    if (layout.mapForm) {
        // Map headers are only plain or scrambled; with the letters at bytes 10..14, a buffer
        // under 15 bytes counts as scrambled.
        bool plain = size >= 15 && h[10] == 'Y' && h[11] == 'O' && h[12] == 'R' && h[13] == 'B' && h[14] == 'M';
        return plain ? DataFileForm::kPlain : DataFileForm::kOlder;
    }
    // Bytes up to 8 are tested below, hence at least 9 bytes.
    if (size < 9) return DataFileForm::kOlder;
    if (h[1] == 'Y' && h[4] == 'O' && h[5] == 'R' && h[7] == 'B' && h[8] == static_cast<uint8_t>(layout.kindLetter)) {
        return DataFileForm::kPlain;
    }
    if (h[1] == 'P' && h[5] == 'T' && h[7] == 'K') return DataFileForm::kNewer;
    return DataFileForm::kOlder;
}

void ScrambleDataBuffer(uint8_t* buffer, size_t bufferSize, int64_t start, int64_t end, int keyCount,
                        const uint8_t* keys, int mode, uint8_t* check, const std::string& path) {
    if (buffer == nullptr) return;
    // At most three passes; with null keys there are none, so check mode only compares and writer
    // mode only sums.
    keyCount = std::clamp(keyCount, 0, 3);
    if (keys == nullptr) keyCount = 0;
    // Returns before any sum, so when all given keys are 0 no mode sums, XORs or compares.
    if (keyCount >= 1 && std::all_of(keys, keys + keyCount, [](uint8_t k) { return k == 0; })) return;
    const int64_t size = static_cast<int64_t>(bufferSize);
    start = std::clamp<int64_t>(start, 0, size);
    // end is clamped to at least start, so an inverted range becomes empty and its sum is 0.
    end = std::clamp<int64_t>(end, start, size);

    // Writers sum the plain bytes before they are scrambled.
    if (mode < 0 && check != nullptr) *check = Sum(buffer, start, end);
    const DataFormatSettings& settings = GetDataFormatSettings();
    for (int pass = 0; pass < keyCount; ++pass) {
        // Each pass reseeds from its own key, so a pass does not depend on the generator state
        // left by the one before; its stride is at least 1.
        CrtSrand(settings.Seed(keys[pass]));
        const int64_t stride = std::max(1, settings.scrambleStrides[pass]);
        for (int64_t i = start; i < end; i += stride) buffer[i] ^= settings.XorByte(CrtRand());
    }
    // Summed after any passes; readers call with no keys, so this compares the already descrambled
    // body.
    if (mode > 0 && check != nullptr && Sum(buffer, start, end) != *check) HandleDamagedDataFile(path);
}

bool BeginDataFileBody(const DataFileLayout& layout, const std::string& path, DataFileHeaderInfo& info) {
    info = DataFileHeaderInfo{};
    const size_t size = g_ReadBuffer.size();
    // A short file sets the overrun flag so the caller takes its damaged-file path.
    if (size < static_cast<size_t>(layout.headerSize)) {
        g_ReadOverrun = true;
        return false;
    }
    const uint8_t* h = g_ReadBuffer.data();
    // Every layout's key, check and flag positions lie inside its headerSize, which the size test
    // above guarantees.
    for (int i = 0; i < 3; ++i) info.keys[i] = h[layout.keyPositions[i]];
    info.check = layout.checkPosition >= 0 ? h[layout.checkPosition] : 0;
    info.utf8 = h[layout.utf8Position] == 'U';
    info.form = ClassifyDataFileHeader(h, size, layout);
    // Set before any body string is read, as ReadCursorString converts by it.
    g_ReadTextIsUtf8 = info.utf8 ? 1 : 0;
    g_ReadOffset = layout.headerSize;
    if (info.form != DataFileForm::kPlain) {
        // Descrambles from the body start to the end of the buffer, not only the part later
        // parsed; mode 0 neither sums nor checks.
        ScrambleDataBuffer(g_ReadBuffer.data(), size, layout.headerSize, static_cast<int64_t>(size), 3, info.keys, 0,
                           nullptr, path);
    }
    // The extra block is read after descrambling, as it lies in the scrambled region.
    if (info.form == DataFileForm::kNewer) return ReadNewerFormBlock(info);
    return true;
}

void VerifyDataFileBody(const DataFileLayout& layout, const DataFileHeaderInfo& info, const std::string& path) {
    // Plain files (no keys) and layouts without a check byte are not checked; the sum covers only
    // the body bytes the reader consumed, up to g_ReadOffset.
    if (!info.AnyKey() || layout.checkPosition < 0) return;
    uint8_t check = info.check;
    // keyCount 0 means no passes: mode 1 only compares; a copy is passed because the function
    // takes a writable pointer.
    ScrambleDataBuffer(g_ReadBuffer.data(), g_ReadBuffer.size(), layout.headerSize, g_ReadOffset, 0, nullptr, 1, &check,
                       path);
}

bool MoveDamagedFile(const std::string& path, const std::string& suffix) {
    // An archive entry has no file of its own to move.
    if (DataFileSource(path.c_str()) != 0) return false;
    const std::string full = MakeFullPath(path.c_str());
    std::string target = full + suffix;
    // With "a.dat.broken" taken, tries "a.dat.brokenx", then "a.dat.brokenxx", up to 16 names;
    // false asks the rename not to replace.
    for (int attempt = 0; attempt < kMaxBrokenRenameTries; ++attempt) {
        if (RenameGamePath(full, target, false)) return true;
        target += "x";
    }
    return false;
}

void HandleDamagedDataFile(const std::string& path) {
    // The rename result is ignored: the report and exit happen whether or not the file moved.
    MoveDamagedFile(path, ".broken");
    ReportDamagedGameFile(
        FormatString(LocalizeText("ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"),
                     ReportedDataFileName(path).c_str()));
    ExitAfterFatalError();
}
