#include "os/case_fold.h"

#include <algorithm>

#include "os/case_fold_table.h"

char32_t FoldCase(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const CaseFoldPair* end = kCaseFoldPairs + kCaseFoldPairCount;
    const CaseFoldPair* it =
        std::lower_bound(kCaseFoldPairs, end, c, [](const CaseFoldPair& p, char32_t v) { return p.from < v; });
    return (it != end && it->from == c) ? it->to : c;
}

std::string FoldNameUtf8(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    size_t i = 0;
    auto cont = [&](size_t k) { return k < n && (s[k] & 0xC0) == 0x80; };
    while (i < n) {
        unsigned b = s[i];
        char32_t c = 0;
        size_t len = 0;
        if (b < 0x80) {
            out += static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
        }
        char32_t f = len != 0 ? FoldCase(c) : 0;
        if (len == 0 || f == c) {
            // Unchanged characters and bytes that are not UTF-8 are copied as they stand.
            size_t take = len != 0 ? len : 1;
            out.append(name.data() + i, take);
            i += take;
            continue;
        }
        if (f < 0x80) {
            out += static_cast<char>(f);  // the Kelvin sign and the long s fold into ASCII
        } else if (f < 0x800) {
            out += static_cast<char>(0xC0 | (f >> 6));
            out += static_cast<char>(0x80 | (f & 0x3F));
        } else if (f < 0x10000) {
            out += static_cast<char>(0xE0 | (f >> 12));
            out += static_cast<char>(0x80 | ((f >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (f & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (f >> 18));
            out += static_cast<char>(0x80 | ((f >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((f >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (f & 0x3F));
        }
        i += len;
    }
    return out;
}
