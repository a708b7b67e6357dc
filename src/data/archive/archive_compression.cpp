#include "data/archive/archive_compression.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t LoadU64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);  // little-endian host
    return v;
}

// ---- Huffman code tree ---------------------------------------------------------------------------

constexpr int kLeafCount = 256;
constexpr int kNodeCount = 511;
constexpr int kRoot = kNodeCount - 1;
constexpr int kTableBits = 11;
constexpr int kTableSize = 1 << kTableBits;

// A node's children by edge bit; a leaf has none (-1).
struct HuffmanTree {
    int child[kNodeCount][2];
};

// Joins the two lightest parentless nodes until one is left; ties go to the lower index, and the
// lighter (first) node takes edge bit 0. Leaves sorted by (weight, index) and the joined nodes,
// which come out in non-decreasing weight and rising index, form two ordered queues, so taking the
// smaller front twice is the same choice as scanning every parentless node.
void BuildTree(const uint16_t weights[kLeafCount], HuffmanTree& tree) {
    // Every node starts childless (all bytes 0xFF is -1); a joined node's weight is written when
    // it is made.
    std::memset(tree.child, 0xFF, sizeof tree.child);
    // One slot past the nodes: the joined queue's front reads it while that queue is empty.
    uint64_t weight[kNodeCount + 1];
    // Sorted by (weight, index): a counting sort on the weight's low byte, then on its high byte,
    // each keeping the order before it, starting from index order. It takes fewer steps than a
    // comparison sort of the 256 leaves, which every stream pays for.
    int low[kLeafCount + 1] = {};
    int high[kLeafCount + 1] = {};
    for (int i = 0; i < kLeafCount; ++i) {
        const unsigned w = weights[i];
        weight[i] = w;
        ++low[(w & 0xFF) + 1];
        ++high[(w >> 8) + 1];
    }
    for (int b = 0; b < kLeafCount; ++b) {
        low[b + 1] += low[b];
        high[b + 1] += high[b];
    }
    std::array<int, kLeafCount> byLowByte;
    for (int i = 0; i < kLeafCount; ++i) byLowByte[static_cast<size_t>(low[weights[i] & 0xFF]++)] = i;
    std::array<int, kLeafCount> leaves;
    // The leaves' weights in queue order, and past the last one a weight no node reaches (at most
    // 256 * 65535), so that neither queue's front needs a test for being empty: the two are never
    // empty at once.
    constexpr uint64_t kNoNode = ~uint64_t{0};
    std::array<uint64_t, kLeafCount + 1> leafWeight;
    for (const int leaf : byLowByte) {
        const size_t at = static_cast<size_t>(high[weights[leaf] >> 8]++);
        leaves[at] = leaf;
        leafWeight[at] = weights[leaf];
    }
    leafWeight[kLeafCount] = kNoNode;
    // The fronts' weights are kept at hand; the joined front is read again once a node is made,
    // which may be that front.
    int leafNext = 0;
    int joinedNext = kLeafCount;
    uint64_t leafFront = leafWeight[0];
    uint64_t joinedFront = kNoNode;
    auto takeLightest = [&](uint64_t& taken) {
        if (leafFront <= joinedFront) {
            taken = leafFront;
            const int leaf = leaves[static_cast<size_t>(leafNext)];
            leafFront = leafWeight[static_cast<size_t>(++leafNext)];
            return leaf;
        }
        taken = joinedFront;
        joinedFront = weight[++joinedNext];
        return joinedNext - 1;
    };
    weight[kLeafCount] = kNoNode;
    for (int made = kLeafCount; made < kNodeCount; ++made) {
        uint64_t w1, w2;
        const int m1 = takeLightest(w1);
        const int m2 = takeLightest(w2);
        weight[made] = w1 + w2;
        weight[made + 1] = kNoNode;
        joinedFront = weight[joinedNext];
        tree.child[made][0] = m1;
        tree.child[made][1] = m2;
    }
}

// A lookup entry for the next kTableBits stream bits (first bit = bit 0 of the index): the node
// reached, the bits used, and whether that node is a leaf.
struct TableEntry {
    uint16_t node;
    uint8_t length;
    uint8_t leaf;
};

