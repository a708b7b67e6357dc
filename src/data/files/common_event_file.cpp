#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "data/files/common_event.h"
#include "data/files/data_file_header.h"
#include "data/files/data_read_cursor.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/game_path.h"
#include "os/message_box.h"
#include "services/startup_state.h"

namespace {

// Smallest stored record: markers, id, trigger, condition, option bytes, an empty name, a list of
// one command and an empty byte list.
constexpr int64_t kMinRecordBytes = 1 + 4 + 1 + 4 + 4 + 2 + 4 + (4 + 8) + 4 + 1;
constexpr int32_t kCommonFileMagic = 0x030C386C;      // texts in the game's code page
constexpr int32_t kCommonFileMagicUtf8 = 0x030C386D;  // texts UTF-8

void ShowVersionMessage() {
    ShowMessageBox(LocalizeText("読み込み失敗"),
                   LocalizeText("コモンイベントファイルの読み込みに失敗しました。\r\n"
                                "データのバージョンが違う可能性があります、最新ツールでロードしてください。"),
                   kMbOk);
}

// Lists of block B are reset to their default sizes before the record and only grow.
template <class T>
void GrowTo(std::vector<T>& list, int32_t count) {
    if (list.size() < static_cast<size_t>(count)) list.resize(static_cast<size_t>(count));
}

bool ReadBlockB(CommonEventEditorData& data) {
    int32_t count = ReadCursorCount(4);
    if (count < 0) return false;
    GrowTo(data.b1, count);
    for (int32_t i = 0; i < count; ++i) data.b1[static_cast<size_t>(i)] = ReadCursorString();

    count = ReadCursorCount(1);
    if (count < 0) return false;
    GrowTo(data.b2, count);
    for (int32_t i = 0; i < count; ++i) data.b2[static_cast<size_t>(i)] = static_cast<uint8_t>(ReadCursorByte());

    count = ReadCursorCount(4);
    if (count < 0) return false;
    GrowTo(data.b3, count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t texts = ReadCursorCount(4);
        if (texts < 0) return false;
        std::vector<std::string>& entry = data.b3[static_cast<size_t>(i)];
        entry.assign(static_cast<size_t>(texts), std::string());
        for (std::string& text : entry) text = ReadCursorString();
    }

    count = ReadCursorCount(4);
    if (count < 0) return false;
    GrowTo(data.b4, count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t values = ReadCursorCount(4);
        if (values < 0) return false;
        std::vector<int32_t>& entry = data.b4[static_cast<size_t>(i)];
        entry.assign(static_cast<size_t>(values), 0);
        for (int32_t& value : entry) value = ReadCursorInt();
    }

    count = ReadCursorCount(4);
    if (count < 0) return false;
    GrowTo(data.b5, count);
    for (int32_t i = 0; i < count; ++i) data.b5[static_cast<size_t>(i)] = ReadCursorInt();
    return !g_ReadOverrun;
}

enum class Marker { kFail, kEnd, kNext };

// A block marker: 0 (or missing data) fails the record; `end` ends it; `next` goes on with the next
// block; any other value shows the version message, then ends the record, or with
// `otherGoesOn` goes on.
Marker ReadMarker(int end, int next, bool otherGoesOn) {
    const int marker = ReadCursorByte();
    if (g_ReadOverrun || marker == 0) return Marker::kFail;
    if (marker == end) return Marker::kEnd;
    if (marker == next) return Marker::kNext;
    ShowVersionMessage();
    return otherGoesOn ? Marker::kNext : Marker::kEnd;
}

DataFileLoad ReportBrokenCommonEventFile(const std::string& path) {
    ShowMessageBox("Error", FormatString(LocalizeText("コモンイベントファイル \"%s\"が破損しています。"), path.c_str()),
                   kMbOk);
    FreeReadBuffer();
    return DataFileLoad::kFailed;
}

}  // namespace

bool CommonEvent::Read() {
    editorData.ResetBlockB();
    if (ReadCursorByte() == 0 || g_ReadOverrun) return false;
    id = ReadCursorInt();
    trigger = static_cast<uint8_t>(ReadCursorByte());
    conditionCode = ReadCursorInt();
    conditionValue = ReadCursorInt();
    optionBytes[0] = static_cast<uint8_t>(ReadCursorByte());
    optionBytes[1] = static_cast<uint8_t>(ReadCursorByte());
    name = ReadCursorString();
    if (g_ReadOverrun || !ReadCommandList(commands)) return false;

    const int32_t byteCount = ReadCursorCount(1);
    if (byteCount < 0) return false;
    GrowTo(editorData.byteList, byteCount);
    for (int32_t i = 0; i < byteCount; ++i) {
        editorData.byteList[static_cast<size_t>(i)] = static_cast<uint8_t>(ReadCursorByte());
    }
    if (byteCount >= 1) editorData.text = ReadCursorString();
    if (g_ReadOverrun) return false;

    // Marker 1: 0x8F and 0x90 both lead to block B; an unknown marker is read as if it were 0x8F.
    const int marker = ReadCursorByte();
    if (g_ReadOverrun || marker == 0) return false;
    if (marker == 0x8E) return true;
    if (marker != 0x8F && marker != 0x90) ShowVersionMessage();
    if (!ReadBlockB(editorData)) return false;

    Marker next = ReadMarker(0x8F, 0x90, false);
    if (next != Marker::kNext) return next == Marker::kEnd;
    editorData.cValue = ReadCursorInt();
    editorData.cTexts.resize(100);
    for (std::string& text : editorData.cTexts) text = ReadCursorString();
    if (g_ReadOverrun) return false;

    next = ReadMarker(0x90, 0x91, false);
    if (next != Marker::kNext) return next == Marker::kEnd;
    editorData.dText = ReadCursorString();
    if (g_ReadOverrun) return false;

    next = ReadMarker(0x91, 0x92, false);
    if (next != Marker::kNext) return next == Marker::kEnd;
    editorData.eText = ReadCursorString();
    returnSelfIndex = ReadCursorInt();

    // The last marker only closes the record: any stored value, 0 included, still completes it.
    const int last = ReadCursorByte();
    if (g_ReadOverrun) return false;
    if (last != 0x92) ShowVersionMessage();
    return true;
}

