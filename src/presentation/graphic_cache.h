#pragma once
// The caches of loaded images: the graphic cache (map, character and window images) and the
// picture image cache.
#include <map>
#include <string>
#include <vector>

// Not yet built: loading, dividing and reloading images. Both caches stay empty, so releasing
// and reloading them have nothing to do. Both hold kit images, so neither is ever copied; each is
// emptied only after its images were released.
struct GraphicCache {
    GraphicCache() = default;
    GraphicCache(const GraphicCache&) = delete;
    GraphicCache& operator=(const GraphicCache&) = delete;
    GraphicCache(GraphicCache&&) = default;
    GraphicCache& operator=(GraphicCache&&) = default;

    std::vector<std::vector<int>> handles;  // per image: the whole image, then its cells
    std::map<std::string, int> indexByName;
    std::vector<std::string> names;
    std::vector<int> divisionsAcross;
    std::vector<int> divisionsDown;
};
struct PictureImageCache {
    PictureImageCache() = default;
    PictureImageCache(const PictureImageCache&) = delete;
    PictureImageCache& operator=(const PictureImageCache&) = delete;
    PictureImageCache(PictureImageCache&&) = default;
    PictureImageCache& operator=(PictureImageCache&&) = default;

    std::vector<std::vector<int>> handles;
    std::map<std::string, int> indexByName;
    std::vector<std::string> names;
};

extern GraphicCache g_GraphicCache;
extern PictureImageCache g_PictureImageCache;

// Deletes every image handle of the graphic cache and empties it.
void ReleaseGraphicCache();
// Re-creates every cached image from its file: mode 0 into the same handles (the kit lost its
// device), mode 1 by deleting and dividing again (the screen mode changed).
void ReLoadGraphic(int mode);

// Not yet built: loading an image into the cache. Always false, so inline images draw nothing.
bool LoadGraphic(const std::string& name, int a, int b, int inCellSizes);
// Loads an image of the data folder, uncached; the handle belongs to the caller. -1 for an empty
// name, a missing file (reported unless quiet) or an image the kit cannot read. Not yet built: the
// division into cells; cells must be null.
int LoadDividedGraphic(int columns, int rows, std::vector<int>* cells, int quiet, const std::string& name);

// The file name or text of picture n, "<<NotFound>>" when no picture has that number.
std::string GetPictureSourceText(int n);
