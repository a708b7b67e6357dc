#include "kit/fonts.h"

#include <string>

namespace {

struct DefaultFont {
    std::string face;
    int size = 16;
    int type = 0;
    int thickness = 5;
};

DefaultFont& Default() {
    static DefaultFont font;
    return font;
}

}  // namespace

int DxSetDefaultFontName(const char* face, int /*charSet*/) {
    Default().face = face != nullptr ? face : "";
    return 0;
}

int DxSetDefaultFontSize(int size) {
    Default().size = size;
    return 0;
}

int DxSetDefaultFontType(int type) {
    Default().type = type;
    return 0;
}

int DxSetDefaultFontThickness(int thickness) {
    Default().thickness = thickness;
    return 0;
}

int DxDrawString(int /*x*/, int /*y*/, const char* /*utf8*/, int /*colour*/, int /*edgeColour*/) {
    // Not yet built: glyph rendering; nothing is drawn.
    return -1;
}

int DxGetStringWidth(const char* /*utf8*/, int /*byteLength*/) {
    // Not yet built: glyph metrics; the width is unknown.
    return -1;
}
