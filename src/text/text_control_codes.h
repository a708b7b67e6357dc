#pragma once
// Control sequences inside stored texts: byte 0x01, a length byte A counting itself and every byte
// after it, a code byte, then A - 2 parameter bytes. Numbers are base-64 digits each stored as
// digit + 14, so no parameter byte is ever 0x00, 0x01, 0x0A or 0x0D.
#include <cstddef>
#include <cstdint>
#include <string>

namespace text_code {

constexpr char kMarker = 0x01;

enum Code : int {
    kBackslash = 1,
    kColour = 2,
    kFontSize = 3,
    kLineHeight = 4,
    kEdgeOn = 5,
    kEdgeOff = 6,
    kNarrow = 7,
    kRuby = 9,
    kInstantOff = 11,
    kSpeed = 12,
    kPause = 14,
    kKeyWait = 15,
    kCloseWithoutKey = 16,
    kFontSlot = 17,
    kLineGap = 18,
    kAlignLeft = 19,
    kAlignCentre = 20,
    kAlignRight = 21,
    kIcon = 22,
    kImage = 23,
    kMoveX = 24,
    kMoveY = 25,
    kAntialiasOn = 26,
    kAntialiasOff = 27,
    kPenX = 29,
    kPenY = 30,
    kIconNearest = 31,
    kInstantOn = 32,
    kEdgeColour = 33,
    kImageNearest = 34,
    kEdgeWidth = 35,
    kShadowColour = 36,
    kIconSize = 37,
    kLineStartX = 38,
    kFontSizeChange = 39,
    kShadowOn = 40,
    kShadowOff = 41,
};

// Value of 1, 2 or 3 digit bytes starting at p (the caller has checked they exist).
int DecodeDigits(const unsigned char* p, int digits);
// The digit bytes of a non-negative value; the leading digit takes whatever does not fit.
std::string EncodeDigits(int value, int digits);

// A whole sequence: marker, length byte, code and parameter bytes (closing 0x01 added when asked).
std::string MakeSequence(int code, const std::string& parameters = {}, bool closing = false);

// Bytes the sequence at `pos` occupies (1 + A), or 0 when it does not fit in the text.
size_t SequenceSize(const std::string& text, size_t pos);

}  // namespace text_code
