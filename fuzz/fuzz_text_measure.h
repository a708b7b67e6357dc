// The message text walk run without a display, shared by the text fuzz targets.
#pragma once

#include <algorithm>
#include <string>

#include "presentation/font_cache.h"
#include "presentation/message_text.h"

namespace fuzz_text {

// Every font answers as one the kit could not make, so the walk measures without a display.
// Refilled only when a walk changed the lists: asking for a size past the filled ones grows a
// list, and the flush after a failed font shrinks them all, so their lengths show any change.
inline void MeasureWithoutDisplay(const std::string& text) {
    constexpr size_t kFilledSizes = 600;
    auto& lists = g_FontCache.fontLists;
    if (std::any_of(lists.begin(), lists.end(), [](const auto& l) { return l.size() != kFilledSizes; })) {
        for (auto& list : lists) list.assign(kFilledSizes, -1);
    }
    MessageText measured;
    measured.paletteDirty = false;
    measured.sourceText = text;
    int width = 0, height = 0;
    measured.Measure(width, height);
    if (measured.cursor > static_cast<int>(text.size())) __builtin_trap();
}

}  // namespace fuzz_text
