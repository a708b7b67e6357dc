#pragma once
// The archive format's two packing stages: an LZ stage with an escape byte and a Huffman stage whose
// code tree is rebuilt from 256 stored symbol weights. Both decode whole buffers. Every size,
// distance and bit is checked against the bytes present: a damaged stream gives -1, never a read or
// write outside the buffers.
#include <cstddef>
#include <cstdint>

// Reads header fields most significant bit first (bit 7 of byte 0 first).
struct BitReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t bytePos = 0;
    int bitPos = 0;  // 0..7, counted from the most significant bit
    bool overrun = false;
};
// The next n bits (0..64) with the first as the most significant; past the end: 0 and overrun set.
uint64_t ReadBits(BitReader& reader, int n);

// LZ stream: u32 decoded size, u32 stream size (header included), escape byte, codes.
constexpr size_t kLzHeaderSize = 9;
// With a null output, the decoded size from the header (-1 when the header is not all there).
// Otherwise decodes into output (outputSize must hold the decoded size) and returns that size, or
// -1 when the stream is damaged: it runs out, points before the output, uses distance selector 3,
// or does not give exactly the decoded size.
int64_t ExpandLz(const uint8_t* stream, size_t streamSize, uint8_t* output, size_t outputSize);

// The number of bytes the stream's codes give, walked without an output (-1 when damaged): an
// output buffer is made only for a size the stored codes can really fill.
int64_t MeasureLz(const uint8_t* stream, size_t streamSize);

// Huffman stream: bit-packed header (sizes and weights), then the codes from the next whole byte.
// With a null output, the decoded size once the header is read (-1 when the header is cut short).
// Otherwise decodes into output and returns the decoded size, or -1 when outputSize is too small or
// the codes run out first. The header's packed-size field is not used: the stream's real length
// bounds decoding.
int64_t ExpandHuffman(const uint8_t* stream, size_t streamSize, uint8_t* output, size_t outputSize);
