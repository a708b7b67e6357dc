/*
 * Holds one process-wide debug window state, reached through W(), and paints it in software onto
 * the SDL window surface. DxOpenDebugWindow registers OnEvent and the shutdown hook once. It then
 * either shows a window created hidden and without focus, or falls back to mirrored mode, where
 * only DxMirrorDebugWindowText has an effect. Text changes and expose events call Redraw, which
 * draws the newest lines that fit above a Save button. Close, Save and Ctrl+S reach the caller
 * only through the handler set with DxSetDebugWindowHandler, and wheel events move the horizontal
 * offset.
 */
#include "kit/debug_window.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kit/font_face.h"
#include "kit/font_lookup.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "os/error_output.h"
#include "os/utf8.h"

namespace {

constexpr int kWidth = 400, kHeight = 480;
constexpr int kFontPx = 13;
constexpr int kMargin = 4;
constexpr int kButtonW = 80, kButtonH = 24;

// mirrored is set only by an open that could not make a window. observing keeps the observers from
// being added twice. offsetX is the horizontal scroll in pixels and stays at 0 or more.
struct DebugWindow {
    SDL_Window* window = nullptr;
    bool mirrored = false;
    bool observing = false;
    std::string text;
    int offsetX = 0;
    void (*handler)(int requests) = nullptr;
    std::unique_ptr<kit::SizedFace> face;
};

DebugWindow& W() {
    static DebugWindow w;
    return w;
}

// The button sits in the bottom-left corner of the fixed 400 x 480 layout, here {4, 452, 80, 24}.
// Drawing and the click test both use this rectangle, so they stay in step.
SDL_Rect ButtonRect() { return SDL_Rect{kMargin, kHeight - kButtonH - kMargin, kButtonW, kButtonH}; }

// The face is cached until DxCloseDebugWindow resets it. A failed lookup or open leaves it empty,
// so the next call tries again. A face that was created but is not Ok is kept and keeps failing.
bool EnsureFace() {
    DebugWindow& w = W();
    if (w.face) return w.face->Ok();
    kit::FaceSource source;
    if (!kit::DefaultFace(400, source)) return false;
    auto shared = kit::OpenFace(source);
    if (!shared) return false;
    w.face = std::make_unique<kit::SizedFace>(shared, kFontPx);
    return w.face->Ok();
}

void FillRect(SDL_Surface* s, const SDL_Rect& r, uint8_t grey) {
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, grey, grey, grey));
}

// Coverage blended as black over what is there; clipped to the clip rectangle.
void DrawGlyph(SDL_Surface* s, const kit::GlyphImage& g, int penX, int baseline, const SDL_Rect& clip) {
    for (int row = 0; row < g.h; ++row) {
        const int y = baseline - g.top + row;
        if (y < clip.y || y >= clip.y + clip.h) continue;
        auto* line = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        for (int col = 0; col < g.w; ++col) {
            const int x = penX + g.left + col;
            if (x < clip.x || x >= clip.x + clip.w) continue;
            const uint8_t a = g.coverage[static_cast<size_t>(row * g.w + col)];
            if (a == 0) continue;
            uint32_t* px = reinterpret_cast<uint32_t*>(line) + x;
            uint8_t r, gg, b;
            SDL_GetRGB(*px, s->format, &r, &gg, &b);
            // Darkens each channel in proportion to coverage. White 255 under coverage 128 becomes
            // 255 * 127 / 255 = 127, and full coverage gives black.
            auto mix = [a](uint8_t v) { return static_cast<uint8_t>(v * (255 - a) / 255); };
            *px = SDL_MapRGB(s->format, mix(r), mix(gg), mix(b));
        }
    }
}

void DrawLine(SDL_Surface* s, const std::string& line, int x, int top, const SDL_Rect& clip) {
    kit::SizedFace& face = *W().face;
    const int baseline = top + face.Ascent();
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    size_t i = 0;
    while (i < line.size()) {
        size_t len = 0;
        const char32_t c = DecodeUtf8(p + i, line.size() - i, &len);
        i += len;
        if (c == '\r') continue;
        kit::RenderedGlyph glyph;
        const bool visible = x < clip.x + clip.w;
        if (!face.Render(face.GlyphIndex(c), kit::GlyphStyle{}, visible, glyph)) continue;
        if (visible) DrawGlyph(s, glyph.fill, x, baseline, clip);
        x += glyph.advance;
    }
}

