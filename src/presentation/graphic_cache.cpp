#include "presentation/graphic_cache.h"

#include <cstdint>

#include "data/archive/file_layer.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "presentation/picture_table.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/startup_state.h"

void ReleaseGraphicCache() {
    for (const auto& cells : g_GraphicCache.handles) {
        for (int handle : cells) DxDeleteHandle(handle);
    }
    g_GraphicCache = GraphicCache{};
}

void ReLoadGraphic(int mode) {
    // Not yet built: nothing is ever cached yet, so there is nothing to re-create.
    (void)mode;
}

bool LoadGraphic(const std::string& name, int a, int b, int inCellSizes) {
    (void)name;
    (void)a;
    (void)b;
    (void)inCellSizes;
    return false;
}

int LoadDividedGraphic(int columns, int rows, std::vector<int>* cells, int quiet, const std::string& name) {
    (void)cells;
    if (name.empty()) return -1;
    const std::string path = g_DataFolderPath + name;
    // The file layer refuses names that leave the game folder, so they read as missing files.
    const int file = OpenDataFile(path.c_str(), 0);
    if (file == 0) {
        if (!quiet) {
            ReportError(FormatString(LocalizeText("■ファイル %s (分割 %d,%d)が見つかりません\n"), path.c_str(),
                                     columns, rows),
                        LocalizeText("ファイル読み込みエラー"), "");
        }
        return -1;
    }
    std::vector<uint8_t> bytes;
    const int64_t size = GetDataFileSize(path.c_str());
    if (size > 0 && size < (int64_t{1} << 30)) {
        bytes.resize(static_cast<size_t>(size));
        if (ReadDataFile(bytes.data(), size, file) != size) bytes.clear();
    }
    DxCloseFile(file);
    const int image = bytes.empty() ? -1 : DxCreateImageFromMemory(bytes.data(), static_cast<int>(bytes.size()));
    if (image == -1) {
        ReportError(FormatString(LocalizeText("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"), name.c_str()), "",
                    BuildProcessingPointText());
    }
    return image;
}

std::string GetPictureSourceText(int n) {
    const int i = g_PictureTable.FindFirstAtLeast(n);
    if (i < 0 || i >= g_PictureTable.Count()) return "<<NotFound>>";
    const Game_Picture& picture = g_PictureTable.At(i);
    if (picture.number != n) return "<<NotFound>>";
    return picture.isText ? picture.text : picture.imageFile;
}
