#pragma once
// Finding faces: the private fonts a game ships, the families fontconfig knows, the table that
// maps common Windows family names to installed faces, and fallbacks for missing characters.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// A private font file, opened once through the game-file door and held open for as long as it is
// registered: FreeType reads it through that descriptor (a piece at a time, as it needs bytes) and
// fontconfig by the descriptor's own name (/proc/self/fd/N), so neither opens the game's path again,
// which by then could name a FIFO that would hold the open. Nothing of it is copied.
//
// The file can still be written over in place while it is held (emptied, or another font copied
// over it): from then on its bytes are not the font that was registered. Opening takes a digest of
// every byte. Every read checks that the file's size and modification time are still those it had
// when it was opened; when they are but its change time moved (a link made or removed, a rename, a
// mode change, or a copy that set the modification time back), the file is read whole again and
// only a different digest counts as a change. Once it has changed, the file reads as nothing, its
// faces open no more, and one line on the error output says so.
class PrivateFontFile : public std::enable_shared_from_this<PrivateFontFile> {
public:
    // Null when the file cannot be read (no regular file of the game folder) or is larger than any
    // font (kMaxFontFileBytes).
    static std::shared_ptr<const PrivateFontFile> Open(const std::string& gamePath);
    ~PrivateFontFile();
    PrivateFontFile(const PrivateFontFile&) = delete;
    PrivateFontFile& operator=(const PrivateFontFile&) = delete;
    // A face of the file, as FT_Open_Face gives it (index -1 asks only how many faces it has). The
    // face keeps the file open until FT_Done_Face. Fails once the file has changed.
    FT_Error OpenFace(FT_Library library, long index, FT_Face* face) const;
    // The name fontconfig reads it by.
    std::string Path() const;
    // Asks the file (one fstat; its bytes only when its change time moved): false, for good, once
    // its bytes are no longer those it was opened with. Also false, for this read only, when a stop
    // cut the look at the bytes short.
    bool Unchanged() const;
    // What the last look found, without asking the file again.
    bool SeenChanged() const { return changed_; }
    // How often the bytes were read again and found the same: a read that overlapped such a look
    // may have met the file halfway through a copy of the same bytes, so it reads again.
    uint64_t BytesCompared() const { return compared_; }

private:
    PrivateFontFile(int fd, std::string name, const struct stat& st, uint64_t digest);
    // Takes the change time as the reference; a later look at the bytes is still due when the file
    // was changed within the file system's time granularity of now (a write in the same tick would
    // leave the change time as it is).
    void TakeStatusChange(const timespec& statusChanged) const;
    int fd_;
    std::string name_;
    uint64_t size_;
    timespec modified_;
    uint64_t digest_;
    mutable timespec statusChanged_;
    mutable timespec compareAgainAfter_{};
    mutable bool compareAgain_ = false;
    mutable uint64_t compared_ = 0;
    mutable bool changed_ = false;
};

// How many private font files have been seen changed so far: a font whose faces were all unchanged
// when this read a number still has them unchanged while it reads the same.
uint64_t FontFilesSeenChanged();

// Above the largest fonts a game ships: CJK collections are a few hundred MB at most.
inline constexpr uint64_t kMaxFontFileBytes = uint64_t{512} << 20;

struct FaceSource {
    std::string path;
    // A private font's file; null for an installed font, which FreeType opens by its path.
    std::shared_ptr<const PrivateFontFile> file;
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

// Private fonts (process only). Adding opens the game file once (as every game file is opened: a
// regular file only, of at most kMaxFontFileBytes) and, when FreeType reads a font in it, registers
// every face of it under its family names, with fontconfig too (through that open file, so
// fontconfig never opens the game's path either); returns the number of faces, or -1 when the file
// cannot be read or is not a font FreeType reads. Adding a file twice counts twice; it goes when
// removed as often.
int AddPrivateFontFile(const std::string& absolutePath);
bool RemovePrivateFontFile(const std::string& absolutePath);
// Each as RemovePrivateFontFile, with fontconfig told once; the number of paths removed.
int RemovePrivateFontFiles(const std::vector<std::string>& absolutePaths);
void RemoveAllPrivateFontFiles();
int PrivateFontFileCount();

}  // namespace kit