void BuildTable(const HuffmanTree& tree, TableEntry table[kTableSize]) {
    // Walk every node down to depth kTableBits; record the code of each (root edge = bit 0).
    struct Item {
        int node;
        int depth;
        uint32_t code;
    };
    Item stack[kNodeCount];
    int top = 0;
    stack[top++] = {kRoot, 0, 0};
    while (top > 0) {
        Item it = stack[--top];
        bool leaf = tree.child[it.node][0] < 0;
        if (leaf || it.depth == kTableBits) {
            const TableEntry e{static_cast<uint16_t>(it.node), static_cast<uint8_t>(it.depth), static_cast<uint8_t>(leaf)};
            for (uint32_t idx = it.code; idx < static_cast<uint32_t>(kTableSize); idx += 1u << it.depth) table[idx] = e;
            continue;
        }
        for (int b = 0; b < 2; ++b) stack[top++] = {tree.child[it.node][b], it.depth + 1, it.code | (static_cast<uint32_t>(b) << it.depth)};
    }
}

// For long outputs: the next kPairBits stream bits decode to one or two whole codes at once.
// Entry: bits 0..5 the bits used (so a shift by the entry itself uses them), bits 6..7 how many
// symbols (0: the codes go deeper), bits 8..15 and 16..23 the symbols, or for 0 symbols bits 8..16
// the node reached.
constexpr int kPairBits = 12;
constexpr int kPairTableSize = 1 << kPairBits;
// From 16 KiB on, building the table costs less than it saves (about 10 µs, a few thousand codes).
constexpr size_t kPairTableMinOutput = 16 * 1024;

// Composed from the one-code table: an entry there already names the code that the first bits
// hold and its length, so no index walks the tree more than one step. Indexes i and i + 2048 share
// their first code unless it is longer than the one-code table, so they are made together.
void BuildPairTable(const HuffmanTree& tree, const TableEntry table[kTableSize], uint32_t pairs[kPairTableSize]) {
    static_assert(kPairBits == kTableBits + 1);
    for (uint32_t i = 0; i < static_cast<uint32_t>(kTableSize); ++i) {
        const TableEntry first = table[i];
        if (first.leaf) {
            const uint32_t used = first.length;
            const uint32_t one = used | 1u << 6 | static_cast<uint32_t>(first.node) << 8;
            for (const uint32_t idx : {i, i | kTableSize}) {
                // The bits after the first code (those above kPairBits zero) start the second. In
                // `ends`, bit L is set when that code is a leaf ending in range after L bits; the
                // entry then adds its length, one more symbol and the symbol, by arithmetic alone.
                const TableEntry second = table[idx >> used];
                const uint32_t ends = ((1u << ((kPairBits + 1 - second.length) & 31)) - 2) & (0u - second.leaf);
                const uint32_t fits = (ends >> (used & 31)) & 1;
                const uint32_t add = second.length | 1u << 6 | static_cast<uint32_t>(second.node) << 16;
                pairs[idx] = one + (add & (0u - fits));
            }
            continue;
        }
        // The first code goes deeper than the table: the next bit takes one more step, and no
        // second code fits after twelve bits.
        for (const uint32_t b : {0u, 1u}) {
            const int node = tree.child[first.node][b];
            const uint32_t symbols = tree.child[node][0] < 0 ? 1u : 0u;
            pairs[i | b << kTableBits] =
                static_cast<uint32_t>(kPairBits) | symbols << 6 | static_cast<uint32_t>(node) << 8;
        }
    }
}

// Short outputs walk the tree bit by bit: a few hundred codes cost less than filling the table.
constexpr size_t kTableMinOutput = 512;

bool ExpandByTree(const HuffmanTree& tree, const uint8_t* stream, size_t pos, size_t streamSize, uint8_t* out,
                  uint8_t* outEnd) {
    const uint8_t* in = stream + pos;
    const uint8_t* const end = stream + streamSize;
    unsigned bits = 0;
    int count = 0;
    while (out < outEnd) {
        int node = kRoot;
        while (tree.child[node][0] >= 0) {
            if (count == 0) {
                if (in == end) return false;
                bits = *in++;
                count = 8;
            }
            node = tree.child[node][bits & 1];
            bits >>= 1;
            --count;
        }
        *out++ = static_cast<uint8_t>(node);
    }
    return true;
}

