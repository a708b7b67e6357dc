#include "os/case_fold.h"

#include <algorithm>

#include "os/case_fold_table.h"
#include "os/utf8.h"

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
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out += static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
            ++i;
            continue;
        }
        // Strict: an overlong or otherwise malformed form of a letter is not that letter.
        const int len = Utf8WellFormedLength(s + i, n - i);
        const char32_t c = len != 0 ? Utf8CodePoint(s + i, len) : 0;
        const char32_t f = len != 0 ? FoldCase(c) : 0;
        if (len == 0 || f == c) {
            // Unchanged characters and bytes that are not UTF-8 are copied as they stand.
            const size_t take = len != 0 ? static_cast<size_t>(len) : 1;
            out.append(name.data() + i, take);
            i += take;
            continue;
        }
        AppendUtf8(out, f);  // the Kelvin sign and the long s fold into ASCII
        i += static_cast<size_t>(len);
    }
    return out;
}
