#include "presentation/graphic_cache.h"

#include "kit/kit.h"

void ReleaseGraphicCache() {
    for (const auto& cells : g_GraphicCache.handles) {
        for (int handle : cells) DxDeleteHandle(handle);
    }
    g_GraphicCache = GraphicCache{};
}

void ReLoadGraphic(int mode) {
    // Not yet built: nothing is ever cached yet, so there is nothing to re-create.
    (void)mode;
}
