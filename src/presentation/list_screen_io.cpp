/*
 * ListScreenIo passes list screens' drawing, presenting, message pumping, input and waiting to the
 * kit. A test can swap in its own instance, which CurrentListScreenIo then returns.
 * CutToWholeCharacters shortens text to a byte limit without splitting a UTF-8 character or a
 * control sequence.
 */
#include <algorithm>

#include "input/input_manager.h"
#include "kit/fonts.h"
#include "kit/kit.h"
#include "os/message_box.h"
#include "os/utf8.h"
#include "presentation/picture_table.h"
#include "presentation/test_play_screens.h"

namespace {

ListScreenIo g_KitIo;
// Null means the kit-backed g_KitIo is used.
ListScreenIo* g_TestIo = nullptr;

}  // namespace

void ListScreenIo::SetBlend(int mode, int param) { DxSetBlendMode(mode, param); }
void ListScreenIo::Box(int x1, int y1, int x2, int y2, int colour, bool filled) {
    DxDrawBox(x1, y1, x2, y2, colour, filled ? 1 : 0);
}
void ListScreenIo::Line(int x1, int y1, int x2, int y2, int colour) { DxDrawLine(x1, y1, x2, y2, colour, 1); }
void ListScreenIo::Triangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour) {
    DxDrawTriangle(x1, y1, x2, y2, x3, y3, colour, 1);
}
void ListScreenIo::Text(int x, int y, int colour, const std::string& text) { DxDrawString(x, y, text.c_str(), colour, 0); }
void ListScreenIo::Present() { DxPresentScreen(); }
int ListScreenIo::ProcessMessages() { return DxProcessMessages(); }
void ListScreenIo::UpdateInput() { g_InputManager.Update(); }
void ListScreenIo::Wait(int ms) { DxWaitMs(ms); }
int ListScreenIo::PictureProperty(int number, int property) { return GetPicturePropertyByNumber(number, property); }

void SetListScreenIoForTest(ListScreenIo* io) { g_TestIo = io; }

ListScreenIo& CurrentListScreenIo() { return g_TestIo != nullptr ? *g_TestIo : g_KitIo; }

// With a test instance set, screens wait even when the run is non-interactive.
bool ListScreenWaitsForPlayer() { return g_TestIo != nullptr || !IsNonInteractive(); }

std::string CutToWholeCharacters(std::string_view text, std::size_t limit) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t step = static_cast<std::size_t>(Utf8CharLength(s + at, text.size() - at));
        // A control sequence goes whole: marker, then its length byte counting itself and the rest.
        if (s[at] == 0x01 && at + 1 < text.size()) {
            // The bytes 01 03 x y give length 3, so the step is 4: marker, length byte and two
            // more.
            const std::size_t length = s[at + 1];
            // A length below 2, or one running past the end, keeps the plain character step.
            if (length >= 2 && at + 1 + length <= text.size()) step = 1 + length;
        }
        // The cut stops at the first step that overflows: "ab" then a 3-byte character fits limit
        // 5 whole, but limit 4 keeps only "ab".
        if (at + step > limit) break;
        at += step;
    }
    return std::string(text.substr(0, at));
}
