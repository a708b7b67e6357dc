// Text-input handles: typed text, editing keys and composition arrive through the event pump and
// go to the active box; drawing uses the default font.
#include "kit/text_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kit/font_record.h"
#include "kit/handle_table.h"
#include "kit/input_state.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "kit/text_input_editor.h"
#include "os/utf8.h"

namespace kit {
namespace {

// Kind tag under which text-input records are registered, allocated and looked up in the shared
// handle table; lookups with any other kind do not return these records.
constexpr int kKindTextInput = 5;
// Upper bound for the maxBytes argument of DxCreateTextInput, which accepts only 1 through this
// value.
constexpr int kMaxTextInputBytes = 65536;
// Half-period of the caret blink, timed from the last edit: 1200 ms after an edit gives 1200 / 500
// = 2, which is even, so the caret is shown.
constexpr int kBlinkMs = 500;

// The order here matches both the default table in TextInputs and the parameter order of
// DxSetTextInputColors; kColourCount sizes both arrays.
enum Colour {
    kNormalText, kNormalCaret, kComposeBack, kComposeCaret, kComposeLine, kSelectedComposeText, kModeText,
    kNormalTextEdge, kSelectedComposeEdge, kModeTextEdge, kCandidateWindowEdge, kCandidateWindowBack,
    kSelectedBack, kSelectedText, kSelectedEdge, kComposeText, kComposeTextEdge, kColourCount
};

constexpr int kWhite = 0xFFFFFF, kBlack = 0x000000, kDarkBlue = 0x000080;

// One record per handle; state stays 0 while editing, becomes 1 on Enter and 2 on Escape, and once
// it is nonzero the event pump ignores the box.
struct TextInputRecord {
    explicit TextInputRecord(int maxBytes) : editor(maxBytes) {}
    TextEditor editor;
    bool cancelAllowed = false;
    int state = 0;
    int lastEditMs = 0;
};

// State shared by every box; active holds the handle that receives events, with 0 meaning none.
struct TextInputs {
    int active = 0;
    bool ime = true;
    bool kindRegistered = false;
    int (*clock)() = nullptr;
    // The width of 0 can never match a rect built by PlaceImeWindow, whose width is at least 1, so
    // the first placement is always sent.
    SDL_Rect imeRect{-1, -1, 0, 0};
    int colours[kColourCount] = {kWhite, kWhite, kDarkBlue, kWhite, kWhite, kWhite, kWhite, kBlack, kBlack, kBlack,
                                 kBlack, kDarkBlue, 0x0000C0, kWhite, kBlack, kWhite, kBlack};
};

// Built on first use, so the shared state exists before any caller touches it.
TextInputs& T() {
    static TextInputs inputs;
    return inputs;
}

// A test clock, when set, replaces the real millisecond clock for both blink timing and edit
// stamps.
int NowMs() { return T().clock ? T().clock() : DxGetTimeMs(0); }

void ReleaseTextInput(void* record) { delete static_cast<TextInputRecord*>(record); }

TextInputRecord* Lookup(int handle) { return static_cast<TextInputRecord*>(HandleLookup(handle, kKindTextInput)); }

// Restamping restarts the blink phase, so the caret shows at once after any edit.
void Edited(TextInputRecord& r) { r.lastEditMs = NowMs(); }

// The clipboard buffer is copied into a std::string before SDL_free releases it; with no CR or LF,
// find_first_of gives npos and the whole text is kept, so "ab\ncd" inserts "ab".
void Paste(TextInputRecord& r) {
    if (!SDL_HasClipboardText()) return;
    char* text = SDL_GetClipboardText();
    if (!text) return;
    // A one-line box: the first line only.
    std::string line(text);
    SDL_free(text);
    line = line.substr(0, line.find_first_of("\r\n"));
    r.editor.Insert(line);
}

// Only Enter, Escape, the editing keys and Ctrl+V are handled here; a plain V arrives as
// SDL_TEXTINPUT, and any other key returns without restamping the blink timer.
void OnKey(TextInputRecord& r, const SDL_KeyboardEvent& k) {
    TextEditor& e = r.editor;
    // While the input method composes, Enter, Escape and the editing keys are its own.
    if (e.Composing()) return;
    switch (k.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            // Autorepeat is ignored, so only a fresh press finishes the box.
            if (!k.repeat) r.state = 1;
            return;
        case SDL_SCANCODE_ESCAPE:
            if (!k.repeat && r.cancelAllowed) r.state = 2;
            return;
        case SDL_SCANCODE_BACKSPACE: e.Backspace(); break;
        case SDL_SCANCODE_DELETE: e.Delete(); break;
        case SDL_SCANCODE_LEFT: e.Left(); break;
        case SDL_SCANCODE_RIGHT: e.Right(); break;
        case SDL_SCANCODE_HOME: e.Home(); break;
        case SDL_SCANCODE_END: e.End(); break;
        case SDL_SCANCODE_V:
            if (!(k.keysym.mod & KMOD_CTRL)) return;
            Paste(r);
            break;
        default: return;
    }
    // Reached only through a break, that is, after an editing key or a paste.
    Edited(r);
}

// Counts the characters of well-formed UTF-8.
int CharCount(const char* s) {
    int n = 0;
    // Counts each byte that is not a continuation byte: "aé" is 61 C3 A9, which counts as 2.
    for (; *s; ++s) n += !IsUtf8Continuation(static_cast<unsigned char>(*s));
    return n;
}

// Inverted or empty rectangles draw nothing; the quad is drawn as two triangles, and the colour is
// cut to 24 bits.
void FillRect(float x0, float y0, float x1, float y1, int colour) {
    if (x1 <= x0 || y1 <= y0) return;
    const DrawVertex v[6] = {{x0, y0, 0, 0}, {x1, y0, 0, 0}, {x0, y1, 0, 0},
                             {x1, y0, 0, 0}, {x1, y1, 0, 0}, {x0, y1, 0, 0}};
    DrawColourTriangles(v, 6, colour & 0xFFFFFF);
}

// Draws text at (x, y) and returns the x after it.
float DrawRun(FontRecord& font, float x, float y, const std::string& text, size_t from, size_t to, int colour,
              int edge) {
    // An empty or reversed byte range draws nothing and leaves the pen where it was.
    if (to <= from) return x;
    TextPlacement at;
    at.x = x;
    at.y = y;
    font.Draw(at, text.data() + from, to - from, colour, edge);
    // The pen advances by the font's measured width of the same byte range that was drawn.
    return x + static_cast<float>(font.Width(text.data() + from, to - from));
}

// Tells the input method where the caret is, so its candidate list opens beside it.
void PlaceImeWindow(float x, float y, int h) {
    double wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
    // If either corner fails to convert, the previously sent rectangle stays in effect.
    if (!ScreenToWindow(x, y, &wx0, &wy0) || !ScreenToWindow(x + 1, y + h, &wx1, &wy1)) return;
    SDL_Rect rect{static_cast<int>(wx0), static_cast<int>(wy0), std::max(1, static_cast<int>(wx1 - wx0)),
                  std::max(1, static_cast<int>(wy1 - wy0))};
    SDL_Rect& last = T().imeRect;
    // The rectangle is resent only when it changes, because drawing calls this every frame.
    if (rect.x == last.x && rect.y == last.y && rect.w == last.w && rect.h == last.h) return;
    last = rect;
    SDL_SetTextInputRect(&rect);
}

}  // namespace

void TextInputOnEvent(const SDL_Event& e) {
    // Editing events are unpacked before the active-box check, so an extended buffer is freed even
    // when no box is active or the box is finished.
    std::string editing;
    int start = 0, length = 0;
    bool isEditing = false;
    Uint32 window = 0;
    if (e.type == SDL_TEXTEDITING_EXT) {
        // Long compositions come in a buffer the receiver frees.
        if (e.editExt.text) {
            editing = e.editExt.text;
            SDL_free(e.editExt.text);
        }
        start = e.editExt.start;
        length = e.editExt.length;
        window = e.editExt.windowID;
        isEditing = true;
    } else if (e.type == SDL_TEXTEDITING) {
        // strnlen stops at the fixed array size in case the text fills it without a terminator.
        editing.assign(e.edit.text, strnlen(e.edit.text, sizeof e.edit.text));
        start = e.edit.start;
        length = e.edit.length;
        window = e.edit.windowID;
        isEditing = true;
    }
    TextInputRecord* r = Lookup(T().active);
    // A box that has finished with Enter or Escape takes no more input until its state changes.
    if (!r || r->state != 0) return;
    if (isEditing) {
        // With the input method off, compositions are dropped.
        if (T().ime && IsMainWindowEvent(window)) {
            r->editor.SetComposition(editing, start, length);
            Edited(*r);
        }
    } else if (e.type == SDL_TEXTINPUT && IsMainWindowEvent(e.text.windowID)) {
        const char* text = e.text.text;
        size_t n = strnlen(text, sizeof e.text.text);
        std::string typed(text, n);
        // Without the input method only plain keys count: one character at a time.
        if (!T().ime && CharCount(typed.c_str()) > 1) return;
        // Committed text replaces any composition in progress.
        r->editor.ClearComposition();
        r->editor.Insert(typed);
        Edited(*r);
    } else if (e.type == SDL_KEYDOWN && IsMainWindowEvent(e.key.windowID)) {
        OnKey(*r, e.key);
    }
}

void TextInputShutdown() {
    HandleReleaseAll(kKindTextInput);
    T().active = 0;
    // Resetting the cached rectangle makes the next session send its placement again.
    T().imeRect = SDL_Rect{-1, -1, 0, 0};
}

void SetTextInputClockForTest(int (*clockMs)()) { T().clock = clockMs; }

}  // namespace kit

