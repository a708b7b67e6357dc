#pragma once
// Finding faces: the private fonts a game ships, the families fontconfig knows, the table that
// maps common Windows family names to installed faces, and fallbacks for missing characters.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// A private font's bytes, read once through the game-file door into a file in memory: FreeType reads
// its mapping and fontconfig its own name (/proc/self/fd/N), so neither opens the game's path again,
// which by then could name a FIFO that would hold the open. One copy serves both.
class FontFileCopy {
public:
    // Null when the file cannot be read (no regular file of the game folder) or copied.
    static std::shared_ptr<const FontFileCopy> Read(const std::string& gamePath);
    ~FontFileCopy();
    FontFileCopy(const FontFileCopy&) = delete;
    FontFileCopy& operator=(const FontFileCopy&) = delete;
    const unsigned char* data() const { return static_cast<const unsigned char*>(map_); }
    size_t size() const { return size_; }
    // The name fontconfig reads it by.
    std::string Path() const;

private:
    FontFileCopy(int fd, void* map, size_t size) : fd_(fd), map_(map), size_(size) {}
    int fd_;
    void* map_;
    size_t size_;
};

struct FaceSource {
    std::string path;
    // A private font's bytes; null for an installed font, which FreeType opens by its path.
    std::shared_ptr<const FontFileCopy> bytes;
    int index = 0;
    int weight = 400;  // OpenType scale, 100..900
    bool italic = false;
    bool operator==(const FaceSource& o) const { return path == o.path && index == o.index; }
};

// Family names compare with letter case ignored (ASCII and full-width Latin), otherwise exactly.
bool SameFamilyName(std::string_view a, std::string_view b);

// The face a family name stands for, the one of its faces nearest to `weight`: private fonts first,
// then installed families (any of their localized names), then the alias table, then the default
// Japanese gothic face. `named` tells whether the name itself was found. False only when no face
// is known at all.
bool ResolveFace(std::string_view family, int weight, FaceSource& out, bool* named = nullptr);
// The default Japanese gothic face (a Japanese face fontconfig offers when none of ours is there).
bool DefaultFace(int weight, FaceSource& out);
// Faces tried, in order, for characters that a font's own face lacks.
const std::vector<FaceSource>& FallbackFaces();
// A face that has the character, asked of fontconfig once per character.
bool FaceForChar(char32_t c, FaceSource& out);

// Faces usable under that name: private faces + installed faces + 1 when it is an alias whose
// target is installed. 0 when none.
int CountFacesNamed(std::string_view family);

// Private fonts (process only). Adding reads the game file once (as every game file is read: a
// regular file only) and registers every face of it under its family names, with fontconfig too
// (from a copy in memory, so fontconfig never opens the game's path either); returns the number of
// faces, or -1 when the file cannot be read or is not a font FreeType reads. Adding a file twice
// counts twice; it goes when removed as often.
int AddPrivateFontFile(const std::string& absolutePath);
bool RemovePrivateFontFile(const std::string& absolutePath);
void RemoveAllPrivateFontFiles();
int PrivateFontFileCount();

}  // namespace kit
