#include "os/game_folder.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include "os/code_page.h"
#include "os/path_resolver.h"

// Defined here rather than with the game's other state, so that code reading files links none of it.
std::string g_GameFolder;

namespace {

std::mutex g_folderLock;
std::string g_startFolder;

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    std::string folder = buffer.data();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// Taken on first use rather than at static construction, so a test main that enters its scratch
// folder before the first test still counts as "the working directory at start".
std::string GetExeFolder() {
    std::lock_guard<std::mutex> lock(g_folderLock);
    if (g_startFolder.empty()) g_startFolder = CurrentFolder();
    if (g_GameFolder.empty()) g_GameFolder = g_startFolder;
    return g_startFolder;
}

std::wstring GetExeFolderW() { return Utf8BytesToWide(GetExeFolder()); }

void SetGameFolderForTest(const std::string& absFolderWithSlash) {
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_startFolder = absFolderWithSlash;
    if (g_startFolder.empty() || g_startFolder.back() != '/') g_startFolder += '/';
    g_GameFolder = g_startFolder;
    // Another game folder is another start: the folders its maker wrote behind the resolver's back may
    // reuse the inodes of folders listed for the one before, whose listings must not answer for them.
    BeginFolderListingGeneration();
}
