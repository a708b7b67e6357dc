/*
 * Loads images of the data folder into the shared g_GraphicCache, where one index ties together an
 * entry's handles (the whole image, then its cells), its name and its column and row counts.
 * LoadGraphic opens a file through the file layer, reads it into memory, makes the image and cuts
 * it into cells. ReLoadGraphic uses the stored counts to refresh every entry, either in place or
 * by rebuilding it. ReleaseGraphicCache deletes all handles and empties the cache.
 * LoadDividedGraphic loads the same way but caches nothing.
 */
#include "presentation/graphic_cache.h"

#include <cstdint>

#include "data/archive/file_layer.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "services/startup_state.h"

namespace {

// Reads an open data file whole (under 1 GiB) and closes it; empty when it cannot be read.
std::vector<uint8_t> ReadAndClose(int file) {
    std::vector<uint8_t> bytes;
    (void)ReadOpenDataFile(file, bytes, (uint64_t{1} << 30) - 1);
    // The file is closed whether or not the read worked, so callers never close it themselves.
    DxCloseFile(file);
    return bytes;
}

int CreateImage(const std::vector<uint8_t>& bytes) {
    // Empty bytes give -1 without calling the kit, the same value callers test for failure.
    return bytes.empty() ? -1 : DxCreateImageFromMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1, 0);
}

// Appends the cells of `image`, row by row. A count below 1 in either direction gives no cells.
void CutIntoCells(int image, int columns, int rows, std::vector<int>& out) {
    if (columns < 1 || rows < 1) return;
    int w = 0, h = 0;
    DxGetImageSize(image, &w, &h);
    // Cell sizes come from integer division: a 100-pixel-wide image in 3 columns gives 33-pixel
    // cells, so its last pixel column is in no cell.
    const int cw = w / columns;
    const int ch = h / rows;
    for (int r = 0; r < rows; ++r) {
        // Cells are appended after whatever out holds; callers put the whole image first, so cell
        // r * columns + c sits at that index plus one.
        for (int c = 0; c < columns; ++c) out.push_back(DxCreateSubImage(c * cw, r * ch, cw, ch, image));
    }
}

void ReportLoadFailure(const std::string& name, const std::string& path) {
    if (IsMovieFileName(name)) {
        ReportError(LocalizeText("■LoadGraphic error:動画ファイルは読み込めません"), name, "");
        return;
    }
    ReportError(LocalizeText("【アクセスエラー】ファイルにアクセスできませんでした。 "),
                LocalizeText("WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"), path);
}

}  // namespace

bool ReleaseGraphicCache() {
    // Each list holds the whole image and its cells, so this deletes both.
    for (const auto& cells : g_GraphicCache.handles) {
        for (int handle : cells) DxDeleteHandle(handle, 0);
    }
    // Assigning a fresh cache also empties the index map and missingInlineImages.
    g_GraphicCache = GraphicCache{};
    return true;
}

bool LoadGraphic(const std::string& name, int a, int b, int inCellSizes) {
    GraphicCache& cache = g_GraphicCache;
    // A name already cached is not loaded again, even with other divisions.
    if (name.empty() || cache.indexByName.count(name) != 0) return true;
    const std::string path = g_DataFolderPath + name;
    // The file layer refuses names that leave the game folder, so they read as missing files.
    const int file = OpenDataFile(path.c_str(), 0);
    if (file == 0) {
        ReportError(LocalizeText("■LoadGraphic error:以下のファイルが見つかりません"),
                    FormatString(LocalizeText("■エラー:「%s」が見つかりません\n"), path.c_str()),
                    LocalizeText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
        return false;
    }
    const int image = CreateImage(ReadAndClose(file));
    if (image == -1) {
        ReportLoadFailure(name, path);
        return false;
    }
    int columns = a, rows = b;
    // With inCellSizes 1, a 256x128 image and a = 32, b = 64 gives 8 columns and 2 rows.
    if (inCellSizes == 1) {
        int w = 0, h = 0;
        DxGetImageSize(image, &w, &h);
        // A cell size below 1 fits no cell, as a count of 0 does.
        columns = a >= 1 ? w / a : 0;
        rows = b >= 1 ? h / b : 0;
    }
    // The new index is the current entry count, so it matches the slot each vector below fills
    // next.
    cache.indexByName[name] = static_cast<int>(cache.handles.size());
    cache.names.push_back(name);
    cache.divisionsAcross.push_back(columns);
    cache.divisionsDown.push_back(rows);
    std::vector<int> list{image};
    CutIntoCells(image, columns, rows, list);
    cache.handles.push_back(std::move(list));
    return true;
}

bool ReLoadGraphic(int mode) {
    GraphicCache& cache = g_GraphicCache;
    // The map gives ascending name order, not load order.
    for (const auto& [name, index] : cache.indexByName) {
        if (name.empty()) continue;
        const std::string path = g_DataFolderPath + name;
        const int file = OpenDataFile(path.c_str(), 0);
        if (file == 0) {
            ReportError(FormatString(LocalizeText("■ReLoadGraphic error:ファイル %s が見つかりません\n%s"), path.c_str(),
                                     name.c_str()),
                        LocalizeText("ファイル読み込みエラー"), "");
            // Returning here leaves the names before this one reloaded and those after it
            // untouched.
            return false;
        }
        // An index without handles is skipped, and its open file is still closed.
        if (index < 0 || static_cast<size_t>(index) >= cache.handles.size()) {
            DxCloseFile(file);
            continue;
        }
        std::vector<int>& list = cache.handles[static_cast<size_t>(index)];
        if (mode == 1) {
            // Mode 1 deletes the whole image and its cells before reading, and the list is
            // refilled below.
            for (int handle : list) DxDeleteHandle(handle, 0);
            list.clear();
        }
        const std::vector<uint8_t> bytes = ReadAndClose(file);
        if (mode == 0) {
            // The cells share the whole image's pixels, so they show the new ones too.
            if (!list.empty() && !bytes.empty()) {
                DxReloadImageFromMemory(bytes.data(), static_cast<int>(bytes.size()), list[0], nullptr, 0, 1, 0);
            }
        } else if (mode == 1) {
            const int image = CreateImage(bytes);
            list.push_back(image);
            CutIntoCells(image, cache.divisionsAcross[static_cast<size_t>(index)],
                         cache.divisionsDown[static_cast<size_t>(index)], list);
        }
    }
    return true;
}

int LoadDividedGraphic(int columns, int rows, std::vector<int>* cells, int quiet, const std::string& name) {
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
    int image = -1;
    // In test play the image is made from the bytes read through the file layer; otherwise the kit
    // loads it from the path.
    if (g_TestPlay == 1) {
        image = CreateImage(ReadAndClose(file));
    } else {
        DxCloseFile(file);
        image = DxLoadImageFile(path.c_str(), 0);
    }
    // The failure is reported with the processing point, and -1 is still returned.
    if (image == -1) {
        ReportError(FormatString(LocalizeText("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"), name.c_str()), "",
                    BuildProcessingPointText());
    }
    // A 1x1 division leaves cells untouched.
    if (cells != nullptr && (columns > 1 || rows > 1)) {
        cells->clear();
        cells->push_back(image);
        CutIntoCells(image, columns, rows, *cells);
    }
    return image;
}
