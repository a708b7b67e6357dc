// Decoding speed of packed archive entries, in decoded bytes per second, next to zlib's inflate of
// the same bytes (deflated at level 6). Inputs are 8 MiB: text-like data (words, punctuation,
// Japanese runs) and mixed data (text, small-integer tables, noisy gradients, random blocks).
// BM_HuffmanShort: one whole decode of a short text entry (its argument in bytes), where the code
// tree and tables built for every entry cost more than the codes themselves.
//   build-bench/bench/bench_archive_decode --benchmark_format=json
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/archive/archive_compression.h"
#include "support/archive_compress.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Every input is cut to exactly this size, 8 << 20 = 8,388,608 bytes, so throughputs of the text
// and mixed rows compare directly.
constexpr size_t kSize = 8u << 20;

// Adds exactly `bytes` bytes to `out`. Each word is followed by one separator; the last word is
// cut where the count ends. A given generator state always yields the same bytes.
void AppendText(Bytes& out, std::mt19937& rng, size_t bytes) {
    static const char* const kWords[] = {
        "the", "of", "and", "to", "a", "in", "is", "you", "that", "it", "he", "was", "for", "on", "are", "as",
        "with", "his", "they", "at", "be", "this", "have", "from", "or", "one", "had", "by", "word", "but",
        "not", "what", "all", "were", "we", "when", "your", "can", "said", "there", "use", "an", "each",
        "which", "she", "do", "how", "their", "if", "will", "up", "other", "about", "out", "many", "then",
        "them", "these", "so", "some", "her", "would", "make", "like", "him", "into", "time", "has", "look",
        "sword", "dungeon", "potion", "village", "castle", "dragon", "treasure", "merchant", "quest",
        "\xe5\x8b\x87\xe8\x80\x85", "\xe9\xad\x94\xe7\x8e\x8b", "\xe3\x81\xaf", "\xe3\x81\x8c", "\xe3\x82\x92",
        "\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82"};
    constexpr int kCount = sizeof kWords / sizeof kWords[0];
    const size_t end = out.size() + bytes;
    while (out.size() < end) {
        // Zipf-like: low indexes far more often.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        // pow(u, 2.5) bunches u toward 0. With 84 words, u = 0.5 gives 0.177 * 84 = 14.8, so index
        // 14. The min keeps the index at most kCount - 1.
        const int index = std::min(kCount - 1, static_cast<int>(std::pow(u, 2.5) * kCount));
        const char* w = kWords[index];
        out.insert(out.end(), w, w + std::strlen(w));
        // r runs from 0 to 19, so '.', ',' and '\n' each come 1 time in 20 and a space 17 times in
        // 20.
        const unsigned r = rng() % 20;
        out.push_back(r == 0 ? '.' : r == 1 ? ',' : r == 2 ? '\n' : ' ');
    }
    // The last word can run past `end`; this trims the excess.
    out.resize(end);
}

Bytes TextData() {
    // A fixed seed (1 here, 2 for the mixed data) makes the inputs identical on every run, so
    // ratios and speeds compare across runs.
    std::mt19937 rng(1);
    Bytes out;
    AppendText(out, rng, kSize);
    return out;
}

Bytes MixedData() {
    std::mt19937 rng(2);
    Bytes out;
    while (out.size() < kSize) {
        // Blocks are 4,096 to 64,095 bytes, and each takes one of the four kinds at random.
        const size_t block = 4096 + rng() % 60000;
        switch (rng() % 4) {
            case 0: AppendText(out, rng, block); break;
            case 1:  // a table of small integers, little-endian int32
                // Writes block / 4 values from -5 to 44. The block % 4 leftover bytes are not
                // written.
                for (size_t i = 0; i < block / 4; ++i) {
                    const int32_t v = static_cast<int32_t>(rng() % 50) - 5;
                    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
                    out.insert(out.end(), p, p + 4);
                }
                break;
            case 2:  // a noisy gradient, like pixels
                // The base rises by one every three bytes and wraps at 256. Noise of 0 to 6 is
                // added, and the uint8_t cast wraps any sum above 255.
                for (size_t i = 0; i < block; ++i) out.push_back(static_cast<uint8_t>((i / 3) % 256 + rng() % 7));
                break;
            default:  // already-compressed bytes
                for (size_t i = 0; i < block; ++i) out.push_back(static_cast<uint8_t>(rng()));
                break;
        }
    }
    // The last block overshoots kSize; this trims it.
    out.resize(kSize);
    return out;
}

