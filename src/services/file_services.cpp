#include "services/file_services.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "localisation/localize.h"
#include "os/case_fold.h"
#include "os/clipboard.h"
#include "os/code_page.h"
#include "os/format.h"
#include "os/game_path.h"
#include "os/message_box.h"
#include "os/path_resolver.h"
#include "text/text_utils.h"

namespace {

constexpr const char* kErrorLogName = "Game_ErrorLog.txt";
constexpr const char* kErrorLogFullLine = "エラーログが上限の大きさに達したため、これ以降のエラーは記録されていません";

// Set once the last line is written; only the next start's delete opens the log again.
bool g_ErrorLogFull = false;
unsigned g_ErrorLogStarts = 0;

std::string ErrorLogLine(const char* line) {
    return ToCrLf(line != nullptr ? line : "", CrLfRule::kBareLf) + "\r\n";
}

void AppendErrorLogBytes(std::string bytes) {
    if (g_ErrorLogFull) return;
    // A log left from before (or one that cannot be deleted) counts with the size it has.
    const int64_t size = std::max<int64_t>(0, GameFileSize(kErrorLogName));
    const std::string last = ErrorLogLine(LocalizeText(kErrorLogFullLine));
    if (size + static_cast<int64_t>(bytes.size() + last.size()) > kErrorLogMaxBytes) {
        g_ErrorLogFull = true;
        if (size + static_cast<int64_t>(last.size()) > kErrorLogMaxBytes) return;
        bytes = last;
    }
    if (AppendGameFile(kErrorLogName, bytes, kErrorLogMaxBytes)) return;
    // Start the log afresh once; a log that cannot be deleted (read-only) loses the line.
    if (GamePathIsFile(kErrorLogName) && !DeleteGameFile(kErrorLogName)) return;
    AppendGameFile(kErrorLogName, bytes, kErrorLogMaxBytes);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

}  // namespace

std::string CreateFoldersUnder(const std::string& relativePath, const std::string& baseFolder) {
    // ".." is stripped rather than refused: the folders go below the base whatever the path says.
    std::string path = ReplaceAll(ReplaceAll(relativePath, "\\", "/"), "..", "");
    std::string base = baseFolder;
    while (base.find("//") != std::string::npos) base = ReplaceAll(base, "//", "/");
    if (!base.empty() && base.back() != '/') base += '/';
    if (path.size() < 2) return path;

    // The folders are made through the game-path service, so a base or a symlink that leads out of
    // the game folder creates nothing; the working directory is never changed.
    size_t pos = 0;
    for (size_t slash = path.find('/', pos); slash != std::string::npos; slash = path.find('/', pos)) {
        base += path.substr(pos, slash - pos);
        base += '/';
        CreateGameFolder(base);
        pos = slash + 1;
    }
    return path.substr(pos);
}

bool MoveFolderTree(const char* source, const char* destination) {
    if (source == nullptr || destination == nullptr) return false;
    std::string from;
    std::string to;
    if (!ResolveGamePath(source, from) || !ResolveGamePath(destination, to)) return false;
    if (!GamePathIsFolder(from)) return false;
    // Same folder in another letter case, or a destination inside the source (which would never
    // stop growing): nothing is moved.
    if (FoldNameUtf8(from) == FoldNameUtf8(to)) return false;
    if (to.compare(0, from.size() + 1, from + "/") == 0) return false;

    CreateGameFolder(to);
    std::vector<GameFolderEntry> entries;
    if (!ListGameFolder(from, entries)) return false;
    for (const GameFolderEntry& entry : entries) {
        if (entry.name[0] == '.') continue;  // dot files stay behind
        const std::string src = JoinPath(from, entry.name);
        const std::string dst = JoinPath(to, entry.name);
        if (entry.isSymlink) return false;  // never followed, never moved
        if (entry.isFolder) {
            if (!MoveFolderTree(src.c_str(), dst.c_str())) return false;
            DeleteGameFolder(src);
        } else if (!RenameGamePath(src, dst, true)) {
            // Another file system: copy, then remove the original.
            if (CopyGameFile(src, dst) != GameCopyResult::kCopied) return false;
            DeleteGameFile(src);
        }
    }
    return true;
}

bool WriteTextFile(const char* text, const std::string& path) {
    std::string bytes = ToCrLf(text != nullptr ? text : "", CrLfRule::kBareLf);
    if (WriteGameFile(path, bytes)) return true;
    std::string message =
        FormatString(LocalizeText("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), path.c_str());
    ShowMessageBox(LocalizeText("書き込みエラー"), message, kMbOk);
    return false;
}

bool DeleteErrorLog() {
    DeleteGameFile(kErrorLogName);
    g_ErrorLogFull = false;
    ++g_ErrorLogStarts;
    return true;
}

bool ErrorLogIsFull() { return g_ErrorLogFull; }

unsigned ErrorLogStarts() { return g_ErrorLogStarts; }

void AppendErrorLog(const char* line) { AppendErrorLogBytes(ErrorLogLine(line)); }

void AppendErrorLogReport(const std::string& title, const std::string& message, const std::string& hint) {
    AppendErrorLogBytes(ErrorLogLine(title.c_str()) + ErrorLogLine(message.c_str()) + ErrorLogLine(hint.c_str()) +
                        ErrorLogLine("--------------------"));
}

bool IsSafeGamePath(const std::string& path, int strict) {
    if (path.compare(0, 2, "//") == 0 || path.compare(0, 2, "\\\\") == 0) return false;
    if (path.find("..", 1) != std::string::npos) return false;
    if (path.find(':') != std::string::npos || path.find('%') != std::string::npos) return false;
    if (path.find(".\\") != std::string::npos || path.find("./") != std::string::npos) return false;
    if (strict >= 1 && (path.find("../") != std::string::npos || path.find("..\\") != std::string::npos)) return false;

    // Events name relative paths only; where a name leads (a NUL, a ".." component, a link out of
    // the game folder) is the game-path API's to decide.
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
    std::string resolved;
    return ResolveGamePath(path, resolved);
}

bool IsMovieFileName(const std::string& name) {
    const size_t n = name.size();
    if (n < 4 || name[n - 4] != '.') return false;
    std::string ext = name.substr(n - 3);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return ext == "avi" || ext == "mp4" || ext == "mpg" || ext == "ogv";
}

bool SetClipboardText(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    return SetClipboardUtf8(text);
}

std::wstring GetClipboardText() { return Utf8BytesToWide(GetClipboardUtf8()); }
