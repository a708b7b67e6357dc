#include "presentation/mask_screen.h"

#include <algorithm>
#include <set>

#include "data/archive/file_layer.h"
#include "kit/file_reads.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "services/error_report.h"
#include "services/startup_state.h"

namespace {
constexpr int kFillMark = -9999;
}  // namespace

void MaskScreen::RecordFill(int value) {
    if (recording <= 0) return;
    operations.clear();
    operations.push_back(Operation{std::string(), kFillMark, -1, 0, value != 0 ? 1 : 0});
}

void MaskScreen::Create() {
    DxCreateMaskScreen();
    created = 1;
    RecordFill(0);
}

void MaskScreen::Fill(int value) {
    if (created == 0) Create();
    DxFillMaskScreen(value);
    RecordFill(value);
}

int MaskScreen::LoadMaskImage(const std::string& name, bool retry) {
    const auto found = maskImages.find(name);
    if (found != maskImages.end()) return found->second;
    if (!retry && missingImages.Contains(name)) return -1;
    const std::string path = g_DataFolderPath + name;
    // Names come from events: the file layer's containment decides whether the file exists at all,
    // so a name leaving the game folder is a missing file and never reaches the kit's reader.
    int handle = -1;
    const int file = OpenDataFile(path.c_str(), 0);
    if (file != 0) {
        DxCloseFile(file);
        handle = DxLoadMask(path.c_str());
    }
    if (handle != -1) {
        maskImages[name] = handle;
    } else if (missingImages.Add(name)) {
        const bool tooLarge = file != 0 && DxLastFileRead() == ReadOutcome::kTooLarge;
        ReportError(tooLarge ? FormatString(LocalizeText("%s はファイルが大きすぎるため読み込めませんでした。"), name.c_str())
                             : std::string(LocalizeText("■LoadGraphic error:以下のファイルが見つかりません")),
                    tooLarge ? std::string() : name,
                    LocalizeText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    }
    return handle;
}

void MaskScreen::DrawMaskImage(int x, int y, int mode, int centred, const std::string& name) {
    if (created == 0) Create();
    const int handle = LoadMaskImage(name);
    int px = x * g_ScreenScale;
    int py = y * g_ScreenScale;
    if (centred == 1) {
        int w = 0, h = 0;
        DxGetMaskSize(&w, &h, handle);
        px -= w / 2;
        py -= h / 2;
    }
    // -9999 marks a fill in the record.
    px = std::max(px, kFillMark + 1);
    if (mode != 0 && mode != 1) return;
    DxDrawMask(px, py, handle, mode);
    if (recording > 0) operations.push_back(Operation{name, px, py, mode, 0});
}

void MaskScreen::Replay() {
    recording = 0;
    maskImages.clear();
    DxDeleteMaskScreen();
    DxDeleteAllMasks();
    created = 0;
    Create();
    // A rebuild loads every image again, so one that failed before and has appeared since is drawn;
    // each name is tried once per rebuild, and one still missing is not reported again.
    std::set<std::string> tried;
    for (const Operation& op : operations) {
        if (op.file.empty() && op.x == kFillMark) {
            Fill(op.value);
        } else {
            // Recorded positions are final: no second scaling or centring.
            const bool retry = tried.insert(op.file).second;
            DxDrawMask(op.x, op.y, LoadMaskImage(op.file, retry), op.mode);
        }
    }
    recording = 1;
}

void InitGlobalMaskScreen() { g_MaskScreen = MaskScreen{}; }

void ResetMaskScreen() {
    MaskScreen& mask = g_MaskScreen;
    for (const auto& [name, handle] : mask.maskImages) DxCloseFile(handle);
    mask.maskImages.clear();
    mask.missingImages.Clear();
    if (mask.created == 1) {
        DxFillMaskScreen(0);
        mask.RecordFill(0);
    }
}

void EnableMaskScreen(int flag) {
    if (g_MaskScreen.created != 1) return;
    if (flag == 1) DxSetUseMaskScreen(1);
    if (flag == 0 || flag == -1) DxSetUseMaskScreen(0);
}