using kit::T;

// Turning the input method on restarts SDL text input when video is initialised; turning it off
// discards the active box's composition. It always returns 0.
int DxSetImeEnabled(int on) {
    T().ime = on != 0;
    if (T().ime) {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();
    } else if (kit::TextInputRecord* r = kit::Lookup(T().active)) {
        r->editor.ClearComposition();
    }
    return 0;
}

int DxCreateTextInput(int maxBytes, int cancelAllowed, int singleByteOnly, int digitsOnly, int doubleByteOnly,
                      int multiLine) {
    if (maxBytes < 1 || maxBytes > kit::kMaxTextInputBytes) return -1;
    // Only a single-line box with no character restrictions is supported, so any other flag fails
    // with -1.
    if (singleByteOnly != 0 || digitsOnly != 0 || doubleByteOnly != 0 || multiLine != 0) return -1;
    // The kind is registered, and the extended-text hint set, once, on the first creation.
    if (!T().kindRegistered) {
        kit::HandleRegisterKind(kit::kKindTextInput, kit::HandleKindInfo{"TextInput", 256, kit::ReleaseTextInput});
        T().kindRegistered = true;
        // Compositions longer than an event's fixed buffer come whole.
        SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    }
    auto* record = new kit::TextInputRecord(maxBytes);
    record->cancelAllowed = cancelAllowed != 0;
    // Stamping at creation starts the blink phase with the caret visible.
    record->lastEditMs = kit::NowMs();
    return kit::HandleAllocate(kit::kKindTextInput, record);
}

