#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/archive/archive_compression.h"
#include "support/archive_compress.h"

using dunro_test::CompressHuffman;
using dunro_test::CompressLz;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes DecodeLz(const Bytes& stream) {
    int64_t size = ExpandLz(stream.data(), stream.size(), nullptr, 0);
    if (size < 0) return {};
    Bytes out(static_cast<size_t>(size));
    return ExpandLz(stream.data(), stream.size(), out.data(), out.size()) == size ? out : Bytes{0xEE};
}

Bytes DecodeHuffman(const Bytes& stream) {
    int64_t size = ExpandHuffman(stream.data(), stream.size(), nullptr, 0);
    if (size < 0) return {};
    Bytes out(static_cast<size_t>(size));
    return ExpandHuffman(stream.data(), stream.size(), out.data(), out.size()) == size ? out : Bytes{0xEE};
}

// The format read the plain way: every field bit by bit, the tree by scanning all parentless nodes
// for the two lightest (ties to the lower index, the first taking edge bit 0), each code walked one
// bit at a time. Same contract as ExpandHuffman.
int64_t ReferenceHuffman(const Bytes& stream, uint8_t* output, size_t outputSize) {
    const uint64_t totalBits = stream.size() * 8;
    uint64_t at = 0;
    bool overrun = false;
    const auto field = [&](int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i, ++at) {
            if (at >= totalBits) {
                overrun = true;
                return uint64_t{0};
            }
            v = v << 1 | ((stream[at / 8] >> (7 - at % 8)) & 1u);
        }
        return v;
    };
    const uint64_t decoded = field(static_cast<int>(field(6)) + 1);
    field(static_cast<int>(field(6)) + 1);
    std::vector<uint64_t> weight(511, 0);
    for (int i = 0; i < 256; ++i) {
        const uint64_t head = field(4);
        const uint64_t v = field(static_cast<int>((head >> 1) + 1) * 2);
        weight[i] = i == 0 ? v : static_cast<uint16_t>(head & 1 ? weight[i - 1] - v : weight[i - 1] + v);
    }
    if (overrun || decoded > static_cast<uint64_t>(INT64_MAX)) return -1;
    if (output == nullptr) return static_cast<int64_t>(decoded);
    if (decoded > outputSize) return -1;
    std::vector<std::array<int, 2>> child(511, {-1, -1});
    std::vector<bool> joined(511, false);
    for (int made = 256; made < 511; ++made) {
        int pick[2] = {-1, -1};
        for (int& p : pick) {
            for (int n = 0; n < made; ++n) {
                if (!joined[n] && (p < 0 || weight[n] < weight[p])) p = n;
            }
            joined[p] = true;
        }
        weight[made] = weight[pick[0]] + weight[pick[1]];
        child[made] = {pick[0], pick[1]};
    }
    at = (at + 7) / 8 * 8;
    for (uint64_t i = 0; i < decoded; ++i) {
        int node = 510;
        while (child[node][0] >= 0) {
            if (at >= totalBits) return -1;
            node = child[node][(stream[at / 8] >> (at % 8)) & 1];
            ++at;
        }
        output[i] = static_cast<uint8_t>(node);
    }
    return static_cast<int64_t>(decoded);
}

uint8_t Reverse(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
    return r;
}

// Random bytes with long repeats, some farther back than 65,535 bytes, and every byte value.
Bytes TestData(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes data;
    data.reserve(size);
    for (int v = 0; v < 256 && data.size() < size; ++v) data.push_back(static_cast<uint8_t>(v));
    while (data.size() < size) {
        const int kind = static_cast<int>(rng() % 4);
        if (kind == 0 || data.size() < 16) {
            data.push_back(static_cast<uint8_t>(rng()));
        } else {
            const size_t back = kind == 3 && data.size() > 70000 ? 66000 + rng() % 4000 : 1 + rng() % std::min<size_t>(data.size(), 3000);
            const size_t length = 4 + rng() % (kind == 2 ? 9000 : 60);
            for (size_t i = 0; i < length && data.size() < size; ++i) data.push_back(data[data.size() - back]);
        }
    }
    return data;
}

}  // namespace

