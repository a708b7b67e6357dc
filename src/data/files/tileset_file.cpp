#include <string>
#include <vector>

#include "data/files/data_file_header.h"
#include "data/files/data_read_cursor.h"
#include "data/files/tileset.h"
#include "localisation/localize.h"
#include "os/message_box.h"
#include "services/startup_state.h"

namespace {

constexpr int kFirstVersionByte = 0xCF;  // version 1; 0xD0 to 0xD2 are versions 2 to 4
constexpr int kEndByte = 0xCF;
// Smallest stored tileset: name and 8 chip files (their lengths), the separator and two counts.
constexpr int64_t kMinTileSetBytes = 4 + 8 * 4 + 1 + 4 + 4;

bool ReportBadTileSetFile() {
    ShowMessageBox(LocalizeText("ファイル読み込みエラー"), LocalizeText("タイルセットデータの読み込みに失敗しました"),
                   kMbOkCancel);
    FreeReadBuffer();
    return false;
}

}  // namespace

bool LoadTileSetFile(TileSetList& list) {
    const std::string path = g_DataFolderPath + "BasicData/TileSetData.dat";
    if (LoadReadBuffer(path.c_str()) != ReadOutcome::kRead) return false;
    DataFileHeaderInfo header;
    if (!BeginDataFileBody(kTileSetLayout, path, header)) return ReportBadTileSetFile();

    const int versionByte = ReadCursorByte();
    if (g_ReadOverrun) return ReportBadTileSetFile();
    if (versionByte < kFirstVersionByte || versionByte > kFirstVersionByte + 3) {
        FreeReadBuffer();
        return false;
    }
    g_TileSetDataVersion = versionByte - kFirstVersionByte + 1;

    const int32_t count = ReadCursorCount(kMinTileSetBytes);
    if (count < 0) return ReportBadTileSetFile();
    // Damaged data leaves the list as it was; a wrong end byte after whole tilesets keeps them.
    std::vector<TileSet> read(static_cast<size_t>(count));
    for (TileSet& tileSet : read) {
        if (!tileSet.Read()) return ReportBadTileSetFile();
    }
    list.Items() = std::move(read);

    if (ReadCursorByte() != kEndByte || g_ReadOverrun) return ReportBadTileSetFile();
    VerifyDataFileBody(kTileSetLayout, header, path);
    FreeReadBuffer();
    return true;
}
