#include "presentation/text_codes.h"

#include <algorithm>

namespace {

constexpr char kMarker = 0x01;

bool IsStoredBackslash(const std::string& text, size_t i) {
    return i + 2 < text.size() && text[i] == kMarker && text[i + 1] == 0x02 && text[i + 2] == kMarker;
}

// Length of the control sequence at i (marker included); a damaged one ends at the text's end.
size_t SequenceLength(const std::string& text, size_t i) {
    if (i + 1 >= text.size()) return text.size() - i;
    size_t length = 1 + static_cast<unsigned char>(text[i + 1]);
    return std::min(length, text.size() - i);
}

std::string ConvertSequences(const std::string& text, bool oneLine) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == kMarker) {
            if (IsStoredBackslash(text, i)) out += '\\';
            i += std::max<size_t>(1, SequenceLength(text, i));
            continue;
        }
        if (oneLine && (text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
            out += "\\n";
            if (text[i] == '\r') ++i;
        } else {
            out += text[i];
        }
        ++i;
    }
    return out;
}

}  // namespace

std::string ExpandTextCodes(const std::string& text, int, int, int, int, int, const std::string& prefix,
                            const std::string& suffix, int) {
    return prefix + text + suffix;
}

std::string ControlCodesToEscapes(const std::string& text) { return ConvertSequences(text, false); }

std::string ControlCodesToOneLine(const std::string& text) { return ConvertSequences(text, true); }

std::string DecodeBackslashCodes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (IsStoredBackslash(text, i)) {
            out += '\\';
            i += 3;
        } else if (text[i] == kMarker) {
            size_t n = std::max<size_t>(1, SequenceLength(text, i));
            out.append(text, i, n);
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}
