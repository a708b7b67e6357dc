/*
 * Passes the frame loop's clock, waits, message pump and present straight to the kit's matching Dx
 * calls; both clock calls pass 0.
 */
#include "app/frame_services.h"

#include "kit/kit.h"

namespace {

class KitServices final : public FrameServices {
public:
    int NowMs() override { return DxGetTimeMs(0); }
    int64_t NowMicros() override { return DxGetTimeMicros(0); }
    int WaitMs(int ms) override { return DxWaitMs(ms); }
    int ProcessMessages() override { return DxProcessMessages(); }
    int PresentScreen() override { return DxPresentScreen(); }
};

}  // namespace

FrameServices& KitFrameServices() {
    // Built on first call; every caller shares this one instance.
    static KitServices services;
    return services;
}