// The 256 weights, each a 4-bit head (width code, sign bit) and a value of 2 to 16 bits; the first
// is the value itself, each later one the one before plus or minus its value. Where eight bytes
// remain, a weight is cut from one load; near the end ReadBits takes the fields one by one. The
// sign is applied by arithmetic: this runs for every stream, and a comparison per weight shows.
void ReadWeights(BitReader& header, uint16_t weights[kLeafCount]) {
    const auto next = [&header](unsigned& head) {
        if (header.size - header.bytePos < 8) {
            head = static_cast<unsigned>(ReadBits(header, 4));
            return static_cast<unsigned>(ReadBits(header, static_cast<int>(((head >> 1) + 1) * 2)));
        }
        const uint64_t word = __builtin_bswap64(LoadU64(header.data + header.bytePos)) << (header.bitPos & 7);
        head = static_cast<unsigned>(word >> 60);
        const unsigned width = ((head >> 1) + 1) * 2;
        const unsigned end = static_cast<unsigned>(header.bitPos) + 4 + width;
        header.bytePos += end >> 3;
        header.bitPos = static_cast<int>(end & 7);
        return static_cast<unsigned>((word << 4) >> ((64 - width) & 63));
    };
    unsigned head;
    unsigned previous = next(head);
    weights[0] = static_cast<uint16_t>(previous);
    for (int i = 1; i < kLeafCount; ++i) {
        const unsigned value = next(head);
        const unsigned minus = head & 1;
        previous += (value ^ (0u - minus)) + minus;
        weights[i] = static_cast<uint16_t>(previous);
    }
}

}  // namespace

uint64_t ReadBits(BitReader& reader, int n) {
    // Eight bytes ahead: one big-endian load holds the field (bitPos + n stays below 64).
    if (n <= 56 && reader.bytePos < reader.size && reader.size - reader.bytePos >= 8) {
        if (n <= 0) return 0;
        const uint64_t word = __builtin_bswap64(LoadU64(reader.data + reader.bytePos));
        const int end = reader.bitPos + n;
        reader.bytePos += static_cast<uint64_t>(end >> 3);
        reader.bitPos = end & 7;
        // Both shifts are below 64 here; the masks say so to the compiler, which then drops the
        // sanitizer's shift checks.
        return (word << ((end - n) & 63)) >> ((64 - n) & 63);
    }
    uint64_t value = 0;
    // As many bits as the current byte holds at a time.
    while (n > 0) {
        if (reader.bytePos >= reader.size) {
            reader.overrun = true;
            return 0;
        }
        const int left = 8 - reader.bitPos;
        const int take = std::min(n, left);
        const unsigned byte = reader.data[reader.bytePos];
        value = value << take | ((byte >> (left - take)) & ((1u << take) - 1));
        n -= take;
        reader.bitPos += take;
        if (reader.bitPos == 8) {
            reader.bitPos = 0;
            reader.bytePos++;
        }
    }
    return value;
}