TEST(ArchiveLz, HandMadeStreamDecodes) {
    // Literals a b c; a match (code 0x21 above the escape 0x10 means 0x20: length 4 + 4, distance
    // 2 + 1) that repeats its own output; then the escape pair for a literal 0x10.
    const Bytes stream = {0x0C, 0, 0, 0, 0x11, 0, 0, 0, 0x10, 0x61, 0x62, 0x63, 0x10, 0x21, 0x02, 0x10, 0x10};
    const Bytes expected = {0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62, 0x10};
    EXPECT_EQ(DecodeLz(stream), expected);
}

TEST(ArchiveLz, ExtendedLengthAndWideDistances) {
    // Escape 0xFF. Code 0x04: length field 0 with the extension byte 2 -> 64 + 4 = 68, one-byte
    // distance 0 -> 1 (repeat the last byte). Code 0x0A: length 1 + 4 = 5, three-byte distance.
    Bytes stream = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 'x', 0xFF, 0x04, 0x02, 0x00};
    Bytes expected(69, 'x');
    // Pad with literals so that a 3-byte distance of 0x010000 + 1 reaches back into them.
    Bytes pad(70000);
    for (size_t i = 0; i < pad.size(); ++i) pad[i] = static_cast<uint8_t>(i % 251);
    stream.insert(stream.end(), pad.begin(), pad.end());
    expected.insert(expected.end(), pad.begin(), pad.end());
    const Bytes match = {0xFF, 0x0A, 0x00, 0x00, 0x01};
    stream.insert(stream.end(), match.begin(), match.end());
    const size_t from = expected.size() - 0x10001;
    for (int i = 0; i < 5; ++i) expected.push_back(expected[from + i]);
    const uint32_t decoded = static_cast<uint32_t>(expected.size());
    const uint32_t streamSize = static_cast<uint32_t>(stream.size());
    std::memcpy(stream.data(), &decoded, 4);
    std::memcpy(stream.data() + 4, &streamSize, 4);
    EXPECT_EQ(DecodeLz(stream), expected);
}

TEST(ArchiveLz, DamagedStreamsFail) {
    const Bytes good = {0x0C, 0, 0, 0, 0x11, 0, 0, 0, 0x10, 0x61, 0x62, 0x63, 0x10, 0x21, 0x02, 0x10, 0x10};
    struct Case {
        const char* what;
        Bytes stream;
    };
    Bytes selector3 = good;
    selector3[13] = 0x24;  // 0x23 after the escape adjustment: selector 3
    Bytes beforeStart = good;
    beforeStart[14] = 0x03;  // distance 4 with 3 bytes written
    Bytes tooLong = good;
    tooLong[0] = 0x0B;  // the codes give more than the header says
    Bytes tooShort = good;
    tooShort[0] = 0x0D;
    Bytes declaredBeyond = good;
    declaredBeyond[4] = 0x12;  // stream size past the bytes present
    const Case cases[] = {{"selector 3", selector3},
                          {"distance before the output", beforeStart},
                          {"output overflow", tooLong},
                          {"output short", tooShort},
                          {"stream size beyond the data", declaredBeyond},
                          {"header cut", Bytes(good.begin(), good.begin() + 8)}};
    for (const Case& c : cases) {
        Bytes out(64);
        EXPECT_EQ(ExpandLz(c.stream.data(), c.stream.size(), out.data(), out.size()), -1) << c.what;
    }
    // Every cut of the stream that still claims the full length fails cleanly.
    for (size_t cut = 9; cut < good.size(); ++cut) {
        Bytes s(good.begin(), good.begin() + cut);
        s[4] = static_cast<uint8_t>(cut);
        Bytes out(12);
        EXPECT_EQ(ExpandLz(s.data(), s.size(), out.data(), out.size()), -1) << cut;
    }
    // A caller's buffer smaller than the decoded size is refused.
    Bytes small(11);
    EXPECT_EQ(ExpandLz(good.data(), good.size(), small.data(), small.size()), -1);
}

TEST(ArchiveLz, NullOutputGivesSizeFromHeaderOnly) {
    const Bytes header = {0x34, 0x12, 0, 0, 0xFF, 0xFF, 0, 0, 0x10};  // no codes at all
    EXPECT_EQ(ExpandLz(header.data(), header.size(), nullptr, 0), 0x1234);
}

