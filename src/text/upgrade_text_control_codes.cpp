/*
 * Rewrites each recognised two-byte control sequence (0x01, old code) into the current form (0x01,
 * length, code) by looking the old code up in a fixed table. The parameter bytes that follow stay
 * where they are and are stepped over. An unrecognised code, or a marker as the last byte, is left
 * as it is.
 */
#include "text/upgrade_text_control_codes.h"

#include <array>

namespace {

// One table row: the old code byte, the length byte L of the new form, and the code byte written
// after it.
struct OldCode {
    unsigned char oldCode, length, code;
};

// In the order the table is searched.
constexpr std::array<OldCode, 28> kOldCodes{{
    {1, 2, 1},     {2, 6, 2},     {17, 4, 0x11}, {3, 5, 3},     {4, 5, 4},     {5, 2, 5},     {6, 2, 6},
    {7, 3, 7},     {9, 2, 9},     {32, 2, 0x20}, {11, 2, 0x0B}, {12, 6, 0x0C}, {14, 2, 0x0E}, {15, 2, 0x0F},
    {16, 2, 0x10}, {18, 4, 0x12}, {19, 2, 0x13}, {20, 2, 0x14}, {21, 2, 0x15}, {22, 5, 0x16}, {23, 2, 0x17},
    {24, 5, 0x18}, {25, 5, 0x19}, {26, 2, 0x1A}, {27, 2, 0x1B}, {29, 5, 0x1D}, {30, 5, 0x1E}, {31, 2, 0x01},
}};

}  // namespace

std::string UpgradeTextControlCodes(std::string text) {
    if (text.find('\x01') == std::string::npos) return text;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\x01' && i + 1 < text.size()) {
            const auto old = static_cast<unsigned char>(text[i + 1]);
            for (const OldCode& entry : kOldCodes) {
                if (entry.oldCode != old) continue;
                text[i + 1] = static_cast<char>(entry.length);
                // The insert shifts the parameters one place right. With L = 2, as for old code 5,
                // "\x01\x05" becomes "\x01\x02\x05" and i lands at 3, just past the sequence.
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(i + 2), static_cast<char>(entry.code));
                // Past the parameter bytes, which keep their old form.
                i += entry.length;
                break;
            }
        }
        ++i;
    }
    return text;
}
