// Command 1000: screenshots, folders, copies, deletions and extra frame waits. Every name an event
// gives stays inside the game folder, and every failure is reported without stopping the event.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/command_codes.h"
#include "interpreter/file_commands.h"
#include "interpreter/game_interpreter.h"
#include "kit/kit.h"
#include "localisation/localize.h"
#include "os/game_path.h"
#include "presentation/picture_table.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/file_services.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "text/text_utils.h"

namespace {

// One localisation key, shared by every name check in the command.
constexpr const char* kOutsideGameFolder = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

// Returns void, so each case can end with "return Report(...)".
void Report(const char* key, const std::string& name) {
    ReportError(LocalizeText(key), name, BuildProcessingPointText());
}

// Only ASCII A–Z are folded. Every other byte, multibyte text included, must match exactly.
bool StartsWithFolded(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
    });
}

std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool SameNameFolded(const std::string& a, const std::string& b) { return a.size() == b.size() && StartsWithFolded(a, b); }

// The names of a "/"-separated path, empty ones left out.
std::vector<std::string> PathNames(const std::string& path) {
    // Traced: "Sub/Data/" gives {"Sub", "Data"}, and "a//b" gives {"a", "b"}. The loop runs to at
    // == size, so a last name with no trailing slash is kept, while an empty path gives no names.
    std::vector<std::string> names;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// Pictures that show the written file are rebuilt.
void AnnounceChangedImage(const std::string& name) { ReloadChangedPictureImage(NameFromDataFolder(name)); }

// The folder's real path (symlinks followed), or "" when it does not exist.
std::string RealFolder(const std::string& gamePath) {
    std::string resolved;
    if (!ResolveGamePath(gamePath, resolved)) return "";
    // realpath given null allocates the result with malloc, hence the free below.
    char* real = realpath(resolved.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string result = real;
    free(real);
    return result;
}

// Inside the data folder by name, or by where its folder really lies (letter case, symlinks).
bool LiesInDataFolder(const std::string& name) {
    // A name starting with the data folder's path is inside at once. Otherwise the real parent
    // folder is compared with the real data folder, which catches other letter case and symlinks.
    const std::string slashed = Slashed(name);
    if (StartsWithFolded(slashed, DataFolderBelowGame())) return true;
    std::string resolved;
    // A name that cannot be resolved counts as inside, so a delete of it is refused.
    if (!ResolveGamePath(name, resolved)) return true;
    const std::string data = RealFolder(g_DataFolderPath);
    const size_t slash = resolved.rfind('/');
    // When the last slash is at index 0 the parent is "/". With no slash at all, the whole path is
    // taken.
    char* parent = realpath(resolved.substr(0, slash == 0 ? 1 : slash).c_str(), nullptr);
    if (data.empty() || parent == nullptr) {
        free(parent);
        return false;  // no data folder, or nothing there to delete
    }
    const std::string folder = std::string(parent) + "/";
    free(parent);
    // Comparing with a trailing "/" keeps a sibling such as "Data2/" from matching "Data/".
    return folder.compare(0, data.size() + 1, data + "/") == 0;
}

}  // namespace

std::string NameFromDataFolder(const std::string& name) {
    const std::string slashed = Slashed(name);
    const std::string data = DataFolderBelowGame();
    if (StartsWithFolded(slashed, data)) return slashed;
    // Up from the data folder to the last folder the two paths share, then down to the file.
    const std::vector<std::string> folder = PathNames(data);
    const std::vector<std::string> file = PathNames(slashed);
    size_t shared = 0;
    while (shared < folder.size() && shared + 1 < file.size() && SameNameFolded(file[shared], folder[shared])) ++shared;
    std::string seen;
    for (size_t i = shared; i < folder.size(); ++i) seen += "../";
    for (size_t i = shared; i < file.size(); ++i) seen += (i > shared ? "/" : "") + file[i];
    return seen;
}

bool SaveScreenshotFile(const std::string& name, bool png, int jpegQuality) {
    // The kit writes beside the path it is given: only a file inside the game folder may reach it.
    GameFileTarget target;
    if (!ResolveGameFileTarget(name, target)) return false;
    const std::string& path = target.path;
    // A JPEG is written straight from the screen, with the last argument giving the 2x1 colour
    // sampling.
    if (!png) return DxSaveScreenJpeg(0, 0, g_ScreenWidth, g_ScreenHeight, path.c_str(), jpegQuality, 1) != -1;
    // A PNG first copies the screen into a render target of its own, which is deleted whether or
    // not the save succeeds.
    const int image = DxCreateRenderTarget(g_ScreenWidth, g_ScreenHeight, 0);
    if (image == -1) return false;
    DxCopyScreenToImage(0, 0, g_ScreenWidth, g_ScreenHeight, image, 1);
    const int result = DxSaveImagePng(image, path.c_str(), 6);
    DxDeleteHandle(image);
    return result != -1;
}

// Arg 1 picks the operation: 0 is a JPEG screenshot, 4 a PNG, 1 a new folder, 2 a copy, 3 a delete
// and 5 an extra wait. Any other value does nothing. A missing text expands from an empty string.
void Game_Interpreter::CommandFileOperation() {
    const EventCommand& cmd = *currentCommand;
    const auto expanded = [&](size_t i) {
        return ExpandTextCodes(i < cmd.texts.size() ? cmd.texts[i] : std::string(), mapEventId, commonEventId,
                               startMapId, 1, 0, "", "", 0);
    };
    switch (Arg(cmd, 1)) {
        case 0:
        case 4: {
            const std::string name = expanded(0);
            if (!IsSafeGamePath(name, 1)) return Report(kOutsideGameFolder, name);
            // Screenshots here use quality 85. After a successful save, any picture that shows the
            // file is reloaded.
            if (!SaveScreenshotFile(name, Arg(cmd, 1) == 4, 85)) {
                return Report("スクリーンショットの保存に失敗しました.", name);
            }
            AnnounceChangedImage(name);
            return;
        }
        case 1: {
            const std::string name = expanded(0);
            if (!IsSafeGamePath(name, 1)) return Report(kOutsideGameFolder, name);
            // A folder name with "../" is refused even when the path check passes it.
            if (name.find("../") != std::string::npos) return Report("上位フォルダ(../)のファイルは操作できません。", name);
            CreateGameFolder(name);
            return;
        }
        case 2: {
            const std::string from = expanded(0);
            const std::string to = expanded(1);
            if (!IsSafeGamePath(from, 1)) return Report(kOutsideGameFolder, from);
            if (!IsSafeGamePath(to, 1)) return Report(kOutsideGameFolder, to);
            // Any result but a real copy is reported, a copy onto the same file included.
            if (CopyGameFile(from, to) != GameCopyResult::kCopied) Report("ファイルのコピーに失敗しました。", from + " => " + to);
            return;
        }
        case 3: {
            const std::string name = expanded(0);
            if (!IsSafeGamePath(name, 1)) return Report(kOutsideGameFolder, name);
            // A delete is refused inside the data folder or with a relative step anywhere in the
            // name.
            if (LiesInDataFolder(name) || name.find("../") != std::string::npos ||
                name.find("./") != std::string::npos) {
                return Report("Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。", name);
            }
            DeleteGameFile(name);
            return;
        }
        case 5: {
            // The sum is taken in 64 bits so a large wait cannot overflow. Clamping then keeps it
            // from 0 to INT_MAX: 100 pending plus -300 leaves 0.
            const int64_t sum = static_cast<int64_t>(g_GameState.pendingWaitMs) + GetValue(Arg(cmd, 2));
            g_GameState.pendingWaitMs = static_cast<int>(std::clamp<int64_t>(sum, 0, INT_MAX));
            return;
        }
        default:
            return;
    }
}
