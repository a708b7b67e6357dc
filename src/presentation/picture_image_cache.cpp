/*
 * Holds kit images shared by pictures, keyed by name and the divisions asked for. When pictures
 * stop showing a name during a frame, RegisterPictureImageName collects it as a candidate;
 * ReleaseUnusedPictureImages then removes every entry of each candidate that no other picture
 * still shows and clears the candidates. ReloadChangedPictureImage removes the entries of a
 * changed file under any spelling and rebuilds the pictures showing it. Entries of a screenshot
 * keyword keep their first handle whenever they are removed.
 */
#include "presentation/picture_image_cache.h"

#include <algorithm>
#include <cctype>

#include "kit/kit.h"
#include "os/path_resolver.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"

namespace {

// For these names, removal skips handle 0, the whole image.
bool IsScreenshotKeyword(const std::string& name) { return name == "<SCREENSHOT>" || name == "<MAP_SCREENSHOT>"; }

// Upper case with "\" read as "/", so that names compare as the file layer resolves them.
std::string FoldName(std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

}  // namespace

// A linear scan with an exact, case-sensitive name match. The first match in creation order wins.
int PictureImageCache::Find(const std::string& name, int across, int down) const {
    for (size_t i = 0; i < entries.size(); ++i) {
        const PictureImageEntry& e = entries[i];
        if (e.name == name && e.columns == across && e.rows == down) return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> PictureImageCache::Names() const {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const PictureImageEntry& e : entries) names.push_back(e.name);
    return names;
}

void PictureImageCache::RemoveEntry(int i) {
    // i must be a valid index; it is not checked. The entry is read before erase shifts the later
    // entries down.
    const PictureImageEntry& entry = entries[static_cast<size_t>(i)];
    // The system state owns the screenshot images and makes them anew itself.
    const size_t first = IsScreenshotKeyword(entry.name) ? 1 : 0;
    // Handles are deleted from the last one down. For a screenshot keyword the loop stops before
    // handle 0.
    for (size_t k = entry.handles.size(); k-- > first;) DxDeleteHandle(entry.handles[k], 0);
    entries.erase(entries.begin() + i);
}

void PictureImageCache::ReleaseAll() {
    for (const PictureImageEntry& entry : entries) {
        const size_t first = IsScreenshotKeyword(entry.name) ? 1 : 0;
        for (size_t k = first; k < entry.handles.size(); ++k) DxDeleteHandle(entry.handles[k], 0);
    }
    *this = PictureImageCache{};
}

void RegisterPictureImageName(int mode, int number, const std::string& name) {
    if (name.empty()) return;
    PictureImageCache& cache = g_PictureImageCache;
    if (mode == -1) {
        cache.releaseCandidates.erase(name);
        return;
    }
    cache.releaseCandidates[name] = 1;
    // A later mode 0 overwrites an earlier number. Other modes leave any number recorded earlier
    // in place.
    if (mode == 0) cache.releasingPicture[name] = number;
}

void ReleaseUnusedPictureImages() {
    PictureImageCache& cache = g_PictureImageCache;
    for (const auto& [name, unused] : cache.releaseCandidates) {
        (void)unused;
        const auto giver = cache.releasingPicture.find(name);
        const bool hasGiver = giver != cache.releasingPicture.end();
        bool kept = false;
        for (const Game_Picture& p : g_PictureTable.pictures) {
            // The picture whose number matches the giver is not counted as showing the name, even
            // if its imageFile still equals it.
            if (hasGiver && p.number == giver->second) continue;
            if (p.imageFile == name) {
                kept = true;
                break;
            }
        }
        if (kept) continue;
        // Entries of the name are removed at every division. The index is not advanced after a
        // removal, because erase shifts the next entry into place.
        for (int i = 0; i < cache.Count();) {
            if (cache.entries[static_cast<size_t>(i)].name == name) {
                cache.RemoveEntry(i);
            } else {
                ++i;
            }
        }
    }
    // Both maps are emptied, so the next frame starts with no candidates.
    cache.releaseCandidates.clear();
    cache.releasingPicture.clear();
}

std::string GetPictureSourceText(int n) {
    const int i = g_PictureTable.FindFirstAtLeast(n);
    if (i < 0 || i >= g_PictureTable.Count()) return "<<NotFound>>";
    const Game_Picture& picture = g_PictureTable.At(i);
    // The index found must hold exactly number n, not merely the next number after it. Text
    // pictures give their source text instead of a file name.
    if (picture.number != n) return "<<NotFound>>";
    return picture.isText ? picture.text.sourceText : picture.imageFile;
}

bool ReloadChangedPictureImage(const std::string& name) {
    // One file under every spelling the file layer takes for it: any letter case, either separator,
    // trailing dots and spaces of its names dropped.
    const auto fileOf = [](const std::string& n) { return TrimNameEnds(FoldName(n)); };
    // Callers that saved a file name it with the data folder in front; pictures name it without.
    std::string wanted = fileOf(name);
    const std::string folder = fileOf(DataFolderBelowGame());
    // If the folded data folder were "DATA/", then "data\Pic\a.png" would become "PIC/A.PNG".
    if (!folder.empty() && wanted.compare(0, folder.size(), folder) == 0) wanted.erase(0, folder.size());

    PictureImageCache& cache = g_PictureImageCache;
    for (int i = 0; i < cache.Count();) {
        if (fileOf(cache.entries[static_cast<size_t>(i)].name) == wanted) {
            cache.RemoveEntry(i);
        } else {
            ++i;
        }
    }
    for (Game_Picture& p : g_PictureTable.pictures) {
        if (!p.isText && fileOf(p.imageFile) == wanted) p.RebuildFromName();
    }
    // The result is true whether or not anything matched.
    return true;
}