// Both function-local statics are built on the first call, whatever `kind` is, and are reused
// after that. Any kind other than 0 gives the mixed data.
const Bytes& Data(int kind) {
    static const Bytes text = TextData();
    static const Bytes mixed = MixedData();
    return kind == 0 ? text : mixed;
}

// The four packed forms of one input. lzHuffman is Huffman coding applied to the LZ output, so
// decoding it takes two stages.
struct Packed {
    Bytes lz, huffman, lzHuffman, zlib;
};

// Fills a kind's streams on first use, outside the timed loops. An empty `lz` marks a kind not
// built yet.
const Packed& Streams(int kind) {
    static Packed packed[2];
    Packed& p = packed[kind];
    if (p.lz.empty()) {
        const Bytes& d = Data(kind);
        p.lz = dunro_test::CompressLz(d.data(), d.size());
        p.huffman = dunro_test::CompressHuffman(d.data(), d.size());
        p.lzHuffman = dunro_test::CompressHuffman(p.lz.data(), p.lz.size());
        // compressBound gives the largest possible deflated size. compress2 replaces `size` with
        // the real length, and the buffer is shrunk to it.
        uLongf size = compressBound(d.size());
        p.zlib.resize(size);
        compress2(p.zlib.data(), &size, d.data(), d.size(), 6);
        p.zlib.resize(size);
    }
    return p;
}

// Rates are counted in decoded bytes. `ratio` is packed over original: 2 MiB packed from 8 MiB
// reports 0.25.
void Finish(benchmark::State& state, int kind, const Bytes& packed, bool ok) {
    const Bytes& d = Data(kind);
    if (!ok) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(d.size());
    state.SetLabel(kind == 0 ? "text" : "mixed");
}

void BM_Lz(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Packed& p = Streams(kind);
    Bytes out(Data(kind).size());
    for (auto _ : state) {
        // `out` has exactly the original size, and that size is passed as the output capacity.
        benchmark::DoNotOptimize(ExpandLz(p.lz.data(), p.lz.size(), out.data(), out.size()));
        // Keeps the writes into `out` from being optimised away between passes.
        benchmark::ClobberMemory();
    }
    // The check runs once, after the timed loop, on the last pass's output.
    Finish(state, kind, p.lz, out == Data(kind));
}

void BM_Huffman(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Packed& p = Streams(kind);
    Bytes out(Data(kind).size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExpandHuffman(p.huffman.data(), p.huffman.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    Finish(state, kind, p.huffman, out == Data(kind));
}

void BM_LzHuffman(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Packed& p = Streams(kind);
    // The Huffman stage yields the LZ stream, so `middle` is sized to the LZ stream's length.
    Bytes middle(p.lz.size());
    Bytes out(Data(kind).size());
    for (auto _ : state) {
        ExpandHuffman(p.lzHuffman.data(), p.lzHuffman.size(), middle.data(), middle.size());
        benchmark::DoNotOptimize(ExpandLz(middle.data(), middle.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    Finish(state, kind, p.lzHuffman, out == Data(kind));
}

void BM_Zlib(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Packed& p = Streams(kind);
    Bytes out(Data(kind).size());
    for (auto _ : state) {
        // uncompress overwrites `size` with the count it wrote, so the capacity is reset on each
        // pass.
        uLongf size = out.size();
        benchmark::DoNotOptimize(uncompress(out.data(), &size, p.zlib.data(), p.zlib.size()));
        benchmark::ClobberMemory();
    }
    Finish(state, kind, p.zlib, out == Data(kind));
}

void BM_HuffmanShort(benchmark::State& state) {
    const Bytes& text = Data(0);
    // The entry is the first range(0) bytes of the text data, for example 40. It is packed before
    // timing starts.
    const Bytes entry(text.begin(), text.begin() + state.range(0));
    const Bytes packed = dunro_test::CompressHuffman(entry.data(), entry.size());
    Bytes out(entry.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExpandHuffman(packed.data(), packed.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    if (out != entry) state.SkipWithError("decoded bytes differ");
    // Rates use the entry's own size, so for short entries the per-entry table setup dominates.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(entry.size()));
}

// Argument 0 selects the text data and 1 the mixed data, as Data reads it.
BENCHMARK(BM_Lz)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Huffman)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzHuffman)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Entries run from 40 to 70,000 bytes and are reported in microseconds, because single short
// decodes are brief.
BENCHMARK(BM_HuffmanShort)->Arg(40)->Arg(400)->Arg(3000)->Arg(24000)->Arg(70000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
