// The mask screen: one byte per screen pixel, nonzero hides. Kept on the CPU and uploaded to the
// renderer when a masked draw needs it.
#include <algorithm>
#include <cstring>

#include "kit/handle_table.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {
namespace {
// The single mask screen. exists stays false until DxCreateMaskScreen. dirty tells the renderer,
// through ActiveMask, that bits changed since its last upload; MaskUploaded clears it.
struct MaskScreen {
    bool exists = false;
    bool dirty = false;
    int w = 0, h = 0;
    std::vector<uint8_t> bits;
};
MaskScreen g_mask;
}  // namespace

const std::vector<uint8_t>* ActiveMask(int* w, int* h, bool* dirty) {
    if (!g_mask.exists) return nullptr;
    *w = g_mask.w;
    *h = g_mask.h;
    *dirty = g_mask.dirty;
    return &g_mask.bits;
}

void MaskUploaded() { g_mask.dirty = false; }

}  // namespace kit

using kit::g_mask;

// Flushing first keeps draws already batched from being drawn under the new mask. The mask takes
// the current screen size, starts all zero (nothing hidden) and is marked dirty so it gets
// uploaded.
int DxCreateMaskScreen() {
    if (!kit::Live()) return -1;
    kit::Flush();
    g_mask.w = kit::St().screenW;
    g_mask.h = kit::St().screenH;
    g_mask.bits.assign(static_cast<size_t>(g_mask.w) * g_mask.h, 0);
    g_mask.exists = true;
    g_mask.dirty = true;
    return 0;
}

int DxDeleteMaskScreen() {
    kit::Flush();
    // Resetting the whole struct clears exists, so later mask draws and fills do nothing and
    // ActiveMask returns nullptr.
    g_mask = {};
    kit::ReleaseMaskTexture();
    return 0;
}

int DxLoadMask(const char* path) {
    std::vector<uint8_t> data;
    kit::Pixels px;
    if (!kit::ReadWholeFile(path, data, kit::kMaxPictureFileBytes) || !kit::DecodeImage(data.data(), data.size(), px)) {
        return -1;
    }
    auto* rec = new kit::MaskRecord{px.w, px.h, std::vector<uint8_t>(static_cast<size_t>(px.w) * px.h)};
    for (size_t i = 0; i < rec->bits.size(); ++i) {
        const uint8_t* p = &px.rgba[i * 4];
        // Integer luma with weights 299/587/114 per thousand, alpha ignored. For (200,100,50):
        // (59800+58700+5700)/1000 = 124, below 128, so the pixel becomes 0.
        rec->bits[i] = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000 >= 128 ? 1 : 0;
    }
    return kit::HandleAllocate(kit::kKindMask, rec);
}

int DxGetMaskSize(int* w, int* h, int mask) {
    auto* rec = static_cast<kit::MaskRecord*>(kit::HandleLookup(mask, kit::kKindMask));
    if (w) *w = rec ? rec->w : 0;
    if (h) *h = rec ? rec->h : 0;
    return rec ? 0 : -1;
}

int DxDrawMask(int x, int y, int mask, int transferMode) {
    auto* rec = static_cast<kit::MaskRecord*>(kit::HandleLookup(mask, kit::kKindMask));
    if (!rec) return -1;
    // A valid mask drawn with no mask screen succeeds and changes nothing.
    if (!g_mask.exists) return 0;
    kit::Flush();  // draws already batched keep the mask they were issued under
    for (int row = 0; row < rec->h; ++row) {
        // Positions are computed in long long so that y + row and x + col cannot overflow int.
        // Pixels falling outside the mask screen are skipped one by one.
        long long ty = static_cast<long long>(y) + row;
        if (ty < 0 || ty >= g_mask.h) continue;
        for (int col = 0; col < rec->w; ++col) {
            long long tx = static_cast<long long>(x) + col;
            if (tx < 0 || tx >= g_mask.w) continue;
            uint8_t v = rec->bits[static_cast<size_t>(row) * rec->w + col];
            // Mode 0 writes black (uncovering), mode 1 writes white (hiding); others write all.
            if (transferMode == 0 && v != 0) continue;
            if (transferMode == 1 && v == 0) continue;
            g_mask.bits[static_cast<size_t>(ty) * g_mask.w + static_cast<size_t>(tx)] = v;
        }
    }
    g_mask.dirty = true;
    return 0;
}

int DxFillMaskScreen(int value) {
    if (!g_mask.exists) return -1;
    kit::Flush();
    // Any nonzero value fills with 1.
    std::fill(g_mask.bits.begin(), g_mask.bits.end(), value == 0 ? 0 : 1);
    g_mask.dirty = true;
    return 0;
}

int DxDeleteAllMasks() {
    kit::HandleReleaseAll(kit::kKindMask);
    return 0;
}