void Redraw() {
    DebugWindow& w = W();
    if (w.window == nullptr) return;
    SDL_Surface* s = SDL_GetWindowSurface(w.window);
    if (s == nullptr || s->format->BytesPerPixel != 4) return;
    SDL_LockSurface(s);
    FillRect(s, SDL_Rect{0, 0, s->w, s->h}, 255);
    const SDL_Rect button = ButtonRect();
    const SDL_Rect textArea{kMargin, kMargin, s->w - 2 * kMargin, button.y - 2 * kMargin};
    if (EnsureFace()) {
        const int lineH = w.face->Ascent() + w.face->Descent() + 1;
        std::vector<std::string> lines;
        size_t start = 0;
        // Splits on newlines. Text after the last newline is added only when it is non-empty, so
        // "a\nb\n" gives two lines and "a\n\n" gives "a" and an empty line.
        for (size_t nl = w.text.find('\n'); nl != std::string::npos; nl = w.text.find('\n', start)) {
            lines.push_back(w.text.substr(start, nl - start));
            start = nl + 1;
        }
        if (start < w.text.size()) lines.push_back(w.text.substr(start));
        // At least one line is drawn even when the area is shorter than a line. With lineH 16, 444
        // / 16 gives 27, so 40 lines start drawing at index 13 and the newest lands at the bottom.
        const size_t fit = static_cast<size_t>(std::max(1, textArea.h / lineH));
        const size_t first = lines.size() > fit ? lines.size() - fit : 0;
        int y = textArea.y;
        for (size_t i = first; i < lines.size(); ++i, y += lineH) {
            DrawLine(s, lines[i], textArea.x - w.offsetX, y, textArea);
        }
        FillRect(s, button, 200);
        DrawLine(s, "Save", button.x + 22, button.y + (button.h - lineH) / 2, button);
    }
    SDL_UnlockSurface(s);
    SDL_UpdateWindowSurface(w.window);
}

void Request(int bits) {
    if (W().handler != nullptr) W().handler(bits);
}

void OnEvent(const SDL_Event& e) {
    DebugWindow& w = W();
    if (w.window == nullptr) return;
    const Uint32 id = SDL_GetWindowID(w.window);
    switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.windowID != id) return;
            // Close only asks the handler; the window stays until DxCloseDebugWindow is called.
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) Request(kDxDebugWindowClose);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) Redraw();
            break;
        case SDL_MOUSEBUTTONDOWN: {
            if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) return;
            const SDL_Rect b = ButtonRect();
            const SDL_Point p{e.button.x, e.button.y};
            if (SDL_PointInRect(&p, &b)) Request(kDxDebugWindowSave);
            break;
        }
        case SDL_KEYDOWN:
            if (e.key.windowID == id && e.key.keysym.sym == SDLK_s && (e.key.keysym.mod & KMOD_CTRL) != 0) {
                Request(kDxDebugWindowSave);
            }
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.windowID != id) return;
            const bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
            // Takes the horizontal wheel, or with Shift held the negated vertical wheel, so Shift
            // plus wheel down (negative y) scrolls right, 24 pixels per step.
            const int dx = e.wheel.x != 0 ? e.wheel.x : (shift ? -e.wheel.y : 0);
            if (dx == 0) return;
            w.offsetX = std::max(0, w.offsetX + dx * 24);
            Redraw();
            break;
        }
        default: break;
    }
}

}  // namespace

int DxOpenDebugWindow(int x, int y) {
    DebugWindow& w = W();
    DxCloseDebugWindow();
    w.text.clear();
    if (!w.observing) {
        kit::AddEventObserver(OnEvent);
        // Its face must go before FreeType does.
        kit::AddShutdownObserver(DxCloseDebugWindow);
        w.observing = true;
    }
    if (kit::Live()) {
        // The hint is set before creation and the window starts hidden, so showing it afterwards
        // does not take focus from the game.
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
        w.window = SDL_CreateWindow("Debug", x, y, kWidth, kHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
        if (w.window != nullptr) {
            SDL_ShowWindow(w.window);
            Redraw();
            return 0;
        }
        kit::Log("debug window: %s; mirrored to the terminal", SDL_GetError());
    }
    w.mirrored = true;
    return 1;
}

void DxCloseDebugWindow() {
    DebugWindow& w = W();
    // Also runs at shutdown. When already closed it only clears the flag and the face. The text,
    // offset and handler are kept.
    if (w.window != nullptr) SDL_DestroyWindow(w.window);
    w.window = nullptr;
    w.mirrored = false;
    w.face.reset();
}

void* DxGetDebugWindow() { return W().window; }

// A null pointer stores an empty text. Redraw returns at once without a window, so the text is
// still kept for DxGetDebugWindowText.
void DxSetDebugWindowText(const char* utf8) {
    DebugWindow& w = W();
    w.text = utf8 != nullptr ? utf8 : "";
    Redraw();
}

void DxMirrorDebugWindowText(const char* utf8) {
    if (W().mirrored && utf8 != nullptr) WriteErrorOutput(utf8);
}

const char* DxGetDebugWindowText() { return W().text.c_str(); }
int DxGetDebugWindowOffsetX() { return W().offsetX; }
void DxSetDebugWindowOffsetX(int x) { W().offsetX = std::max(0, x); }

void DxSetDebugWindowHandler(void (*handler)(int requests)) { W().handler = handler; }
