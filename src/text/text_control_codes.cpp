/*
 * Packs numbers into digit bytes, unpacks them again, and builds or measures whole control
 * sequences in the layout the header describes.
 */
#include "text/text_control_codes.h"

namespace text_code {

int DecodeDigits(const unsigned char* p, int digits) {
    switch (digits) {
    case 1: return p[0] - 14;
    // Subtracting 910 removes the +14 from both digits: bytes 16 and 20 give 16*64+20-910 = 134 =
    // 2*64+6.
    case 2: return p[0] * 64 + p[1] - 910;
    default: return (p[0] * 64 + p[1]) * 64 + p[2] - 58254;
    }
}

std::string EncodeDigits(int value, int digits) {
    std::string out;
    if (value < 0) value = 0;
    for (int i = digits - 1; i >= 0; --i) {
        int digit = value;
        for (int k = 0; k < i; ++k) digit /= 64;
        if (i < digits - 1) digit %= 64;
        out += static_cast<char>((digit + 14) & 0xFF);
    }
    return out;
}

std::string MakeSequence(int code, const std::string& parameters, bool closing) {
    std::string out;
    out += kMarker;
    // The length byte counts itself, the code, the parameters and any closing marker.
    out += static_cast<char>(2 + parameters.size() + (closing ? 1 : 0));
    out += static_cast<char>(code);
    out += parameters;
    if (closing) out += kMarker;
    return out;
}

size_t SequenceSize(const std::string& text, size_t pos) {
    if (pos + 1 >= text.size()) return 0;
    const size_t size = 1 + static_cast<unsigned char>(text[pos + 1]);
    // Returns 0 when the length byte is missing or the sequence would run past the text.
    return pos + size <= text.size() ? size : 0;
}

}  // namespace text_code
