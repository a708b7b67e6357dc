/*
 * Encodes bytes into the archive's LZ and Huffman stream layouts. CompressLz picks the rarest byte
 * value as an escape and finds matches through hash chains of four-byte prefixes, with one step of
 * lazy matching. It writes literals and escape-prefixed match codes after a nine-byte header.
 * CompressHuffman scales byte counts into 16-bit weights and builds the tree by the format's scan
 * rule. It writes the sizes and weight deltas most significant bit first, then appends the codes
 * packed least significant bit first.
 */
#include "support/archive_compress.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace dunro_test {
namespace {

constexpr size_t kMinMatch = 4;
// A match length is stored as length minus kMinMatch: five low bits go in the code byte and the
// rest in an optional extra byte. So 4 + 8191 = 8195 is the longest length that fits.
constexpr size_t kMaxMatch = 8195;
// The distance minus one is written in up to three bytes, which covers distances 1 to 2^24.
constexpr size_t kMaxDistance = 1u << 24;
constexpr int kHashBits = 16;
constexpr int kChainDepth = 48;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Hash4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Most significant bit first, as the Huffman header is read.
struct MsbWriter {
    std::vector<uint8_t> bytes;
    int used = 8;
    void Put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> used);
            ++used;
        }
    }
};

int BitsFor(uint64_t v) {
    // Counts significant bits with a minimum of one, so 0 and 1 both give 1 and 5 gives 3.
    int n = 1;
    while (n < 64 && (v >> n) != 0) ++n;
    return n;
}

}  // namespace

