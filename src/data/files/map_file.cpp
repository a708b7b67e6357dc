#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/files/data_file_header.h"
#include "data/files/data_read_cursor.h"
#include "data/files/map_data.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/game_path.h"
#include "os/message_box.h"
#include "services/startup_state.h"

namespace {

// Smallest stored records, to refuse counts the bytes left cannot hold before looping over them.
constexpr int64_t kMinEventBytes = 1 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 1;
constexpr int64_t kMinPageBytes = 1 + 4 + 4 + 4 + 37 + 10 + (4 + 8) + 4 + 1;

// Reads `count` stored bytes into the front of `bytes`, growing it to `count` when shorter.
bool ReadByteList(std::vector<uint8_t>& bytes) {
    const int32_t count = ReadCursorCount(1);
    if (count < 0) return false;
    if (bytes.size() < static_cast<size_t>(count)) bytes.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(ReadCursorByte());
    return !g_ReadOverrun;
}

int64_t g_MaxCells = MapData::kMaxCells;

bool SizeIsReadable(const MapInfo& info) {
    if (info.width < 0 || info.height < 0 || info.width > MapData::kMaxSide || info.height > MapData::kMaxSide) {
        return false;
    }
    return static_cast<int64_t>(info.width) * info.height <= g_MaxCells;
}

bool ReportMapFormat(const std::string& fileName) {
    MapData::ReportDamaged(fileName);
    FreeReadBuffer();
    return false;
}

void ReportMissingMap(const std::string& fileName, const std::string& path) {
    const std::string text = fileName.empty()
                                 ? std::string(LocalizeText("マップファイル名が設定されていないマップに移動しようとしました。"))
                                 : FormatString(LocalizeText("マップファイル %s がありません"), path.c_str());
    ShowMessageBox(LocalizeText("読み込みエラー"), text, kMbOkCancel);
}

}  // namespace

