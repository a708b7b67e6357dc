/*
 * Takes the screenshots asked for through DUNRO_TEST_SCREENSHOTS. The variable is read into frame
 * and path pairs on the first call only. Each call then saves the screen once for every pair whose
 * frame has been reached and removes that pair.
 */
#include "app/test_screenshots.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "services/startup_state.h"

namespace {

struct RequestedShot {
    int frame = 0;
    std::string path;
};

std::vector<RequestedShot> ParseRequests(const char* text) {
    std::vector<RequestedShot> shots;
    if (text == nullptr) return shots;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t eq = item.find('=');
        // Items with no "=", or with nothing before or after it, are skipped. "30=a.png" gives
        // frame 30 and path "a.png". atoi reads a frame that is not a number as 0, so that shot
        // comes on the first call.
        if (eq == std::string::npos || eq == 0 || eq + 1 == item.size()) continue;
        shots.push_back({std::atoi(item.substr(0, eq).c_str()), item.substr(eq + 1)});
    }
    return shots;
}

void SaveScreen(const std::string& path) {
    const int image = DxCreateRenderTarget(g_ScreenWidth, g_ScreenHeight, 0);
    // The caller erases the request either way, so a shot whose image cannot be made is not tried
    // again.
    if (image == -1) return;
    // A frame that skipped its draw left the previous one on the screen, which is what is shown.
    const int target = DxGetDrawTarget();
    DxSetDrawTarget(-2);
    DxCopyScreenToImage(0, 0, g_ScreenWidth, g_ScreenHeight, image);
    // The earlier draw target is put back so the frame's later drawing goes where it went before.
    DxSetDrawTarget(target);
    DxSaveImagePng(image, path.c_str(), 6);
    DxDeleteHandle(image);
}

}  // namespace

void TakeRequestedTestScreenshots(int frameCounter) {
    // Static, so later changes to the variable are not seen.
    static std::vector<RequestedShot> pending = ParseRequests(std::getenv("DUNRO_TEST_SCREENSHOTS"));
    for (auto it = pending.begin(); it != pending.end();) {
        if (frameCounter >= it->frame) {
            SaveScreen(it->path);
            // erase returns the next element, so nothing is skipped.
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}
