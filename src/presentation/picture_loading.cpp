// Turning a picture's source name into a kit image cut into cells, and the picture's filters.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <vector>

#include "data/archive/file_layer.h"
#include "kit/file_reads.h"
#include "kit/kit.h"
#include "kit/movie.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "os/saturate.h"
#include "presentation/game_picture.h"
#include "presentation/picture_image_cache.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/system_state.h"

namespace {

// Compares an upper-case copy of the path, so "clip.mp4" matches ".MP4", while "clip.mp4.png" does
// not match any of the four.
bool EndsWithMovieExtension(const std::string& path) {
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* ext : {".MP4", ".OGV", ".MPG", ".AVI"}) {
        const std::string e(ext);
        if (upper.size() >= e.size() && upper.compare(upper.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

// Shared title of all three error reports in LoadImageFile.
const char* const kLoadErrorTitle = "【ピクチャ表示】ファイル読み込みエラー";
// The bound of a picture or movie the kit reads, which test play's own read keeps too.
constexpr uint64_t kMaxPictureFileBytes = (uint64_t{1} << 31) - 1;

// The image of a data-folder file, -1 after a report.
int LoadImageFile(const std::string& name, const std::string& path) {
    // OpenDataFile gives 0 when the file is missing.
    const int file = OpenDataFile(path.c_str(), 0);
    if (file == 0) {
        // An empty name or "<<ERROR>>" returns -1 without a report.
        if (!name.empty() && name != "<<ERROR>>") {
            ReportError(LocalizeText(kLoadErrorTitle),
                        FormatString(LocalizeText("%s が見つかりません"), path.c_str()), BuildProcessingPointText());
        }
        return -1;
    }
    int image = -1;
    ReadOutcome read = ReadOutcome::kRead;
    // Movies, and everything outside test play, are loaded by path through the kit.
    if (g_TestPlay == 1 && !EndsWithMovieExtension(path)) {
        // Test play reads through memory, so a file the editor still holds open is read as it is now.
        std::vector<uint8_t> bytes;
        // A read over kMaxPictureFileBytes comes back as kTooLarge, which picks the too-large
        // message below; an empty read also leaves the image at -1.
        read = ReadOpenDataFile(file, bytes, kMaxPictureFileBytes);
        if (read == ReadOutcome::kRead && !bytes.empty()) {
            image = DxCreateImageFromMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1, 0);
        }
    } else {
        image = DxLoadImageFile(path.c_str(), 0);
        // The kit's own read outcome is taken only on failure, to choose the message.
        if (image == -1) read = DxLastFileRead();
    }
    // The opened file is closed on both paths before any report.
    DxCloseFile(file);
    if (image == -1) {
        const char* format = read == ReadOutcome::kTooLarge ? "%s はファイルが大きすぎるため読み込めませんでした。"
                                      : "%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。";
        ReportError(LocalizeText(kLoadErrorTitle), FormatString(LocalizeText(format), path.c_str()),
                    BuildProcessingPointText());
    }
    return image;
}

std::vector<int> CutCells(int image, int across, int down, int cellWidth, int cellHeight) {
    std::vector<int> cells;
    // Negative counts reserve nothing and skip both loops, giving an empty list.
    cells.reserve(static_cast<size_t>(std::max(across, 0)) * static_cast<size_t>(std::max(down, 0)));
    for (int r = 0; r < down; ++r) {
        for (int c = 0; c < across; ++c) {
            // Cells go in rows, so cell r*across+c sits at (c*cellWidth, r*cellHeight); in a 3×2
            // cut, cell 4 starts at (cellWidth, cellHeight).
            cells.push_back(DxCreateSubImage(c * cellWidth, r * cellHeight, cellWidth, cellHeight, image));
        }
    }
    return cells;
}

// A window frame whose file name begins with '<' counts as a shape, and ApplyFilter refuses it.
bool IsShape(const Game_Picture& p) { return p.isWindowFrame && !p.imageFile.empty() && p.imageFile[0] == '<'; }

}  // namespace

int PictureMovieKitVolume(int64_t percent, int64_t bgmPercent) {
    // Volumes are unbounded system values; past +-1000 the cube would leave every integer type.
    const int64_t base = std::clamp<int64_t>(100 - percent * bgmPercent / 100, -1000, 1000);
    return SaturateToInt32(10000 - base * base * base / 100);
}

PictureFilterCall PictureFilterValues(const std::vector<int>& e) {
    // Values missing from the filter command read as 0.
    auto at = [&e](size_t i) { return i < e.size() ? e[i] : 0; };
    PictureFilterCall call;
    if (e.empty()) return call;
    // The first value picks the filter; any code with no case, 4 among them, returns the call as
    // it was default-built.
    switch (e[0]) {
    case 0:
        call.kind = kDxFilterHsb;
        // A positive hue is wrapped around 360 and moved to start at -180: 200 becomes -160, while
        // 90 stays 90.
        call.values = {0, ((at(1) % 360) + 180) % 360 - 180, at(2), at(3), 0};
        break;
    case 1:
        call.kind = kDxFilterHsb;
        call.values = {1, at(1), at(2), at(3), 0};
        break;
    case 2: {
        const int64_t v = at(1);
        call.kind = kDxFilterBlur;
        // The first value is 8 up to strength 7, 16 up to 11 and 32 above. The second is the
        // strength clamped to 0..16, times strength+1, times 10: strength 5 gives 300 and strength
        // 20 gives 16·21·10 = 3360.
        const int width = v <= 7 ? 8 : v <= 11 ? 16 : 32;
        call.values = {width, SaturateToInt32(std::clamp<int64_t>(v, 0, 16) * (v + 1) * 10), 0, 0, 0};
        break;
    }
    case 3:
        call.kind = kDxFilterInvert;
        break;
    case 5:
        call.kind = kDxFilterLevels;
        // Four values are clamped to 0..255 and the middle one is fixed at 100.
        call.values = {std::clamp(at(1), 0, 255), std::clamp(at(2), 0, 255), 100, std::clamp(at(3), 0, 255),
                       std::clamp(at(4), 0, 255)};
        break;
    default:
        break;
    }
    return call;
}

// Looks the image up in the cache by name and division counts. On a miss it loads or picks the
// image, cuts it, and appends a cache entry; on a hit it reuses the stored handles. Either way the
// picture then takes the entry's handles and cell size, keeping its old cells and cell size as
// previous values. A '<' name with no source or a failed load returns false and leaves the picture
// as it was.
bool Game_Picture::LoadPictureImage(int across, int down, const std::string& name) {
    PictureImageCache& cache = g_PictureImageCache;
    int entry = cache.Find(name, across, down);
    if (entry < 0) {
        const std::string path = g_DataFolderPath + name;
        int image = -1;
        // Names starting with '<' take images the system state already holds instead of reading a
        // file.
        if (!name.empty() && name[0] == '<') {
            if (name == "<SCREENSHOT>") {
                image = g_SystemState.screenshotImage;
            } else if (name == "<MAP_SCREENSHOT>") {
                image = g_SystemState.mapScreenshotImage;
            } else {
                return false;  // no source has this name
            }
        } else {
            image = LoadImageFile(name, path);
            if (image == -1) return false;
        }

        // Set before the entry is built, so the stored kind records whether the file name is a
        // movie's.
        isMovie = IsMovieFileName(path) ? 1 : 0;
        movieLoop = -1;
        // Only when the play call does not return -1 is the image rewound, restarted and given the
        // master volume. It loops when its path contains "_loop." or "_LOOP.".
        if (DxPlayMovie(image, 1, 0) != -1) {
            DxSeekMovie(image, 0);
            DxPlayMovie(image, 1, 0);
            DxSetMovieVolume(PictureMovieKitVolume(100, g_SystemState.masterVolumes[0]), image);
            movieLoop = path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos ? 1 : 0;
            moviePosition = 0;
            moviePlaying = 1;
            movieVolume = 100;
            movieSpeed = 100;
        }

        int w = 0, h = 0;
        DxGetImageSize(image, &w, &h);
        int cutAcross = across, cutDown = down;
        // Too many divisions are reported and the image is cut as a single cell. The entry is
        // still stored under the requested counts, so the same request later hits the cache
        // without a second report.
        if (across > w || down > h) {
            ReportError(FormatString(LocalizeText("分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                                     across, down, w, h),
                        BuildProcessingPointText(), "");
            cutAcross = cutDown = 1;
        }
        // A 300×200 image cut 3 across and 2 down gives 100×100 cells; any remainder pixels fall
        // outside every cell.
        const int cw = w / std::max(cutAcross, 1);
        const int ch = h / std::max(cutDown, 1);
        // Handle 0 is the whole image and the cells follow it, the order that the picture fields
        // below rely on.
        std::vector<int> handles{image};
        const std::vector<int> cut = CutCells(image, cutAcross, cutDown, cw, ch);
        handles.insert(handles.end(), cut.begin(), cut.end());
        cache.entries.push_back(PictureImageEntry{name, across, down, cutAcross, cutDown, cw, ch,
                                                  (movieLoop == 1 ? 2 : 0) + (isMovie == 1 ? 1 : 0),
                                                  std::move(handles)});
        entry = cache.Count() - 1;
    }

    const PictureImageEntry& e = cache.entries[static_cast<size_t>(entry)];
    imageHandle = e.handles[0];
    // The cells being replaced move to previousCells rather than being deleted here.
    previousCells = std::move(cells);
    cells.assign(e.handles.begin() + 1, e.handles.end());
    previousCellWidth = cellWidth;
    previousCellHeight = cellHeight;
    cellWidth = e.cellWidth;
    cellHeight = e.cellHeight;
    isMovie = e.kind & 1;
    movieLoop = (e.kind >> 1) & 1;
    shapeKind = -1;
    filled = 1;
    // The cut counts, which are 1 when the request was rejected, not the requested ones.
    divX = e.cutColumns;
    divY = e.cutRows;
    return true;
}

// Draws the whole image once into a new alpha render target of the full cut size and makes the
// picture use that copy and its cells. The original image and cells wait in the unfiltered fields.
// A window frame is always cut 3×3, whatever divX and divY say.
void Game_Picture::RenderFilteredCopy() {
    // Without an image there is nothing to copy; the picture stays on no image at all.
    if (filteredImage != -1 || imageHandle <= 0) return;
    const int across = isWindowFrame ? 3 : divX;
    const int down = isWindowFrame ? 3 : divY;
    // Software rendering is the same renderer, so both modes draw into an alpha render target.
    const int target = DxGetDrawTarget();
    const int copy = DxCreateRenderTarget(cellWidth * across, cellHeight * down, 1);
    DxSetDrawTarget(copy);
    // A plain blend at full brightness makes the copy hold the source pixels unchanged.
    DxSetBlendMode(0, 255);
    DxSetDrawBrightness(255, 255, 255);
    DxDrawImage(0, 0, imageHandle, 1);
    DxSetDrawTarget(target);
    filteredImage = copy;
    unfilteredImage = imageHandle;
    unfilteredCells = cells;
    imageHandle = copy;
    cells = CutCells(copy, across, down, cellWidth, cellHeight);
}

// Leaves imageHandle on the deleted copy; ReleaseImages puts the unfiltered handles back right
// after calling it.
void Game_Picture::DeleteFilteredCopy() {
    for (int cell : cells) DxDeleteHandle(cell, 0);
    DxDeleteHandle(filteredImage, 0);
    cells.clear();
    filteredImage = -1;
}

void Game_Picture::ReleaseImages() {
    // With no copy, nothing is released and the filter list is kept.
    if (filteredImage == -1) return;
    DeleteFilteredCopy();
    imageHandle = unfilteredImage;
    cells = std::move(unfilteredCells);
    unfilteredCells.clear();
    unfilteredImage = -1;
    filters.clear();
}

bool Game_Picture::TakesFilters() const { return !isText && shapeKind < 0 && isMovie != 1; }

void Game_Picture::ApplyPendingFilters() {
    // Pending filters run only while no copy exists. A picture that cannot take filters drops its
    // list instead.
    if (filteredImage != -1 || filters.empty()) return;
    if (!TakesFilters()) {
        filters.clear();
        return;
    }
    // The first filter makes the copy, and every later one works on that same copy.
    for (const std::vector<int>& filter : filters) ApplyFilter(filter);
}

void Game_Picture::ApplyFilter(const std::vector<int>& filter) {
    // These checks differ from TakesFilters: movies are not refused here, and a shape is
    // recognised by its '<' name rather than by shapeKind.
    if (isText || IsShape(*this)) return;
    RenderFilteredCopy();
    if (filteredImage == -1) return;
    const PictureFilterCall call = PictureFilterValues(filter);
    // An unknown filter code still leaves the copy made by RenderFilteredCopy in place.
    if (call.kind < 0) return;
    const auto& v = call.values;
    DxApplyImageFilter(filteredImage, call.kind, v[0], v[1], v[2], v[3], v[4]);
}
