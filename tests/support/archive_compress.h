#pragma once
// Encoders for the archive format's LZ and Huffman stages, for building fixtures and benchmark
// inputs. They are written from the format's description independently of the decoders (the
// Huffman tree is built by the format's own scan rule, not by the reader's queues).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dunro_test {

// LZ stream: header (decoded size, stream size, escape byte = the rarest byte value), then literals
// and matches of 4 to 8195 bytes at distances up to 2^24, found greedily.
std::vector<uint8_t> CompressLz(const uint8_t* data, size_t size);
// Huffman stream with weights from the byte counts (scaled into 16 bits).
std::vector<uint8_t> CompressHuffman(const uint8_t* data, size_t size);

inline std::vector<uint8_t> CompressLz(const std::string& s) {
    return CompressLz(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
inline std::vector<uint8_t> CompressHuffman(const std::string& s) {
    return CompressHuffman(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace dunro_test
