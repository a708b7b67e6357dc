#pragma once
// What start-up needs to know before the file layer is set up: whether the main archive is a
// version-8 archive at all, and the key text and extension of the game's archives, which a
// key-list file beside the executable or in the data folder may hold. Nothing here reports.
#include <cstdint>
#include <cstdio>
#include <string>

// A C stream on an archive file, for reading its head.
struct ArchiveProbe {
    std::FILE* stream = nullptr;
    void Clear();
    // Closes the stream when open and zeroes the record.
    void Close();
};

// Reads count bytes in pieces of at most 2^31 - 1; false when fewer arrive.
bool ReadFileInChunks(void* buffer, std::FILE* stream, int64_t count);

// True when the file (a game path) begins with the archive magic and format version 8.
bool IsVersion8ArchiveFile(const std::string& path);

// Candidate key-list names, base name by base name, extension by extension.
inline constexpr const char* kKeyListBaseNames[] = {"Game", "List", "Data2", "GameFile", "BasicData2"};
inline constexpr const char* kKeyListExtensions[] = {".yorb", ".data", ".pak", ".bin",
                                                     ".assets", ".content", ".res", ".resource"};

// mode -1: the executable's folder; mode 0: the data folder; other modes give "" at once. Returns
// the key text, "" when no usable key-list file is found; `extension` (with its dot) is written only
// when a file is read successfully.
std::string FindArchiveKeyFile(int mode, std::string& extension);
// The key-list decoding on bytes in memory (layout from DataFormatSettings). False for a file that
// is too short, has the wrong marker, or an index or count out of range.
bool DecodeArchiveKeyList(const uint8_t* bytes, size_t size, std::string& keyText, std::string& extension);
