#pragma once
// Images that pictures share: one kit image and one set of cells per (name, divisions across,
// divisions down) as asked for, freed once no picture shows the name any more.
#include <map>
#include <string>
#include <vector>

struct Game_Picture;

// Parallel lists, one element per entry in creation order. Entries hold kit images, so the cache
// is never copied; it is emptied only after its images were released.
struct PictureImageCache {
    PictureImageCache() = default;
    PictureImageCache(const PictureImageCache&) = delete;
    PictureImageCache& operator=(const PictureImageCache&) = delete;
    PictureImageCache(PictureImageCache&&) = default;
    PictureImageCache& operator=(PictureImageCache&&) = default;

    int Count() const { return static_cast<int>(names.size()); }
    // Index of the entry with exactly this name and these divisions; -1 when there is none.
    int Find(const std::string& name, int across, int down) const;
    // Deletes entry i's cells and its image (a screenshot keyword's image belongs to the system
    // state and stays) and removes the entry.
    void RemoveEntry(int i);
    // Deletes every entry's handles and empties the cache.
    void ReleaseAll();

    std::vector<std::vector<int>> handles;  // per entry: the whole image, then its cells row by row
    std::vector<std::string> names;         // a data-folder file name or a screenshot keyword
    std::vector<int> columns;  // the divisions asked for: the key with the name
    std::vector<int> rows;
    // The divisions the cells were cut by: 1 x 1 where those asked for were too many for the image.
    std::vector<int> cutColumns;
    std::vector<int> cutRows;
    std::vector<int> cellWidths;
    std::vector<int> cellHeights;
    std::vector<int> kinds;  // 1 a movie file, plus 2 a looping movie
    std::map<std::string, int> releaseCandidates;  // names some picture stopped showing this frame
    std::map<std::string, int> releasingPicture;   // for a candidate: the number that gave it up
};

extern PictureImageCache g_PictureImageCache;

// mode -1: the name is in use again; 0: picture `number` gave it up; other modes: given up by no
// picture in particular. An empty name is ignored.
void RegisterPictureImageName(int mode, int number, const std::string& name);
// Once per frame: every candidate name no other picture shows loses all its entries.
void ReleaseUnusedPictureImages();
// The file name or text of picture n, "<<NotFound>>" when no picture has that number.
std::string GetPictureSourceText(int n);
// Forgets the cached images of a name and rebuilds every picture that shows it. The name may carry
// the data folder in front; letter case and the slash's direction do not matter.
bool ReloadChangedPictureImage(const std::string& name);