int64_t ExpandLz(const uint8_t* stream, size_t streamSize, uint8_t* output, size_t outputSize) {
    if (stream == nullptr || streamSize < kLzHeaderSize) return -1;
    const uint64_t decoded = LoadU32(stream);
    if (output == nullptr) return static_cast<int64_t>(decoded);
    const uint64_t declared = LoadU32(stream + 4);
    if (declared < kLzHeaderSize || declared > streamSize || decoded > outputSize) return -1;
    const uint8_t escape = stream[8];
    const uint64_t escapes = 0x0101010101010101ull * escape;
    const uint8_t* in = stream + kLzHeaderSize;
    const uint8_t* const end = stream + declared;
    uint8_t* out = output;
    uint8_t* const outEnd = output + decoded;

    while (in < end) {
        // Literals, eight at a time while none of the eight is the escape byte.
        while (end - in >= 8 && outEnd - out >= 8) {
            const uint64_t word = LoadU64(in);
            const uint64_t x = word ^ escapes;
            if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0) break;
            std::memcpy(out, &word, 8);
            in += 8;
            out += 8;
        }
        if (in == end) break;
        if (*in != escape) {
            if (out >= outEnd) return -1;
            *out++ = *in++;
            continue;
        }
        if (++in >= end) return -1;
        unsigned code = *in++;
        if (code == escape) {
            if (out >= outEnd) return -1;
            *out++ = static_cast<uint8_t>(escape);
            continue;
        }
        if (code > escape) --code;  // codes never carry the escape value itself
        size_t length = code >> 3;
        if (code & 4) {
            if (in >= end) return -1;
            length |= static_cast<size_t>(*in++) << 5;
        }
        length += 4;
        const int selector = static_cast<int>(code & 3);
        if (selector == 3) return -1;
        if (end - in < selector + 1) return -1;
        size_t distance = in[0];
        if (selector >= 1) distance |= static_cast<size_t>(in[1]) << 8;
        if (selector >= 2) distance |= static_cast<size_t>(in[2]) << 16;
        in += selector + 1;
        distance += 1;
        const size_t room = static_cast<size_t>(outEnd - out);
        if (distance > static_cast<size_t>(out - output) || length > room) return -1;

        const uint8_t* from = out - distance;
        if (distance >= 8 && length + 8 <= room) {
            // Whole words; each reads bytes at least 8 back, already final. The last word may run
            // past the match into bytes that later codes overwrite.
            uint8_t* const stop = out + length;
            do {
                uint64_t w;
                std::memcpy(&w, from, 8);
                std::memcpy(out, &w, 8);
                out += 8;
                from += 8;
            } while (out < stop);
            out = stop;
        } else if (distance >= length) {
            std::memcpy(out, from, length);
            out += length;
        } else if (distance == 1) {
            std::memset(out, *from, length);
            out += length;
        } else {
            // Overlapping: the last `distance` bytes repeat. Chunks double, each one non-overlapping.
            size_t chunk = distance;
            while (length > 0) {
                size_t n = std::min(chunk, length);
                std::memcpy(out, from, n);
                out += n;
                length -= n;
                chunk *= 2;
            }
        }
    }
    return out == outEnd ? static_cast<int64_t>(decoded) : -1;
}

int64_t MeasureLz(const uint8_t* stream, size_t streamSize) {
    if (stream == nullptr || streamSize < kLzHeaderSize) return -1;
    const uint64_t declared = LoadU32(stream + 4);
    if (declared < kLzHeaderSize || declared > streamSize) return -1;
    const uint8_t escape = stream[8];
    const uint8_t* in = stream + kLzHeaderSize;
    const uint8_t* const end = stream + declared;
    uint64_t produced = 0;
    while (in < end) {
        const uint8_t* literal = static_cast<const uint8_t*>(std::memchr(in, escape, static_cast<size_t>(end - in)));
        if (literal == nullptr) return static_cast<int64_t>(produced + static_cast<uint64_t>(end - in));
        produced += static_cast<uint64_t>(literal - in);
        in = literal + 1;
        if (in >= end) return -1;
        unsigned code = *in++;
        if (code == escape) {
            ++produced;
            continue;
        }
        if (code > escape) --code;
        uint64_t length = code >> 3;
        if (code & 4) {
            if (in >= end) return -1;
            length |= static_cast<uint64_t>(*in++) << 5;
        }
        const int selector = static_cast<int>(code & 3);
        if (selector == 3 || end - in < selector + 1) return -1;
        uint64_t distance = in[0];
        if (selector >= 1) distance |= static_cast<uint64_t>(in[1]) << 8;
        if (selector >= 2) distance |= static_cast<uint64_t>(in[2]) << 16;
        in += selector + 1;
        if (distance + 1 > produced) return -1;
        produced += length + 4;
    }
    return static_cast<int64_t>(produced);
}