// Fields are read whole from eight bytes ahead when there are eight, byte by byte near the end:
// every width at every bit offset, up to and past the last bit, gives the bits a one-bit-at-a-time
// walk gives, and past the end 0 with the overrun flag.
TEST(ArchiveHuffman, HeaderBitFieldsAtEveryOffsetAndWidth) {
    Bytes data(12);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 97 + 13);
    const int totalBits = static_cast<int>(data.size() * 8);
    const auto bit = [&data](int at) { return (data[static_cast<size_t>(at / 8)] >> (7 - at % 8)) & 1u; };
    for (int start = 0; start < totalBits; ++start) {
        for (int n : {0, 1, 3, 4, 7, 8, 9, 16, 31, 32, 56, 57, 64}) {
            BitReader reader{data.data(), data.size(), static_cast<uint64_t>(start / 8), start % 8, false};
            const uint64_t value = ReadBits(reader, n);
            if (start + n > totalBits) {
                EXPECT_TRUE(reader.overrun) << start << " " << n;
                EXPECT_EQ(value, 0u) << start << " " << n;
                continue;
            }
            uint64_t expected = 0;
            for (int i = 0; i < n; ++i) expected = expected << 1 | bit(start + i);
            EXPECT_EQ(value, expected) << start << " " << n;
            EXPECT_FALSE(reader.overrun);
            EXPECT_EQ(reader.bytePos * 8 + static_cast<uint64_t>(reader.bitPos), static_cast<uint64_t>(start + n));
        }
    }
}

TEST(ArchiveHuffman, AllZeroWeightsGiveBitReversedBytes) {
    // Header: N - 1 = 4, size 20 in 5 bits, M - 1 = 0, packed size 0 in 1 bit, then 256 x 6 bits of
    // zero weights: 1554 bits, so the codes start at byte 195. Every code is then 8 bits, root edge
    // first, and code bits are taken from bit 0 of each byte.
    Bytes stream = {0x12, 0x80};
    stream.resize(195, 0);
    Bytes data(20);
    for (int i = 0; i < 20; ++i) data[i] = static_cast<uint8_t>(i * 37 + 5);
    stream.insert(stream.end(), data.begin(), data.end());
    Bytes expected(20);
    std::transform(data.begin(), data.end(), expected.begin(), Reverse);
    EXPECT_EQ(DecodeHuffman(stream), expected);
    // Reading stops at the last code: one byte less is a stream that runs out.
    stream.pop_back();
    Bytes out(20);
    EXPECT_EQ(ExpandHuffman(stream.data(), stream.size(), out.data(), out.size()), -1);
}

TEST(ArchiveHuffman, WeightsGoUpAndDownAndTiesJoinLowestIndexFirst) {
    // Weights 5, 3, 3, 0, ..., 1, 0...: steps down, level and up again, with many equal weights, so
    // every code depends on the tie rule. The writer builds its tree by the format's scan rule,
    // the reader by its own queues; the bytes must still come back.
    Bytes data;
    for (int i = 0; i < 5; ++i) data.push_back(0);
    for (int i = 0; i < 3; ++i) data.push_back(1);
    for (int i = 0; i < 3; ++i) data.push_back(2);
    data.push_back(200);
    Bytes stream = CompressHuffman(data.data(), data.size());
    EXPECT_EQ(DecodeHuffman(stream), data);
}

TEST(ArchiveHuffman, HeaderEndingOnAByteBoundaryStartsDataAtTheNextByte) {
    // N - 1 = 1 (size 2 in 2 bits) and M - 1 = 9 (10 bits): 6 + 2 + 6 + 10 + 1536 = 1560 bits,
    // exactly 195 bytes; the codes must start at byte 195, not one later.
    Bytes stream(195, 0);
    // 000001 10 001001 0000000000 -> bits 0..23
    const uint32_t head = (0b000001u << 18) | (0b10u << 16) | (0b001001u << 10);
    stream[0] = static_cast<uint8_t>(head >> 16);
    stream[1] = static_cast<uint8_t>(head >> 8);
    stream[2] = static_cast<uint8_t>(head);
    stream.push_back(0x80);  // output byte 0x01 (bit-reversed)
    stream.push_back(0x01);  // output byte 0x80
    EXPECT_EQ(DecodeHuffman(stream), (Bytes{0x01, 0x80}));
}

