#pragma once
// Simple case folding pairs (code point, folded code point), sorted by code point.
struct CaseFoldPair {
    char32_t from;
    char32_t to;
};
extern const CaseFoldPair kCaseFoldPairs[];
extern const unsigned kCaseFoldPairCount;
