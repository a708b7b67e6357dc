#pragma once
// Finding faces: the private fonts a game ships, the families fontconfig knows, the table that
// maps common Windows family names to installed faces, and fallbacks for missing characters.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

struct FaceSource {
    std::string path;
    // A private font's bytes, read once through the game-file door: its faces are made from them,
    // never by opening the path again, which by then could name a FIFO that would hold the open.
    std::shared_ptr<const std::string> bytes;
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