int64_t ExpandHuffman(const uint8_t* stream, size_t streamSize, uint8_t* output, size_t outputSize) {
    if (stream == nullptr) return -1;
    BitReader header{stream, streamSize, 0, 0, false};
    const int sizeBits = static_cast<int>(ReadBits(header, 6)) + 1;
    const uint64_t decoded = ReadBits(header, sizeBits);
    const int packedBits = static_cast<int>(ReadBits(header, 6)) + 1;
    ReadBits(header, packedBits);
    uint16_t weights[kLeafCount];
    ReadWeights(header, weights);
    if (header.overrun || decoded > static_cast<uint64_t>(INT64_MAX)) return -1;
    if (output == nullptr) return static_cast<int64_t>(decoded);
    if (decoded > outputSize) return -1;
    if (decoded == 0) return 0;

    size_t pos = header.bytePos + (header.bitPos != 0 ? 1 : 0);
    // Every code is at least one bit (the root always has two children): a stream with fewer bits
    // than the output has symbols runs out whatever it holds, so no tree or table is built for it.
    if ((decoded + 7) / 8 > streamSize - pos) return -1;
    HuffmanTree tree;
    BuildTree(weights, tree);
    if (decoded < kTableMinOutput) {
        return ExpandByTree(tree, stream, pos, streamSize, output, output + decoded) ? static_cast<int64_t>(decoded) : -1;
    }
    TableEntry table[kTableSize];
    BuildTable(tree, table);

    // Code bits are taken least significant first: the buffer holds the next bits from bit 0 up.
    // The hot loops compare pointers against limits worked out here (the stream holds at least 64
    // bytes and the output 512 here), not sizes left, and test them once per turn.
    const uint8_t* in = stream + pos;
    const uint8_t* const inEnd = stream + streamSize;
    const uint8_t* const inWide = inEnd - 8;  // from here on, eight bytes remain
    uint64_t bits = 0;
    int count = 0;
    // With eight bytes left: the hot loops refill without a test.
    auto refillWide = [&]() {
        bits |= LoadU64(in) << (count & 63);
        in += static_cast<unsigned>(63 - count) >> 3;  // unsigned: the step is never negative
        count |= 56;
    };
    auto refill = [&]() {
        if (in <= inWide) {
            refillWide();
        } else {
            while (count <= 56 && in < inEnd) {
                bits |= static_cast<uint64_t>(*in++) << (count & 63);
                count += 8;
            }
        }
    };

    uint8_t* out = output;
    uint8_t* const outEnd = output + decoded;
    uint8_t* const outWide = outEnd - 8;  // up to here, an eight-byte store fits
    // Finishes a code longer than the table from the node the table reached; false when the
    // stream ends first.
    auto finishLongCode = [&](int node) {
        while (tree.child[node][0] >= 0) {
            if (count == 0) {
                refill();
                if (count == 0) return false;
            }
            node = tree.child[node][bits & 1];
            bits >>= 1;
            --count;
        }
        *out++ = static_cast<uint8_t>(node);
        return true;
    };
    // Long outputs pay for a bigger table that gives two short codes at once. Four lookups of at
    // most 12 bits each fit the 56 bits a full refill guarantees.
    if (decoded >= kPairTableMinOutput) {
        static thread_local uint32_t pairs[kPairTableSize];
        BuildPairTable(tree, table, pairs);
        while (out <= outWide && in <= inWide) {
            refillWide();
            // The four entries looked up ahead, and tested once: most turns hold no code longer than
            // the table. An entry names 1 or 2 symbols (bit 6 or 7), or 0 when its code goes deeper.
            const uint32_t e1 = pairs[bits & (kPairTableSize - 1)];
            const uint32_t at2 = e1 & 63;
            const uint32_t e2 = pairs[(bits >> at2) & (kPairTableSize - 1)];
            const uint32_t at3 = at2 + (e2 & 63);
            const uint32_t e3 = pairs[(bits >> (at3 & 63)) & (kPairTableSize - 1)];
            const uint32_t at4 = at3 + (e3 & 63);
            const uint32_t e4 = pairs[(bits >> (at4 & 63)) & (kPairTableSize - 1)];
            const uint32_t named = (e1 | e1 >> 1) & (e2 | e2 >> 1) & (e3 | e3 >> 1) & (e4 | e4 >> 1) & 0x40;
            if (__builtin_expect(named != 0, 1)) {
                const uint32_t used = at4 + (e4 & 63);
                bits >>= used & 63;
                count -= static_cast<int>(used);
                // The up to eight symbols gathered in one word and stored once (the loop's test left
                // eight bytes of room): one store and one step of the output pointer, not four.
                const uint32_t n1 = (e1 >> 6 & 3) * 8;
                const uint32_t n2 = n1 + (e2 >> 6 & 3) * 8;
                const uint32_t n3 = n2 + (e3 >> 6 & 3) * 8;
                const uint64_t word = (e1 >> 8 & 0xFFFF) | static_cast<uint64_t>(e2 >> 8 & 0xFFFF) << (n1 & 63) |
                                      static_cast<uint64_t>(e3 >> 8 & 0xFFFF) << (n2 & 63) |
                                      static_cast<uint64_t>(e4 >> 8 & 0xFFFF) << (n3 & 63);
                std::memcpy(out, &word, 8);
                out += (n3 >> 3) + (e4 >> 6 & 3);
                continue;
            }
#define DUNRO_HUFFMAN_PAIR()                                          \
    {                                                                 \
        const uint32_t e = pairs[bits & (kPairTableSize - 1)];        \
        bits >>= e & 63;                                              \
        count -= static_cast<int>(e & 63);                            \
        if (__builtin_expect((e & 0xC0) == 0, 0)) {                   \
            if (!finishLongCode(static_cast<int>(e >> 8))) return -1; \
            continue;                                                 \
        }                                                             \
        const uint16_t two = static_cast<uint16_t>(e >> 8);           \
        std::memcpy(out, &two, 2);                                    \
        out += e >> 6 & 3;                                            \
    }
            DUNRO_HUFFMAN_PAIR()
            DUNRO_HUFFMAN_PAIR()
            DUNRO_HUFFMAN_PAIR()
            DUNRO_HUFFMAN_PAIR()
#undef DUNRO_HUFFMAN_PAIR
        }
    }
    // One code per lookup; a full refill holds five codes of the table's length. As above, the five
    // entries are looked up ahead (an entry whose code goes deeper uses the table's length, so the
    // later lookups stay within the refill) and stored as one word when all five name a symbol.
    // Each lookup shifts the bits on as a step at a time would: no addition joins the chain from one
    // lookup to the next.
    while (out <= outWide && in <= inWide) {
        refillWide();
        uint64_t ahead = bits;
        const TableEntry e1 = table[ahead & (kTableSize - 1)];
        ahead >>= e1.length & 63;
        const TableEntry e2 = table[ahead & (kTableSize - 1)];
        ahead >>= e2.length & 63;
        const TableEntry e3 = table[ahead & (kTableSize - 1)];
        ahead >>= e3.length & 63;
        const TableEntry e4 = table[ahead & (kTableSize - 1)];
        ahead >>= e4.length & 63;
        const TableEntry e5 = table[ahead & (kTableSize - 1)];
        ahead >>= e5.length & 63;
        if (__builtin_expect((e1.leaf & e2.leaf & e3.leaf & e4.leaf & e5.leaf) != 0, 1)) {
            bits = ahead;
            count -= e1.length + e2.length + e3.length + e4.length + e5.length;
            const uint64_t word = static_cast<uint64_t>(e1.node & 0xFF) | static_cast<uint64_t>(e2.node & 0xFF) << 8 |
                                  static_cast<uint64_t>(e3.node & 0xFF) << 16 |
                                  static_cast<uint64_t>(e4.node & 0xFF) << 24 |
                                  static_cast<uint64_t>(e5.node & 0xFF) << 32;
            std::memcpy(out, &word, 8);
            out += 5;
            continue;
        }
#define DUNRO_HUFFMAN_STEP(e)                                         \
    {                                                                 \
        bits >>= e.length & 63;                                       \
        count -= e.length;                                            \
        if (!e.leaf) {                                                \
            if (!finishLongCode(e.node)) return -1;                   \
            continue;                                                 \
        }                                                             \
        *out++ = static_cast<uint8_t>(e.node);                        \
    }
        // The entries were looked up from the same bits as a step at a time would look them up,
        // up to the first whose code goes deeper.
        DUNRO_HUFFMAN_STEP(e1)
        DUNRO_HUFFMAN_STEP(e2)
        DUNRO_HUFFMAN_STEP(e3)
        DUNRO_HUFFMAN_STEP(e4)
        DUNRO_HUFFMAN_STEP(e5)
#undef DUNRO_HUFFMAN_STEP
    }
    // The rest, with every bit checked against the stream's end.
    while (out < outEnd) {
        if (count < kTableBits * 2) refill();
        const TableEntry e = table[bits & (kTableSize - 1)];
        if (e.length > count) return -1;  // the stream ends inside this code
        bits >>= e.length & 63;
        count -= e.length;
        if (!e.leaf) {
            if (!finishLongCode(e.node)) return -1;
        } else {
            *out++ = static_cast<uint8_t>(e.node);
        }
    }
    return static_cast<int64_t>(decoded);
}
