#pragma once
// The clock, waits, message pump and present that the frame loop paces with. The kit provides
// them; tests hand the scene their own so pacing can be checked without real time passing.
#include <cstdint>

class FrameServices {
public:
    virtual ~FrameServices() = default;
    virtual int NowMs() = 0;           // wraps modulo 2^32
    virtual int64_t NowMicros() = 0;
    virtual int WaitMs(int ms) = 0;    // returns early once the window is closing
    virtual int ProcessMessages() = 0; // nonzero once the window is closing
    virtual int PresentScreen() = 0;
};

// The kit's clock, waits, pump and present.
FrameServices& KitFrameServices();