int DxActivateTextInput(int input) {
    // Zero or a negative handle deactivates every box.
    if (input <= 0) {
        T().active = 0;
        return 0;
    }
    kit::TextInputRecord* r = kit::Lookup(input);
    if (!r) return -1;
    T().active = input;
    // A composition left over from an earlier activation is discarded so it cannot reappear.
    r->editor.ClearComposition();
    kit::Edited(*r);
    if (T().ime && SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();
    return 0;
}

int DxSetTextInputString(const char* utf8, int input) {
    kit::TextInputRecord* r = kit::Lookup(input);
    if (!r) return -1;
    // A null string empties the box.
    r->editor.SetText(utf8 ? utf8 : "");
    kit::Edited(*r);
    return 0;
}

int DxGetTextInputState(int input) {
    kit::TextInputRecord* r = kit::Lookup(input);
    // Returns -1 for an unknown handle, otherwise 0, 1 or 2 as set by OnKey.
    return r ? r->state : -1;
}

int DxGetTextInputString(char* buffer, int input) {
    kit::TextInputRecord* r = kit::Lookup(input);
    if (!r || !buffer) return -1;
    const std::string& text = r->editor.Text();
    // The terminator is copied too, so the caller's buffer must hold at least Text().size() + 1
    // bytes; no size is checked here.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

int DxDeleteTextInput(int input) {
    if (!kit::Lookup(input)) return -1;
    // Clearing active first means later events do not look up a released handle.
    if (T().active == input) T().active = 0;
    return kit::HandleRelease(input) ? 0 : -1;
}

int DxSetTextInputColors(int normalText, int normalCaret, int composeBack, int composeCaret, int composeLine,
                         int selectedComposeText, int modeText, int normalTextEdge, int selectedComposeEdge,
                         int modeTextEdge, int candidateWindowEdge, int candidateWindowBack, int selectedBack,
                         int selectedText, int selectedEdge, int composeText, int composeTextEdge) {
    const int given[kit::kColourCount] = {normalText,  normalCaret,         composeBack,  composeCaret,
                                          composeLine, selectedComposeText, modeText,     normalTextEdge,
                                          selectedComposeEdge, modeTextEdge, candidateWindowEdge,
                                          candidateWindowBack, selectedBack, selectedText, selectedEdge,
                                          composeText, composeTextEdge};
    for (int i = 0; i < kit::kColourCount; ++i) {
        // A value of -1 keeps the current colour; any other value is cut to 24 bits.
        if (given[i] != -1) T().colours[i] = given[i] & 0xFFFFFF;
    }
    return 0;
}

int DxDrawTextInput(int x, int y, int input, int) {
    kit::TextInputRecord* r = kit::Lookup(input);
    kit::FontRecord* font = kit::DefaultFont();
    // Drawing fails with -1 without a record, a default font, or Live().
    if (!r || !font || !kit::Live()) return -1;
    const int* c = T().colours;
    const kit::TextEditor& e = r->editor;
    const std::string& text = e.Text();
    const float top = static_cast<float>(y);
    const float bottom = top + static_cast<float>(font->LineHeight());
    // The caret is a sixteenth of the line height, but at least 1: a 40-pixel line gives 2.
    const float caretW = static_cast<float>(std::max(1, font->LineHeight() / 16));
    const bool caretShown = ((kit::NowMs() - r->lastEditMs) / kit::kBlinkMs) % 2 == 0;

    // The text before the caret is drawn first, then the composition at the caret, then the rest,
    // so the composition appears inserted without being part of Text().
    float pen = kit::DrawRun(*font, static_cast<float>(x), top, text, 0, e.Caret(), c[kit::kNormalText],
                             c[kit::kNormalTextEdge]);
    float caretX = pen;
    if (e.Composing()) {
        const std::string& comp = e.Composition();
        const float width = static_cast<float>(font->Width(comp.data(), comp.size()));
        kit::FillRect(pen, top, pen + width, bottom, c[kit::kComposeBack]);
        // The selection bounds are byte offsets into the composition, measured from its start.
        const float selX0 = pen + static_cast<float>(font->Width(comp.data(), e.SelectionStart()));
        const float selX1 = pen + static_cast<float>(font->Width(comp.data(), e.SelectionEnd()));
        kit::FillRect(selX0, top, selX1, bottom, c[kit::kSelectedBack]);
        float p = kit::DrawRun(*font, pen, top, comp, 0, e.SelectionStart(), c[kit::kComposeText],
                               c[kit::kComposeTextEdge]);
        p = kit::DrawRun(*font, p, top, comp, e.SelectionStart(), e.SelectionEnd(), c[kit::kSelectedComposeText],
                         c[kit::kSelectedComposeEdge]);
        kit::DrawRun(*font, p, top, comp, e.SelectionEnd(), comp.size(), c[kit::kComposeText], c[kit::kComposeTextEdge]);
        // A one-pixel underline along the bottom of the composition.
        kit::FillRect(pen, bottom - 1, pen + width, bottom, c[kit::kComposeLine]);
        // While composing, the caret sits at the composition's own cursor, not at the edit caret.
        caretX = pen + static_cast<float>(font->Width(comp.data(), e.CompositionCursor()));
        if (caretShown) kit::FillRect(caretX, top, caretX + caretW, bottom, c[kit::kComposeCaret]);
        // Advancing the pen by the whole composition makes the text after the caret follow it.
        pen += width;
    } else if (caretShown) {
        kit::FillRect(caretX, top, caretX + caretW, bottom, c[kit::kNormalCaret]);
    }
    kit::DrawRun(*font, pen, top, text, e.Caret(), text.size(), c[kit::kNormalText], c[kit::kNormalTextEdge]);
    // Only the active box moves the candidate window, so drawing other boxes does not pull it
    // away.
    if (input == T().active) kit::PlaceImeWindow(caretX, top, font->LineHeight());
    return 0;
}