DataFileLoad LoadCommonEventFile() {
    const std::string path = DataFolderBelowGame() + "BasicData/CommonEvent.dat";
    const ReadOutcome read = LoadReadBuffer(path.c_str());
    if (read == ReadOutcome::kStopped) return DataFileLoad::kStopped;
    if (read != ReadOutcome::kRead) {
        ShowMessageBox(LocalizeText("読み込みエラー"), LocalizeText("コモンイベントデータの読み込みに失敗しました"), kMbOk);
        return DataFileLoad::kFailed;
    }
    DataFileHeaderInfo header;
    if (!BeginDataFileBody(kCommonEventLayout, path, header)) return ReportBrokenCommonEventFile(path);

    const int version = ReadCursorByte();
    if (g_ReadOverrun) return ReportBrokenCommonEventFile(path);
    if (version != 0x8F && version != 0x90 && version != 0xC9) {
        FreeReadBuffer();
        return DataFileLoad::kFailed;
    }
    const int32_t count = ReadCursorCount(kMinRecordBytes);
    if (count < 0) return ReportBrokenCommonEventFile(path);
    // Events past those the list holds are added as their records arrive.
    g_CommonEvents.Resize(std::min(g_CommonEvents.size(), count));
    for (int32_t i = 0; i < count; ++i) {
        CommonEvent& event = i < g_CommonEvents.size() ? g_CommonEvents[i] : g_CommonEvents.Append();
        if (!event.Read()) return ReportBrokenCommonEventFile(path);
        event.id = i;
    }

    const int end = ReadCursorByte();
    if (g_ReadOverrun) return ReportBrokenCommonEventFile(path);
    if (end != 0x8F && end != 0x90) {
        FreeReadBuffer();
        return DataFileLoad::kFailed;
    }
    VerifyDataFileBody(kCommonEventLayout, header, path);
    FreeReadBuffer();
    return DataFileLoad::kLoaded;
}

DataFileLoad ReloadCommonEvents() {
    // The events command 300 appended go with the re-read: their file names and names must too.
    g_CommonEventNameCache.clear();
    g_CommonEventNameIndex.clear();
    g_CommonEvents.EnsureOne();
    const DataFileLoad read = LoadCommonEventFile();
    RebuildCommonEventNameIndex();
    return read;
}

namespace {

// The ".common" file already in the read buffer.
int ReadCommonFileBuffer(int firstSlot) {
    const int32_t magic = ReadCursorInt();
    if (g_ReadOverrun || (magic != kCommonFileMagic && magic != kCommonFileMagicUtf8)) {
        FreeReadBuffer();
        return -1;
    }
    g_ReadTextIsUtf8 = magic == kCommonFileMagicUtf8 ? 1 : 0;
    const int32_t count = ReadCursorCount(kMinRecordBytes);
    if (count < 0 || count > kMaxCommonFileRecords || count > INT_MAX - firstSlot) {
        FreeReadBuffer();
        return -1;
    }

    // Each record is read in place over the slot it takes, so that blocks a record lacks keep that
    // slot's values. Damage restores the slots it overwrote and drops those it added: the list is
    // then as it was, and only one copy of the records is ever held.
    const int oldSize = g_CommonEvents.size();
    std::vector<CommonEvent> overwritten;
    for (int32_t i = 0; i < count; ++i) {
        const int slot = firstSlot + i;
        if (slot < oldSize) {
            overwritten.push_back(g_CommonEvents[slot]);
        } else {
            // Slots between the list's end and the first slot become default events, as they would
            // once the file is read.
            if (slot > g_CommonEvents.size()) g_CommonEvents.Resize(slot);
            g_CommonEvents.Append();
        }
        if (!g_CommonEvents[slot].Read()) {
            for (size_t k = 0; k < overwritten.size(); ++k) {
                g_CommonEvents[firstSlot + static_cast<int>(k)] = std::move(overwritten[k]);
            }
            g_CommonEvents.Resize(oldSize);
            FreeReadBuffer();
            return -1;
        }
        g_CommonEvents[slot].id = slot;
    }
    FreeReadBuffer();
    return count;
}

}  // namespace

int LoadCommonFile(const std::string& path, int firstSlot) {
    // The name comes from an event: it must stay inside the game folder.
    std::string resolved;
    if (firstSlot < 0 || !ResolveGamePath(path, resolved)) return -1;
    if (LoadReadBuffer(path.c_str()) != ReadOutcome::kRead) return -1;
    return ReadCommonFileBuffer(firstSlot);
}

int LoadCommonFileFromMemory(std::vector<uint8_t> bytes, int firstSlot) {
    if (firstSlot < 0) return -1;
    SetReadBuffer(std::move(bytes));
    return ReadCommonFileBuffer(firstSlot);
}
