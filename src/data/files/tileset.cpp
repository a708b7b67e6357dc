#include "data/files/tileset.h"

#include <cstdint>

#include "data/files/basic_data.h"
#include "data/files/data_read_cursor.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/message_box.h"
#include "services/error_report.h"
#include "services/processing_point.h"

// Constant-initialised (constinit), so set before any constructor runs: it stays beside its users
// rather than in the ordered list of app/globals.cpp.
constinit int g_TileSetDataVersion = 0;

TileSet::TileSet() : terrainTags(32), chipAttributes(32, 0) {
    for (size_t i = 0; i < terrainTags.size(); ++i) terrainTags[i] = static_cast<uint8_t>(i);
}

const std::string& TileSet::ChipFile(int index) const {
    static const std::string kNotStored;
    if (index < 0 || static_cast<size_t>(index) >= chipFiles.size()) return kNotStored;
    return chipFiles[static_cast<size_t>(index)];
}

namespace {

// Older files have 8 autotiles (versions 1 and 2) or 16 (version 3); the runtime's layout has 32.
// Chips of the old layout may be fewer than the index we insert at, so the arrays are padded first.
template <class T>
void InsertZerosAt(std::vector<T>& values, size_t index, size_t count) {
    if (values.size() < index) values.resize(index, 0);
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(index), count, 0);
}

}  // namespace

bool TileSet::Read() {
    const int version = g_TileSetDataVersion;
    name = ReadCursorString();
    chipFiles.resize(version >= 4 ? 32 : version == 3 ? 16 : 8);
    for (std::string& file : chipFiles) file = ReadCursorString();
    const int separator = ReadCursorByte();
    if (g_ReadOverrun) return false;
    if (separator != 0xFF) {
        ShowMessageBox("", LocalizeText("タイルセットのロードに失敗しました、ファイル破損の可能性があります"), kMbOk);
    }

    const int32_t tagCount = ReadCursorCount(1);
    if (tagCount < 0) return false;
    terrainTags.resize(static_cast<size_t>(tagCount));
    for (uint8_t& tag : terrainTags) tag = static_cast<uint8_t>(ReadCursorByte());

    const int32_t attributeCount = ReadCursorCount(version == 1 ? 1 : 4);
    if (attributeCount < 0) return false;
    chipAttributes.resize(static_cast<size_t>(attributeCount));
    for (int32_t& attribute : chipAttributes) attribute = version == 1 ? ReadCursorByte() : ReadCursorInt();
    if (g_ReadOverrun) return false;

    if (version == 1 || version == 2) {
        InsertZerosAt(terrainTags, 8, 8);
        InsertZerosAt(chipAttributes, 8, 8);
        for (int32_t& attribute : chipAttributes) {
            if (attribute & (0x10 | 0x100)) attribute |= 0x200;
        }
    }
    if (version >= 1 && version <= 3) {
        InsertZerosAt(terrainTags, 16, 16);
        InsertZerosAt(chipAttributes, 16, 16);
    }
    return true;
}

int ConvertTileChipNumber(int n) {
    if (n >= 0 && n <= 7) return n;
    if (n >= -34 && n <= -11) return -n - 3;
    if (n >= 8 && static_cast<int64_t>(n) + 24 <= INT32_MAX) return n + 24;
    ReportError(LocalizeText("チップ番号変換に失敗しました、開発者に連絡してください"),
                FormatString(LocalizeText("変換しようとしたチップ番号 [%d]"), n), BuildProcessingPointText());
    return 0;
}

int ConvertChipNumber(int n, int direction) {
    // Games saved as UTF-8 from version 230 on keep chip indexes in their variables already.
    if (GameDataVersion() >= 230 && g_BasicData.IsUtf8() > 0) return n;
    // Wraps rather than overflows for numbers no game stores.
    if (direction == 1) return n >= 16 ? static_cast<int>(static_cast<int64_t>(n) + 16) : n;
    if (direction == -1) {
        if (n >= 16 && n <= 31) return -1;
        return n >= 32 ? n - 16 : n;
    }
    return n;
}
