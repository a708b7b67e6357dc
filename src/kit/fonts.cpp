// Font handles, the default font and the string calls.
#include "kit/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "kit/font_record.h"
#include "kit/handle_table.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"
#include "os/code_page.h"
#include "os/format.h"
#include "os/game_path.h"
#include "os/utf8.h"

namespace kit {
namespace {

// Process-wide state of the font calls: the settings the default font is built from, that font
// once built, the flag that asks DefaultFont to build it again, the cache size new handles get,
// and whether the handle kind is registered yet.
struct Fonts {
    Fonts() { defaultSettings.edge = 1; }  // the edged default types draw a one-pixel edge
    FontSettings defaultSettings;
    std::unique_ptr<FontRecord> defaultFont;
    bool defaultDirty = true;
    int cacheChars = 2048;
    bool kindRegistered = false;
};

// A function-local static, so the state is built on first use and shared by every call below.
Fonts& Fs() {
    static Fonts fonts;
    return fonts;
}

// Each font handle owns its FontRecord, so releasing the handle deletes it.
void ReleaseFont(void* record) { delete static_cast<FontRecord*>(record); }

// Runs on the first DxCreateFont that builds a font; later calls return at once.
void RegisterFontKind() {
    if (Fs().kindRegistered) return;
    HandleRegisterKind(kKindFont, HandleKindInfo{"Font", 8192, ReleaseFont});
    Fs().kindRegistered = true;
}

FontRecord* LookupFont(int handle) { return static_cast<FontRecord*>(HandleLookup(handle, kKindFont)); }

// Only a real change marks the default font dirty; the rebuild happens lazily in DefaultFont, not
// here.
template <typename T>
void SetDefault(T& field, const T& value) {
    if (field == value) return;  // callers set the same face every frame
    field = value;
    Fs().defaultDirty = true;
}

// Fonts go before private files are unregistered and FreeType is released, because a FontRecord's
// destructor still calls FreeType for its stroker and faces. Marking dirty lets DefaultFont build
// again afterwards.
void OnShutdown() {
    Fs().defaultFont.reset();
    Fs().defaultDirty = true;
    HandleReleaseAll(kKindFont);
    RemoveAllPrivateFontFiles();
    ReleaseFreeType();
}

// Registers OnShutdown during static initialisation; the comma expression yields a bool so the
// call can sit in an initializer.
[[maybe_unused]] const bool g_observing = (AddShutdownObserver(OnShutdown), true);

// A negative length means the text runs to its NUL: "abc" gives 3 with -1 and 2 with 2. Null text
// gives 0.
size_t Length(const char* s, int byteLength) {
    if (!s) return 0;
    if (byteLength < 0) return std::strlen(s);
    return static_cast<size_t>(byteLength);
}

// Vertical text is not drawn: any nonzero `vertical` gives -1, as does a missing font or no GL
// context. Null text draws nothing and still gives 0.
int DrawWith(FontRecord* font, const TextPlacement& at, const char* text, int colour, int edgeColour, int vertical) {
    if (!font || vertical != 0 || !Live()) return -1;
    return font->Draw(at, text, Length(text, -1), colour, edgeColour) ? 0 : -1;
}

// UTF-16LE text up to its zero unit, as wide characters.
std::wstring ReadUtf16(const void* src) {
    const auto* p = static_cast<const unsigned char*>(src);
    std::wstring out;
    for (size_t i = 0;; i += 2) {
        char32_t unit = p[i] | (p[i + 1] << 8);
        if (unit == 0) break;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t low = p[i + 2] | (p[i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
            unit = 0xFFFD;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        out += static_cast<wchar_t>(unit);
    }
    return out;
}

// Values past U+10FFFF and surrogate values become U+FFFD. 0x1F600 splits into D83D then DE00,
// each written low byte first. No terminator is written; DxConvertString appends it.
std::string WriteUtf16(const std::wstring& text) {
    std::string out;
    auto unit = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// The code pages DxConvertString accepts on either side; 1200 goes through the UTF-16 readers
// above, every other one through the code-page converters.
bool KnownCodePage(int cp) {
    switch (cp) {
        case 0: case 65001: case 1200: case 932: case 936: case 949: case 950: case 1252: return true;
        default: return false;
    }
}

}  // namespace

// The old font is dropped before the new one is built. The flag clears even when Create fails, so
// a failed build stays null until a setting changes again.
FontRecord* DefaultFont() {
    Fonts& f = Fs();
    if (f.defaultDirty) {
        f.defaultFont.reset();
        f.defaultFont = FontRecord::Create(f.defaultSettings);
        f.defaultDirty = false;
    }
    return f.defaultFont.get();
}

}  // namespace kit

using kit::Fs;

// ---- The default font ---------------------------------------------------------------------------

int DxSetDefaultFontName(const char* face, int) {
    // A null name is stored as empty, which FontSettings treats as the default face.
    kit::SetDefault(Fs().defaultSettings.face, std::string(face ? face : ""));
    return 0;
}

int DxSetDefaultFontSize(int size) {
    // Sizes that Create would refuse are rejected here, so the default font is never left
    // unbuildable by size.
    if (size < 1 || size > kit::kMaxFontSize) return -1;
    kit::SetDefault(Fs().defaultSettings.size, size);
    return 0;
}

int DxSetDefaultFontType(int type) {
    kit::SetDefault(Fs().defaultSettings.type, type);
    return 0;
}

int DxSetDefaultFontThickness(int thickness) {
    if (thickness < 0) return -1;
    // Thicknesses above 9 are stored as 9, so setting 12 after 9 changes nothing and causes no
    // rebuild.
    kit::SetDefault(Fs().defaultSettings.thickness, std::min(thickness, 9));
    return 0;
}

int DxDrawString(int x, int y, const char* utf8, int colour, int edgeColour) {
    kit::TextPlacement at;
    at.x = static_cast<float>(x);
    at.y = static_cast<float>(y);
    return kit::DrawWith(kit::DefaultFont(), at, utf8, colour, edgeColour, 0);
}

int DxDrawFormattedString(int x, int y, int colour, const char* format, ...) {
    if (!format) return -1;
    va_list ap;
    va_start(ap, format);
    std::string text = FormatStringV(format, ap);
    va_end(ap);
    // The formatted text is drawn with a zero edge colour.
    return DxDrawString(x, y, text.c_str(), colour, 0);
}

int DxGetStringWidth(const char* utf8, int byteLength) {
    kit::FontRecord* font = kit::DefaultFont();
    if (!font) return -1;
    return font->Width(utf8, kit::Length(utf8, byteLength));
}

// ---- Font handles -------------------------------------------------------------------------------

int DxSetFontCacheCharCount(int count) {
    // Only fonts created later use the new count; existing ones keep theirs, and Create raises
    // anything below 16 to 16.
    if (count < 1) return -1;
    Fs().cacheChars = count;
    return 0;
}

int DxCreateFont(const char* face, int size, int thickness, int type, int, int edgeSize, int italic, int) {
    kit::FontSettings s;
    // A null or empty face and a thickness of -1 take the default font's values; the edge size and
    // type do not.
    s.face = (face && *face) ? face : Fs().defaultSettings.face;
    s.size = size;
    s.thickness = thickness == -1 ? Fs().defaultSettings.thickness : thickness;
    s.type = type;
    s.edge = edgeSize;
    s.italic = italic != 0;
    s.cacheChars = Fs().cacheChars;
    std::unique_ptr<kit::FontRecord> font = kit::FontRecord::Create(s);
    if (!font) return -1;
    // The kind is registered only once a font exists to be handed out.
    kit::RegisterFontKind();
    return kit::HandleAllocate(kit::kKindFont, font.release());
}

int DxDeleteAllFonts() {
    kit::HandleReleaseAll(kit::kKindFont);
    return 0;
}

int DxCountFontsNamed(const char* face, int) { return face ? kit::CountFacesNamed(face) : 0; }

int DxIsFontHandleValid(int font) { return kit::LookupFont(font) ? 1 : 0; }

// 1 for any valid handle and -1 otherwise.
int DxFontUsesTextureCache(int font) { return kit::LookupFont(font) ? 1 : -1; }

int DxDrawStringWithFont(int x, int y, const char* utf8, int colour, int font, int edgeColour, int vertical) {
    kit::TextPlacement at;
    at.x = static_cast<float>(x);
    at.y = static_cast<float>(y);
    return kit::DrawWith(kit::LookupFont(font), at, utf8, colour, edgeColour, vertical);
}

int DxDrawStringScaledF(float x, float y, double sx, double sy, const char* utf8, int colour, int font,
                        int edgeColour, int vertical) {
    kit::TextPlacement at;
    at.x = x;
    at.y = y;
    at.sx = static_cast<float>(sx);
    at.sy = static_cast<float>(sy);
    return kit::DrawWith(kit::LookupFont(font), at, utf8, colour, edgeColour, vertical);
}

int DxDrawStringRotated(int x, int y, double sx, double sy, int cx, int cy, double angle, int colour, int font,
                        int edgeColour, int vertical, const char* utf8) {
    kit::TextPlacement at;
    at.x = static_cast<float>(x);
    at.y = static_cast<float>(y);
    at.sx = static_cast<float>(sx);
    at.sy = static_cast<float>(sy);
    // A NaN or infinite angle becomes 0, so cos and sin only ever see finite values.
    at.angle = std::isfinite(angle) ? angle : 0.0;
    at.cx = static_cast<float>(cx);
    at.cy = static_cast<float>(cy);
    return kit::DrawWith(kit::LookupFont(font), at, utf8, colour, edgeColour, vertical);
}

int DxGetStringWidthWithFont(const char* utf8, int byteLength, int font, int vertical) {
    kit::FontRecord* f = kit::LookupFont(font);
    if (!f || vertical != 0) return -1;
    return f->Width(utf8, kit::Length(utf8, byteLength));
}

int DxGetFontLineHeight(int font) {
    kit::FontRecord* f = kit::LookupFont(font);
    return f ? f->LineHeight() : -1;
}

int DxGetFontAscent(int font) {
    kit::FontRecord* f = kit::LookupFont(font);
    return f ? f->Ascent() : -1;
}

// ---- Characters and code pages ------------------------------------------------------------------

int DxGetCharByteLength(const char* p, int codePage) {
    // Null counts as one byte, so a caller's walk still moves forward.
    if (!p) return 1;
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    // The terminating zero is no continuation byte, so the check stops there.
    if (codePage == 65001 || codePage == 0) return Utf8CharLength(s, kMaxUtf8Length);
    if (codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950) {
        // A lead byte followed by the terminator counts as one byte, so the terminator is not
        // taken as its trail byte.
        return (IsDoubleByteLead(codePage, s[0]) && s[1] != 0) ? 2 : 1;
    }
    return 1;
}

int DxConvertString(const void* src, int srcCodePage, void* dst, int dstCodePage) {
    if (!src || !kit::KnownCodePage(srcCodePage) || !kit::KnownCodePage(dstCodePage)) return -1;
    // Returns the byte size including the terminator, two zero bytes for 1200 and one otherwise.
    // With a null `dst` nothing is copied, so the call only asks the size. For example, "A"
    // converted to 1200 gives 'A', 0, 0, 0, which is 4.
    std::wstring wide = srcCodePage == 1200 ? kit::ReadUtf16(src)
                                            : CodePageToWide(static_cast<const char*>(src), srcCodePage);
    std::string out = dstCodePage == 1200 ? kit::WriteUtf16(wide) : WideToCodePage(wide, dstCodePage);
    out.append(dstCodePage == 1200 ? 2 : 1, '\0');
    if (dst) std::memcpy(dst, out.data(), out.size());
    return static_cast<int>(out.size());
}

void DxSetDefaultCharFormats() {}

// ---- Private font files -------------------------------------------------------------------------

int DxAddFontFile(const char* path) {
    std::string resolved;
    // The file check is made on the game path, and AddPrivateFontFile receives the resolved one.
    if (!path || !ResolveGamePath(path, resolved) || !GamePathIsFile(path)) return -1;
    return kit::AddPrivateFontFile(resolved);
}

int DxRemoveFontFile(const char* path) {
    std::string resolved;
    if (!path || !ResolveGamePath(path, resolved)) return -1;
    return kit::RemovePrivateFontFile(resolved) ? 0 : -1;
}

int DxRemoveFontFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> resolved;
    for (const std::string& path : paths) {
        // emplace_back makes the slot that ResolveGamePath fills; a path that fails is popped
        // again, so it is neither removed nor counted.
        if (ResolveGamePath(path.c_str(), resolved.emplace_back())) continue;
        resolved.pop_back();
    }
    return kit::RemovePrivateFontFiles(resolved);
}

int DxRemoveAllFontFiles() {
    kit::RemoveAllPrivateFontFiles();
    return 0;
}
