#include "services/downloaded_data.h"

#include <string>
#include <vector>

#include "os/game_path.h"
#include "os/game_placement.h"
#include "services/file_services.h"
#include "services/startup_state.h"

namespace {
constexpr const char* kDownloadFolder = "_NetDownloadData";
}

void ApplyDownloadedData() {
    // What a download killed with the last run left goes first (and half a change it made is undone).
    SweepGameWorkFolders();
    std::string data = g_DataFolderPath;
    while (!data.empty() && (data.back() == '/' || data.back() == '\\')) data.pop_back();
    if (data.empty()) return;
    // Looked at without following a symlink: a link to another folder (Save/, say) must not be
    // merged into the game's data.
    std::vector<GameFolderEntry> entries;
    if (!ListGameFolder(data, entries, kDownloadFolder)) return;
    for (const GameFolderEntry& entry : entries) {
        if (entry.isSymlink || !entry.isFolder) continue;
        const std::string source = data + "/" + entry.name;
        MoveFolderTree(source.c_str(), data.c_str());
        DeleteGameFolder(source);
        return;
    }
}