std::vector<uint8_t> CompressLz(const uint8_t* data, size_t size) {
    std::array<size_t, 256> counts{};
    for (size_t i = 0; i < size; ++i) counts[data[i]]++;
    // Ties go to the lowest byte value. For empty input every count is zero and the escape is 0.
    const uint8_t escape = static_cast<uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());

    std::vector<uint8_t> out;
    PutU32(out, static_cast<uint32_t>(size));
    PutU32(out, 0);  // stream size, filled in at the end
    out.push_back(escape);

    std::vector<int64_t> head(size_t{1} << kHashBits, -1);
    // head holds the newest position for each hash, and prev links each position to the previous
    // one with the same hash. A value of -1 ends a chain.
    std::vector<int64_t> prev(size, -1);
    auto insert = [&](size_t pos) {
        // Positions with fewer than four bytes left are never hashed, so Hash4 never reads past
        // the input.
        if (pos + kMinMatch > size) return;
        uint32_t h = Hash4(data + pos);
        prev[pos] = head[h];
        head[h] = static_cast<int64_t>(pos);
    };

    // The longest match at a position among the last kChainDepth with the same 4-byte hash.
    auto longest = [&](size_t at, size_t& bestDistance) {
        size_t bestLength = 0;
        if (at + kMinMatch > size) return bestLength;
        int64_t candidate = head[Hash4(data + at)];
        for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
            const size_t distance = at - static_cast<size_t>(candidate);
            if (distance > kMaxDistance) break;
            const size_t limit = std::min(kMaxMatch, size - at);
            size_t length = 0;
            while (length < limit && data[static_cast<size_t>(candidate) + length] == data[at + length]) ++length;
            if (length > bestLength) {
                bestLength = length;
                bestDistance = distance;
                if (length == limit) break;
            }
            candidate = prev[static_cast<size_t>(candidate)];
        }
        return bestLength;
    };

    size_t i = 0;
    while (i < size) {
        size_t bestDistance = 0;
        size_t bestLength = longest(i, bestDistance);
        // Only matches under 64 bytes try the look-ahead. Position i is inserted first so that the
        // search at i + 1 can find a match at distance 1.
        if (bestLength >= kMinMatch && bestLength < 64) {
            // One step of lazy matching: a longer match one byte on wins over this one.
            insert(i);
            size_t nextDistance = 0;
            const size_t next = longest(i + 1, nextDistance);
            // For example, a 5-byte match at i loses to a 7-byte match at i + 1, at the cost of
            // one literal. A 6-byte match at i + 1 would not win.
            if (next > bestLength + 1) {
                out.push_back(data[i]);
                if (data[i] == escape) out.push_back(escape);
                ++i;
                bestLength = next;
                bestDistance = nextDistance;
            } else {
                // Undo: position i is inserted again below with the rest of the match.
                head[Hash4(data + i)] = prev[i];
            }
        }
        if (bestLength >= kMinMatch) {
            const size_t field = bestLength - kMinMatch;
            const size_t d = bestDistance - 1;
            // The selector is the number of distance bytes that follow, minus one. Distance 300
            // gives d = 299, selector 1 and two bytes.
            const unsigned selector = d < 0x100 ? 0 : d < 0x10000 ? 1 : 2;
            unsigned code = static_cast<unsigned>((field & 31) << 3) | selector;
            if (field >> 5) code |= 4;
            out.push_back(escape);
            // The code byte is bumped past the escape value so it never equals the escape, and an
            // escape followed by the escape stays a literal. The largest code, 31 << 3 | 4 | 2 =
            // 254, still fits after the bump.
            out.push_back(static_cast<uint8_t>(code >= escape ? code + 1 : code));
            if (field >> 5) out.push_back(static_cast<uint8_t>(field >> 5));
            for (unsigned b = 0; b <= selector; ++b) out.push_back(static_cast<uint8_t>(d >> (8 * b)));
            for (size_t k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else {
            out.push_back(data[i]);
            if (data[i] == escape) out.push_back(escape);
            insert(i);
            ++i;
        }
    }
    const uint32_t streamSize = static_cast<uint32_t>(out.size());
    for (int b = 0; b < 4; ++b) out[4 + b] = static_cast<uint8_t>(streamSize >> (8 * b));
    return out;
}

std::vector<uint8_t> CompressHuffman(const uint8_t* data, size_t size) {
    // Weights: byte counts scaled into 16 bits; a byte that occurs keeps at least weight 1.
    std::array<uint64_t, 256> counts{};
    for (size_t i = 0; i < size; ++i) counts[data[i]]++;
    const uint64_t most = *std::max_element(counts.begin(), counts.end());
    std::array<uint16_t, 256> weight{};
    for (int s = 0; s < 256; ++s) {
        // If the commonest byte occurs 131070 times, a byte seen once scales to 0 and is lifted to
        // 1 below. With empty input most is 0 and no division happens.
        uint64_t w = most > 65535 ? counts[s] * 65535 / most : counts[s];
        if (counts[s] > 0 && w == 0) w = 1;
        weight[s] = static_cast<uint16_t>(w);
    }

    // The tree by the format's rule: repeatedly scan the parentless nodes made so far in index
    // order; a strictly lighter node displaces the first pick (which becomes the second), or else a
    // node strictly lighter than the second pick displaces it.
    constexpr int kNodes = 511;
    std::array<uint64_t, kNodes> w{};
    std::array<int, kNodes> parent;
    std::array<int, kNodes> bit{};
    parent.fill(-1);
    for (int s = 0; s < 256; ++s) w[s] = weight[s];
    // Each pass joins two parentless nodes into node made, so 255 passes leave node 510 as the
    // root. Bytes with weight zero still get leaves and codes.
    for (int made = 256; made < kNodes; ++made) {
        int m1 = -1, m2 = -1;
        for (int n = 0; n < made; ++n) {
            if (parent[n] != -1) continue;
            if (m1 < 0) {
                m1 = n;
            } else if (w[n] < w[m1]) {
                m2 = m1;
                m1 = n;
            } else if (m2 < 0 || w[n] < w[m2]) {
                m2 = n;
            }
        }
        w[made] = w[m1] + w[m2];
        parent[m1] = made;
        parent[m2] = made;
        bit[m1] = 0;
        bit[m2] = 1;
    }
    // Each leaf's code, root edge first.
    std::array<std::vector<uint8_t>, 256> codes;
    for (int s = 0; s < 256; ++s) {
        for (int n = s; parent[n] != -1; n = parent[n]) codes[s].push_back(static_cast<uint8_t>(bit[n]));
        std::reverse(codes[s].begin(), codes[s].end());
    }

    // Code bits, least significant bit of each byte first.
    std::vector<uint8_t> body;
    int used = 8;
    for (size_t i = 0; i < size; ++i) {
        for (uint8_t b : codes[data[i]]) {
            if (used == 8) {
                body.push_back(0);
                used = 0;
            }
            if (b) body.back() |= static_cast<uint8_t>(1u << used);
            ++used;
        }
    }

    MsbWriter header;
    const int sizeBits = BitsFor(size);
    // Each size is written as a 6-bit bit count minus one, then the value in that many bits. The
    // packed size counts body bytes.
    header.Put(static_cast<uint64_t>(sizeBits - 1), 6);
    header.Put(size, sizeBits);
    const int packedBits = BitsFor(body.size());
    header.Put(static_cast<uint64_t>(packedBits - 1), 6);
    header.Put(body.size(), packedBits);
    for (int s = 0; s < 256; ++s) {
        const int delta = s == 0 ? weight[0] : static_cast<int>(weight[s]) - static_cast<int>(weight[s - 1]);
        const uint64_t magnitude = static_cast<uint64_t>(delta < 0 ? -delta : delta);
        int code = 0;
        while ((magnitude >> ((code + 1) * 2)) != 0) ++code;
        header.Put(static_cast<uint64_t>(code), 3);
        header.Put(delta < 0 ? 1 : 0, 1);
        header.Put(magnitude, (code + 1) * 2);
    }
    std::vector<uint8_t> out = std::move(header.bytes);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace dunro_test
