#pragma once
// The caches of loaded images: the graphic cache (map, character and window images) and the
// picture image cache.
#include <map>
#include <string>
#include <vector>

#include "presentation/picture_image_cache.h"  // the picture image cache lives beside this one
#include "services/missing_resources.h"

// Both caches hold kit images, so neither is ever copied; each is emptied only after its images were
// released.
struct GraphicCache {
    GraphicCache() = default;
    GraphicCache(const GraphicCache&) = delete;
    GraphicCache& operator=(const GraphicCache&) = delete;
    GraphicCache(GraphicCache&&) = default;
    GraphicCache& operator=(GraphicCache&&) = default;

    std::vector<std::vector<int>> handles;  // per image: the whole image, then its cells row by row
    std::map<std::string, int> indexByName;  // name as the caller gave it -> entry, in load order
    std::vector<std::string> names;          // in load order
    std::vector<int> divisionsAcross;
    std::vector<int> divisionsDown;
    // Inline message images that failed to load: not tried (nor reported) again until the release.
    MissingResources missingInlineImages;
};

extern GraphicCache g_GraphicCache;

// Deletes every image handle of the graphic cache and empties it.
bool ReleaseGraphicCache();
// Re-creates every cached image from its file, names in ascending order: mode 0 into the same
// handles (the kit lost its device), mode 1 by deleting and dividing again (the screen mode
// changed). A missing file is reported and stops the reload: false.
bool ReLoadGraphic(int mode);

// Makes sure the image of the data folder is cached, cut into a x b cells (inCellSizes 0) or into
// cells of a x b pixels (1). True also when it was cached before (the first division stays) and for
// an empty name; false, reported and nothing cached when it cannot be loaded.
bool LoadGraphic(const std::string& name, int a, int b, int inCellSizes);
// Loads an image of the data folder, uncached; the handle belongs to the caller. -1 for an empty
// name, a missing file (reported unless quiet) or an image the kit cannot read. When cells is given
// and columns or rows is above 1, it receives the whole image, then its cells row by row.
int LoadDividedGraphic(int columns, int rows, std::vector<int>* cells, int quiet, const std::string& name);

