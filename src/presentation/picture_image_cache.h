#pragma once
// Images that pictures share: one kit image and one set of cells per (name, divisions across,
// divisions down) as asked for, freed once no picture shows the name any more.
#include <map>
#include <string>
#include <vector>

struct Game_Picture;

// One shared image: its key (the name and the divisions asked for) and what was cut from it.
struct PictureImageEntry {
    std::string name;           // a data-folder file name or a screenshot keyword
    int columns = 1, rows = 1;  // the divisions asked for
    // The divisions the cells were cut by: 1 x 1 where those asked for were too many for the image.
    int cutColumns = 1, cutRows = 1;
    int cellWidth = 0, cellHeight = 0;
    int kind = 0;               // 1 a movie file, plus 2 a looping movie
    std::vector<int> handles;   // the whole image, then its cells row by row
};

// Entries in creation order. They hold kit images, so the cache is never copied; it is emptied
// only after its images were released.
struct PictureImageCache {
    PictureImageCache() = default;
    PictureImageCache(const PictureImageCache&) = delete;
    PictureImageCache& operator=(const PictureImageCache&) = delete;
    PictureImageCache(PictureImageCache&&) = default;
    PictureImageCache& operator=(PictureImageCache&&) = default;

    int Count() const { return static_cast<int>(entries.size()); }
    // Every entry's name, in creation order.
    std::vector<std::string> Names() const;
    // Index of the entry with exactly this name and these divisions; -1 when there is none.
    int Find(const std::string& name, int across, int down) const;
    // Deletes entry i's cells and its image (a screenshot keyword's image belongs to the system
    // state and stays) and removes the entry.
    void RemoveEntry(int i);
    // Deletes every entry's handles and empties the cache.
    void ReleaseAll();

    std::vector<PictureImageEntry> entries;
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