void MapData::ReportDamaged(const std::string& fileName) {
    ShowMessageBox(LocalizeText("マップ移動エラー"),
                   FormatString(LocalizeText("エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
                                fileName.c_str()),
                   kMbOk);
}

bool MapInfo::Read() {
    name = ReadCursorString();
    tileSetId = ReadCursorInt();
    width = ReadCursorInt();
    height = ReadCursorInt();
    eventCount = ReadCursorInt();
    return !g_ReadOverrun;
}

bool PageConditions::Read() {
    trigger = static_cast<uint8_t>(ReadCursorByte());
    for (uint8_t& flag : flags) flag = static_cast<uint8_t>(ReadCursorByte());
    for (int32_t& code : leftCodes) code = ReadCursorInt();
    for (int32_t& code : rightCodes) code = ReadCursorInt();
    return !g_ReadOverrun;
}

bool EventPage::ReadHead() {
    tileId = ReadCursorInt();
    graphicFile = ReadCursorString();
    direction = static_cast<uint8_t>(ReadCursorByte());
    pattern = static_cast<uint8_t>(ReadCursorByte());
    opacity = static_cast<uint8_t>(ReadCursorByte());
    blendMode = static_cast<uint8_t>(ReadCursorByte());
    return !g_ReadOverrun;
}

bool EventPage::Read() {
    ReadCursorByte();  // marker
    if (!ReadHead() || !conditions.Read() || !route.Read(false) || !ReadCommandList(commands)) return false;
    // Never fewer than the three bytes the characters read.
    if (!ReadByteList(extraBytes)) return false;
    ReadCursorByte();  // end byte
    return !g_ReadOverrun;
}

bool MapEventData::Read() {
    ReadCursorByte();  // marker
    ReadCursorInt();   // not used
    id = ReadCursorInt();
    name = ReadCursorString();
    x = ReadCursorInt();
    y = ReadCursorInt();
    pageCount = ReadCursorCount(kMinPageBytes);
    if (pageCount < 0) return false;
    if (!ReadByteList(extraBytes)) return false;
    // Page 0 is the default page already present; with no stored page it stays.
    for (int32_t i = 0; i < pageCount; ++i) {
        if (i > 0) pages.emplace_back();
        if (!pages[static_cast<size_t>(i)].Read()) return false;
    }
    ReadCursorByte();  // end byte
    return !g_ReadOverrun;
}

void SetMapCellCapForTest(int64_t cap) { g_MaxCells = cap > 0 ? cap : MapData::kMaxCells; }

DataFileLoad MapData::Load(const std::string& fileName) {
    const std::string path = g_DataFolderPath + fileName;
    // The name comes from a database cell that events can write: it must stay inside the game
    // folder. A refused name is a missing file.
    std::string resolved;
    std::vector<uint8_t> bytes;
    const ReadOutcome read = fileName.empty() || !ResolveGamePath(path, resolved)
                                 ? ReadOutcome::kMissing
                                 : ReadWholeDataFile(path.c_str(), bytes, static_cast<uint64_t>(kMaxDataFileBytes));
    if (read == ReadOutcome::kStopped) return DataFileLoad::kStopped;
    if (read != ReadOutcome::kRead) {
        ReportMissingMap(fileName, path);
        return DataFileLoad::kFailed;
    }
    return LoadFromMemory(fileName, std::move(bytes)) ? DataFileLoad::kLoaded : DataFileLoad::kFailed;
}

bool MapData::LoadFromMemory(const std::string& fileName, std::vector<uint8_t> bytes) {
    const std::string path = g_DataFolderPath + fileName;
    SetReadBuffer(std::move(bytes));
    info = MapInfo();
    layers.clear();
    events.clear();
    // Damaged data leaves an empty map whose layers match its size, never a half-read one.
    const auto damaged = [this, &fileName] {
        Clear();
        return ReportMapFormat(fileName);
    };

    DataFileHeaderInfo header;
    if (!BeginDataFileBody(kMapFileLayout, path, header)) return damaged();
    ReadCursorInt();  // not used
    const int format = ReadCursorByte();
    if (g_ReadOverrun || (format != 'e' && format != 'f')) return damaged();

    // The layers are sized from the file before anything else is read, so the sizes must be sane
    // and, when the layers are stored, covered by the bytes that remain.
    if (!info.Read() || !SizeIsReadable(info) || info.eventCount < 0) return damaged();
    ResizeLayers();
    const int64_t cells = static_cast<int64_t>(layers.size());
    // A first value of -1 stands alone for layers that hold no chip; any other value is the first
    // cell, so it is only looked at.
    bool layersStored = true;
    if (ReadCursorRemaining() >= 4) {
        if (ReadCursorInt() == -1) {
            layersStored = false;
        } else {
            g_ReadOffset -= 4;
        }
    }
    if (layersStored) {
        if (!CountFitsBytes(cells, 4, ReadCursorRemaining())) return damaged();
        // Stored layer by layer, x outer and y inner: the order the cells are kept in.
        for (int32_t& cell : layers) cell = ReadCursorInt();
    }

    if (!CountFitsBytes(info.eventCount, kMinEventBytes, ReadCursorRemaining())) return damaged();
    std::vector<MapEventData> read;
    read.reserve(static_cast<size_t>(info.eventCount));
    for (int32_t i = 0; i < info.eventCount; ++i) {
        read.emplace_back();
        if (!read.back().Read()) return damaged();
    }
    // Sorted by id; equal ids keep their file order. Files hold their events in id order already,
    // and the sort takes a buffer of half the events: it runs only for a file that does not.
    const auto byId = [](const MapEventData& a, const MapEventData& b) { return a.id < b.id; };
    if (!std::is_sorted(read.begin(), read.end(), byId)) std::stable_sort(read.begin(), read.end(), byId);
    events = MapEventList(std::move(read));

    ReadCursorByte();  // end byte
    if (g_ReadOverrun) return damaged();
    VerifyDataFileBody(kMapFileLayout, header, path);
    FreeReadBuffer();
    return true;
}
