#include "presentation/picture_table.h"

#include <algorithm>

#include "data/save/save_buffer.h"
#include "interpreter/game_interpreter.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "presentation/mask_screen.h"
#include "presentation/picture_image_cache.h"
#include "presentation/picture_kit.h"
#include "services/debug_log_window.h"
#include "services/log.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/system_state.h"

namespace {

// The count is read back as a signed 16-bit value, so no more records than this can be saved.
constexpr size_t kMostSavedPictures = 32767;
// The smallest picture record: the head with an empty string and the body of the oldest version.
constexpr int64_t kSmallestPictureRecord = 84;

// Pictures leave the table only through here. The cache owns the images pictures share; a picture
// owns its filtered copy, which goes with it whatever path dropped the picture.
void RemovePictures(std::vector<Game_Picture>& list, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) list[i].ReleaseImages();
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(first), list.begin() + static_cast<std::ptrdiff_t>(last));
}

}  // namespace

int PictureTable::FindFirstAtLeast(int n) const {
    auto it = std::lower_bound(pictures.begin(), pictures.end(), n,
                               [](const Game_Picture& p, int number) { return p.number < number; });
    return static_cast<int>(it - pictures.begin());
}

void PictureTable::Clear(bool live) {
    pictures.clear();
    sampleIndex = 0;
    if (live) g_PictureImageCache.ReleaseAll();
}

bool PictureTable::Save() const {
    const size_t kept = std::min(pictures.size(), kMostSavedPictures);
    if (kept < pictures.size() && g_SaveCountOnly == 0) {
        LogWarning("save: %zu pictures above number %d are not saved (a save holds %zu)", pictures.size() - kept,
                   pictures[kept - 1].number, kMostSavedPictures);
    }
    g_SaveItemSize = 2;
    SaveWriteU16(static_cast<uint16_t>(kept));
    for (size_t i = 0; i < kept; ++i) pictures[i].Save();
    return true;
}

bool PictureTable::Load(bool live) {
    uint16_t count = 0;
    if (!SaveReadU16(count)) return false;
    if (count >= 0x8000) return false;
    if (!SaveCountFits(count, kSmallestPictureRecord)) return false;
    pictures.resize(count);
    for (Game_Picture& picture : pictures) {
        if (!picture.Load(live)) {
            g_SaveOverrun = 1;
            return false;
        }
    }
    // Only the live table owns cache names and images; a snapshot (a save preview) touches neither
    // and applied no filter, so its pictures hold no copy to release.
    if (live) {
        for (const Game_Picture& p : pictures) {
            // The record leaves the table, so no picture of its number is passed over.
            if (p.erased) RegisterPictureImageName(1, p.number, p.imageFile);
        }
    }
    const auto kept = std::stable_partition(pictures.begin(), pictures.end(),
                                            [](const Game_Picture& p) { return !p.erased; });
    RemovePictures(pictures, static_cast<size_t>(kept - pictures.begin()), pictures.size());
    // Saves written by hand or by another writer may hold the numbers out of order.
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const Game_Picture& a, const Game_Picture& b) { return a.number < b.number; });
    return true;
}

void InitGlobalPictureTable() {
    g_PictureTable = PictureTable{};
    g_PictureTable.Clear(false);
}

void UpdatePictures() {
    std::vector<Game_Picture>& list = g_PictureTable.pictures;
    size_t runStart = 0;
    bool inRun = false;
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].RunDelayedCommands();
        const bool removable = list[i].erased && list[i].delayedCommands.empty();
        if (removable) {
            if (!inRun) runStart = i;
            inRun = true;
        } else if (inRun) {
            // One move of the rest per run; the picture that ended it was serviced already.
            RemovePictures(list, runStart, i);
            i = runStart;
            inRun = false;
        }
    }
    if (inRun) RemovePictures(list, runStart, list.size());
    ReleaseUnusedPictureImages();
}

int PictureLayerOf(int number) {
    if (number <= -100000) return -2;
    if (number < 0) return -1;
    if (number < 100000) return 0;
    return 1;
}

void DrawPictureLayer(int layer) {
    static constexpr int kFirst[] = {INT32_MIN, -99999, 0, 100000};
    if (layer < -2 || layer > 1) return;
    PictureTable& table = g_PictureTable;
    for (int i = table.FindFirstAtLeast(kFirst[layer + 2]); i < table.Count(); ++i) {
        Game_Picture& p = table.At(i);
        if (PictureLayerOf(p.number) != layer) break;
        p.Draw(true);
    }
    g_PictureKit->EnableMask(false);
}

void ReloadAllPictures(int mode) {
    for (PictureImageEntry& entry : g_PictureImageCache.entries) {
        const std::string& name = entry.name;
        // Screenshot entries hold the system state's images, which are made anew below.
        if (!name.empty() && name[0] == '<') continue;
        std::vector<int>& handles = entry.handles;
        const std::string path = g_DataFolderPath + name;
        if (mode == 0) {
            DxReloadImageFile(path.c_str(), handles[0], 0);
            continue;
        }
        for (int handle : handles) DxDeleteHandle(handle, 0);
        const int image = DxLoadImageFile(path.c_str(), 0);
        int w = 0, h = 0;
        DxGetImageSize(image, &w, &h);
        // Cut as the first load cut it, even where the new image would take the divisions asked for.
        const int across = entry.cutColumns;
        const int down = entry.cutRows;
        handles.assign(1, image);
        for (int r = 0; r < down; ++r) {
            for (int c = 0; c < across; ++c) {
                handles.push_back(DxCreateSubImage(c * (w / across), r * (h / down), w / across, h / down, image));
            }
        }
        entry.cellWidth = w / across;
        entry.cellHeight = h / down;
    }
    for (Game_Picture& p : g_PictureTable.pictures) {
        if (p.moviePosition >= 0) p.movieRestorePending = 1;
    }
    g_SystemState.CaptureScreen(99);
    // The screenshot pictures are cut again from the new screenshot images.
    ReloadChangedPictureImage("<SCREENSHOT>");
    ReloadChangedPictureImage("<MAP_SCREENSHOT>");
    if (mode == 1) {
        for (Game_Picture& p : g_PictureTable.pictures) {
            if (p.isText) continue;
            if (!p.imageFile.empty() && p.imageFile[0] != '<') p.RebuildFromName();
        }
    }
    g_MaskScreen.Replay();
}

std::string FormatPictureWatchLine(const Game_Picture& picture, int kind) {
    if (!DebugLogWindowShown() || g_PictureWatchList.empty() || g_PictureWatchList.count(picture.number) == 0) {
        return "";
    }
    static const char* const kKinds[] = {"New", "Move", "Delete"};
    std::string bracket = kind >= 0 && kind <= 2 ? LocalizeText(kKinds[kind]) : "";
    bracket += "/";
    bracket += LocalizeText("D");
    return FormatString(LocalizeText("# PictureWatch=> %d <%s>"), picture.number, bracket.c_str()) + "\r\n    " +
           BuildDebugLocationText();
}