TEST(ArchiveHuffman, DamagedStreamsFail) {
    const Bytes data = TestData(300, 7);
    const Bytes stream = CompressHuffman(data.data(), data.size());
    for (size_t cut = 0; cut < stream.size(); cut += 7) {
        Bytes s(stream.begin(), stream.begin() + cut);
        Bytes out(data.size());
        EXPECT_EQ(ExpandHuffman(s.data(), s.size(), out.data(), out.size()), -1) << cut;
    }
    Bytes out(data.size() - 1);
    EXPECT_EQ(ExpandHuffman(stream.data(), stream.size(), out.data(), out.size()), -1);
}

// Outputs on every decoding path (tree walk, one-code table, paired table, long codes), whole,
// damaged at random bytes, and cut: the decoder gives what the plain reading gives, the same bytes
// or the same failure, with the output buffer the header asks for and one byte short.
TEST(ArchiveHuffman, AgreesWithAPlainReadingOnWholeDamagedAndCutStreams) {
    std::mt19937 rng(11);
    Bytes skewed;
    for (int s = 0; s < 20; ++s) skewed.insert(skewed.end(), size_t{1} << (s / 2), static_cast<uint8_t>(s * 13));
    std::shuffle(skewed.begin(), skewed.end(), rng);
    std::vector<Bytes> streams;
    for (size_t size : {size_t{1}, size_t{300}, size_t{511}, size_t{512}, size_t{5000}, size_t{16383}, size_t{16384},
                        size_t{65535}, size_t{70000}}) {
        const Bytes data = TestData(size, static_cast<uint32_t>(size));
        streams.push_back(CompressHuffman(data.data(), data.size()));
    }
    streams.push_back(CompressHuffman(skewed.data(), skewed.size()));
    const size_t whole = streams.size();
    for (size_t n = 0; n < whole; ++n) {
        for (int variant = 0; variant < 12; ++variant) {
            Bytes s = streams[n];
            if (variant % 3 == 2) {
                s.resize(rng() % s.size());
            } else {
                // Damage in the header (weights) for one in two, anywhere for the rest.
                const size_t span = variant % 3 == 0 ? std::min<size_t>(s.size(), 400) : s.size();
                for (int k = 0; k < 1 + variant / 3; ++k) s[rng() % span] ^= static_cast<uint8_t>(1 + rng() % 255);
            }
            streams.push_back(std::move(s));
        }
    }
    for (size_t n = 0; n < streams.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes& s = streams[n];
        const int64_t size = ReferenceHuffman(s, nullptr, 0);
        ASSERT_EQ(ExpandHuffman(s.data(), s.size(), nullptr, 0), size);
        if (size < 0 || size > (int64_t{1} << 20)) continue;
        for (const size_t room : {static_cast<size_t>(size), static_cast<size_t>(size) - 1}) {
            if (room > static_cast<size_t>(size)) continue;
            Bytes expected(room + 1, 0xA5);
            Bytes got(room + 1, 0xA5);
            const int64_t result = ExpandHuffman(s.data(), s.size(), got.data(), room);
            EXPECT_EQ(result, ReferenceHuffman(s, expected.data(), room)) << room;
            if (result >= 0) {
                EXPECT_EQ(got, expected);
            }
        }
    }
}

TEST(ArchiveCompression, RoundTrips) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{17}, size_t{18}, size_t{5000}, size_t{1} << 20}) {
        SCOPED_TRACE(size);
        const Bytes data = TestData(size, static_cast<uint32_t>(size) + 1);
        const Bytes lz = CompressLz(data.data(), data.size());
        EXPECT_EQ(DecodeLz(lz), data);
        EXPECT_EQ(DecodeHuffman(CompressHuffman(data.data(), data.size())), data);
        EXPECT_EQ(DecodeLz(DecodeHuffman(CompressHuffman(lz.data(), lz.size()))), data);
        if (size == (size_t{1} << 20)) {
            EXPECT_LT(lz.size(), data.size() / 2);
        }
    }
}

TEST(ArchiveCompression, SkewedDataGivesLongCodes) {
    // Fibonacci-like counts make a deep tree: codes far longer than the lookup table.
    Bytes data;
    uint64_t a = 1, b = 1;
    for (int s = 0; s < 24; ++s) {
        for (uint64_t i = 0; i < a; ++i) data.push_back(static_cast<uint8_t>(s));
        const uint64_t c = a + b;
        a = b;
        b = c;
    }
    std::shuffle(data.begin(), data.end(), std::mt19937(3));
    EXPECT_EQ(DecodeHuffman(CompressHuffman(data.data(), data.size())), data);
}
