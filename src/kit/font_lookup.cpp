#include "kit/font_lookup.h"

#include <fontconfig/fontconfig.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "kit/font_face.h"
#include "os/atomic_file.h"
#include "os/error_output.h"
#include "os/game_path.h"
#include "os/stop_signals.h"
#include "os/utf8.h"
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

namespace kit {
namespace {

// Windows family names games ask for, each with the installed families that stand in for it, best
// first. Every target comes from a Debian package the runtime installs (fonts-ipafont-gothic,
// fonts-ipafont-mincho, fonts-noto-cjk, fonts-liberation2).
struct Alias {
    const char* name;
    const char* targets[3];
};

#define JP_GOTHIC {"IPAGothic", "Noto Sans Mono CJK JP", "Noto Sans CJK JP"}
#define JP_PGOTHIC {"IPAPGothic", "Noto Sans CJK JP", "IPAGothic"}
#define JP_MINCHO {"IPAMincho", "Noto Serif CJK JP", "IPAPMincho"}
#define JP_PMINCHO {"IPAPMincho", "Noto Serif CJK JP", "IPAMincho"}
#define JP_MODERN {"Noto Sans CJK JP", "IPAPGothic", "IPAGothic"}
#define JP_MODERN_SERIF {"Noto Serif CJK JP", "IPAPMincho", "IPAMincho"}
#define KR_SANS {"Noto Sans CJK KR", nullptr, nullptr}
#define KR_SERIF {"Noto Serif CJK KR", "Noto Sans CJK KR", nullptr}
#define TC_SANS {"Noto Sans CJK TC", nullptr, nullptr}
#define TC_SERIF {"Noto Serif CJK TC", "Noto Sans CJK TC", nullptr}
#define SC_SANS {"Noto Sans CJK SC", nullptr, nullptr}
#define SC_SERIF {"Noto Serif CJK SC", "Noto Sans CJK SC", nullptr}
#define LATIN_SANS {"Liberation Sans", nullptr, nullptr}
#define LATIN_SERIF {"Liberation Serif", nullptr, nullptr}
#define LATIN_MONO {"Liberation Mono", nullptr, nullptr}

const Alias kAliases[] = {
    {"MS Gothic", JP_GOTHIC},      {"ＭＳ ゴシック", JP_GOTHIC},     {"MS PGothic", JP_PGOTHIC},
    {"ＭＳ Ｐゴシック", JP_PGOTHIC}, {"MS UI Gothic", JP_PGOTHIC},    {"MS Mincho", JP_MINCHO},
    {"ＭＳ 明朝", JP_MINCHO},       {"MS PMincho", JP_PMINCHO},      {"ＭＳ Ｐ明朝", JP_PMINCHO},
    {"Meiryo", JP_MODERN},         {"メイリオ", JP_MODERN},          {"Meiryo UI", JP_MODERN},
    {"Yu Gothic", JP_MODERN},      {"游ゴシック", JP_MODERN},        {"Yu Gothic UI", JP_MODERN},
    {"YuGothic", JP_MODERN},       {"Yu Mincho", JP_MODERN_SERIF},  {"游明朝", JP_MODERN_SERIF},
    {"Malgun Gothic", KR_SANS},    {"맑은 고딕", KR_SANS},           {"Gulim", KR_SANS},
    {"굴림", KR_SANS},              {"Dotum", KR_SANS},              {"돋움", KR_SANS},
    {"Batang", KR_SERIF},          {"바탕", KR_SERIF},
    {"Microsoft JhengHei", TC_SANS}, {"微軟正黑體", TC_SANS},        {"PMingLiU", TC_SERIF},
    {"新細明體", TC_SERIF},          {"MingLiU", TC_SERIF},           {"細明體", TC_SERIF},
    {"Microsoft YaHei", SC_SANS},  {"微软雅黑", SC_SANS},            {"SimHei", SC_SANS},
    {"黑体", SC_SANS},              {"SimSun", SC_SERIF},            {"宋体", SC_SERIF},
    {"SimSun-ExtB", SC_SERIF},     {"NSimSun", SC_SERIF},           {"中易宋体", SC_SERIF},
    {"KaiTi", SC_SERIF},           {"楷体", SC_SERIF},
    {"Arial", LATIN_SANS},         {"Segoe UI", LATIN_SANS},        {"Tahoma", LATIN_SANS},
    {"Verdana", LATIN_SANS},       {"MS Sans Serif", LATIN_SANS},   {"Microsoft Sans Serif", LATIN_SANS},
    {"System", LATIN_SANS},        {"Times New Roman", LATIN_SERIF}, {"MS Serif", LATIN_SERIF},
    {"Courier New", LATIN_MONO},
};

// Tried in this order when no other face is there, and for characters a font lacks.
const char* const kDefaultGothics[] = {"IPAGothic", "IPAPGothic", "Noto Sans CJK JP", "VL Gothic", "TakaoGothic"};
const char* const kFallbackFamilies[] = {"IPAGothic", "Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK KR",
                                         "DejaVu Sans", "Liberation Sans"};

struct PrivateFace {
    FaceSource source;
    std::vector<std::string> names;
};

struct PrivateFile {
    std::string path;
    int references = 0;
    std::vector<PrivateFace> faces;
    std::shared_ptr<const PrivateFontFile> file;
};

struct Lookup {
    bool fontconfigReady = false;
    std::vector<PrivateFile> privateFiles;
    std::map<std::string, std::vector<FaceSource>> families;  // installed faces by asked name
    std::unordered_map<char32_t, std::optional<FaceSource>> byChar;
    std::optional<std::vector<FaceSource>> fallbacks;
};

Lookup& L() {
    static Lookup lookup;
    return lookup;
}

bool Fontconfig() {
    if (!L().fontconfigReady) L().fontconfigReady = FcInit() == FcTrue;
    return L().fontconfigReady;
}

void ForgetCachedLookups() {
    L().families.clear();
    L().byChar.clear();
    L().fallbacks.reset();
}

// Next character of a UTF-8 name with Latin letters folded to lower case; 0 at the end.
char32_t NextFolded(std::string_view s, size_t& i) {
    if (i >= s.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    // Strict, and a malformed byte stands for itself: names that differ there stay different.
    const int len = Utf8WellFormedLength(p, s.size() - i);
    char32_t c = len > 0 ? Utf8CodePoint(p, len) : p[0];
    i += len > 0 ? static_cast<size_t>(len) : 1;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c >= 0xFF21 && c <= 0xFF3A) c += 0x20;  // full-width Latin capitals
    return c;
}

int FcWeightToCss(int fcWeight) {
    int w = FcWeightToOpenType(fcWeight);
    return w > 0 ? w : 400;
}

// Non-italic faces first, then the weight nearest to the one asked (the lighter one on a tie below
// 500, the heavier above).
const FaceSource* PickNearest(const std::vector<FaceSource>& faces, int weight) {
    const FaceSource* best = nullptr;
    auto better = [&](const FaceSource& a, const FaceSource& b) {
        if (a.italic != b.italic) return !a.italic;
        int da = std::abs(a.weight - weight), db = std::abs(b.weight - weight);
        if (da != db) return da < db;
        return weight <= 500 ? a.weight < b.weight : a.weight > b.weight;
    };
    for (const FaceSource& f : faces) {
        if (!best || better(f, *best)) best = &f;
    }
    return best;
}

// The private face fontconfig names by its file's descriptor; nullptr for an installed face.
const FaceSource* PrivateFaceOf(const char* fontconfigFile, int index) {
    for (const PrivateFile& file : L().privateFiles) {
        if (file.file->Path() != fontconfigFile) continue;
        for (const PrivateFace& face : file.faces) {
            if (face.source.index == index) return &face.source;
        }
    }
    return nullptr;
}

bool IsPrivateFile(const char* fontconfigFile) {
    const auto& files = L().privateFiles;
    return std::any_of(files.begin(), files.end(),
                       [&](const PrivateFile& f) { return f.file->Path() == fontconfigFile; });
}

const std::vector<FaceSource>& InstalledFaces(std::string_view family) {
    std::string key(family);
    auto found = L().families.find(key);
    if (found != L().families.end()) return found->second;
    std::vector<FaceSource> faces;
    if (Fontconfig() && !family.empty()) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(key.c_str()));
        FcObjectSet* objects =
            FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_OUTLINE, static_cast<char*>(nullptr));
        FcFontSet* set = FcFontList(nullptr, pattern, objects);
        std::vector<std::pair<std::string, int>> seen;
        for (int i = 0; set && i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            FcBool outline = FcFalse;
            if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
            // fontconfig also ignores blanks; the name must match exactly but for letter case.
            bool same = false;
            FcChar8* name = nullptr;
            for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
                if (SameFamilyName(reinterpret_cast<const char*>(name), family)) same = true;
            }
            FcChar8* file = nullptr;
            if (!same || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
            // fontconfig lists the private files too; those are PrivateFaces'.
            if (IsPrivateFile(reinterpret_cast<const char*>(file))) continue;
            FaceSource face;
            std::error_code ec;
            std::filesystem::path canonical = std::filesystem::canonical(reinterpret_cast<const char*>(file), ec);
            face.path = ec ? std::string(reinterpret_cast<const char*>(file)) : canonical.string();
            FcPatternGetInteger(font, FC_INDEX, 0, &face.index);
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(font, FC_SLANT, 0, &slant);
            face.weight = FcWeightToCss(weight);
            face.italic = slant != FC_SLANT_ROMAN;
            auto id = std::make_pair(face.path, face.index);
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;  // the same file twice
            seen.push_back(id);
            faces.push_back(face);
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    return L().families.emplace(key, std::move(faces)).first->second;
}

std::vector<FaceSource> PrivateFaces(std::string_view family) {
    std::vector<FaceSource> faces;
    for (const PrivateFile& file : L().privateFiles) {
        for (const PrivateFace& face : file.faces) {
            if (std::any_of(face.names.begin(), face.names.end(),
                            [&](const std::string& n) { return SameFamilyName(n, family); })) {
                faces.push_back(face.source);
            }
        }
    }
    return faces;
}

const Alias* FindAlias(std::string_view family) {
    for (const Alias& a : kAliases) {
        if (SameFamilyName(a.name, family)) return &a;
    }
    return nullptr;
}

// fontconfig's best outline face for a pattern, lang=ja added: without it fontconfig may answer a
// face with no Japanese glyphs at all.
bool MatchFontconfig(const char* family, const FcCharSet* chars, FaceSource& out) {
    if (!Fontconfig()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (chars) FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    bool found = false;
    for (int i = 0; set && i < set->nfont && !found; ++i) {
        FcPattern* font = set->fonts[i];
        FcBool outline = FcFalse;
        FcChar8* file = nullptr;
        if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        if (chars) {
            FcCharSet* has = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch) continue;
            if (FcCharSetSubtractCount(chars, has) != 0) continue;
        }
        out = FaceSource{};
        out.path = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(font, FC_INDEX, 0, &out.index);
        int weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        out.weight = FcWeightToCss(weight);
        if (const FaceSource* own = PrivateFaceOf(out.path.c_str(), out.index)) out = *own;
        found = true;
    }
    if (set) FcFontSetDestroy(set);
    FcPatternDestroy(pattern);
    return found;
}


std::string Utf16BeToUtf8(const FT_Byte* s, FT_UInt length) {
    std::string out;
    for (FT_UInt i = 0; i + 1 < length; i += 2) {
        char32_t c = (static_cast<char32_t>(s[i]) << 8) | s[i + 1];
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < length) {
            char32_t low = (static_cast<char32_t>(s[i + 2]) << 8) | s[i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c != 0) AppendUtf8(out, c);
    }
    return out;
}

// Every family name a face gives: FreeType's, and the localized ones of its name table.
std::vector<std::string> FamilyNames(FT_Face face) {
    std::vector<std::string> names;
    auto add = [&](std::string n) {
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
    };
    if (face->family_name) add(face->family_name);
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
        if (name.name_id != TT_NAME_ID_FONT_FAMILY && name.name_id != TT_NAME_ID_TYPOGRAPHIC_FAMILY) continue;
        if (name.platform_id == TT_PLATFORM_MICROSOFT || name.platform_id == TT_PLATFORM_APPLE_UNICODE) {
            add(Utf16BeToUtf8(name.string, name.string_len));
        } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN) {
            std::string ascii(reinterpret_cast<const char*>(name.string), name.string_len);
            if (std::all_of(ascii.begin(), ascii.end(), [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; })) {
                add(ascii);
            }
        }
    }
    return names;
}

int FaceWeight(FT_Face face) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 100 && os2->usWeightClass <= 1000) {
        return os2->usWeightClass;
    }
    return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
}

// fontconfig can only drop every application font at once: after removals it is cleared and given
// the files that stay, which it reads each again, so a batch of removals does this once.
void RegisterWithFontconfig() {
    if (!Fontconfig()) return;
    FcConfigAppFontClear(nullptr);
    for (const PrivateFile& file : L().privateFiles) {
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.file->Path().c_str()));
    }
}

std::string AbsoluteFontPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical.string();
}

// Drops one reference of the file; true when it was registered.
bool DropPrivateFile(const std::string& absolutePath, bool& erased) {
    auto& files = L().privateFiles;
    auto it = std::find_if(files.begin(), files.end(), [&](const PrivateFile& f) { return f.path == absolutePath; });
    if (it == files.end()) return false;
    if (--it->references > 0) return true;
    files.erase(it);
    erased = true;
    return true;
}

}  // namespace

bool SameFamilyName(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    for (;;) {
        char32_t x = NextFolded(a, i), y = NextFolded(b, j);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool ResolveFace(std::string_view family, int weight, FaceSource& out, bool* named) {
    if (named) *named = false;
    if (!family.empty()) {
        std::vector<FaceSource> own = PrivateFaces(family);
        const FaceSource* pick = PickNearest(own, weight);
        if (!pick) pick = PickNearest(InstalledFaces(family), weight);
        if (!pick) {
            if (const Alias* alias = FindAlias(family)) {
                for (const char* target : alias->targets) {
                    if (target && (pick = PickNearest(InstalledFaces(target), weight))) break;
                }
            }
        }
        if (pick) {
            out = *pick;
            if (named) *named = true;
            return true;
        }
    }
    return DefaultFace(weight, out);
}

bool DefaultFace(int weight, FaceSource& out) {
    for (const char* family : kDefaultGothics) {
        if (const FaceSource* pick = PickNearest(InstalledFaces(family), weight)) {
            out = *pick;
            return true;
        }
    }
    return MatchFontconfig("sans-serif", nullptr, out) || MatchFontconfig(nullptr, nullptr, out);
}

const std::vector<FaceSource>& FallbackFaces() {
    if (!L().fallbacks) {
        std::vector<FaceSource> faces;
        for (const char* family : kFallbackFamilies) {
            if (const FaceSource* pick = PickNearest(InstalledFaces(family), 400)) faces.push_back(*pick);
        }
        L().fallbacks = std::move(faces);
    }
    return *L().fallbacks;
}

bool FaceForChar(char32_t c, FaceSource& out) {
    auto& cache = L().byChar;
    auto found = cache.find(c);
    if (found == cache.end()) {
        if (cache.size() > 4096) cache.clear();
        std::optional<FaceSource> face;
        FcCharSet* chars = FcCharSetCreate();
        FaceSource match;
        if (chars && FcCharSetAddChar(chars, c) && MatchFontconfig(nullptr, chars, match)) face = match;
        if (chars) FcCharSetDestroy(chars);
        found = cache.emplace(c, face).first;
    }
    if (!found->second) return false;
    out = *found->second;
    return true;
}

int CountFacesNamed(std::string_view family) {
    if (family.empty()) return 0;
    int count = static_cast<int>(PrivateFaces(family).size() + InstalledFaces(family).size());
    if (const Alias* alias = FindAlias(family)) {
        for (const char* target : alias->targets) {
            if (target && !InstalledFaces(target).empty()) {
                ++count;
                break;
            }
        }
    }
    return count;
}

namespace {

std::atomic<uint64_t> filesSeenChanged{0};

// A 64-bit digest of a file's bytes, four lanes of multiply-rotate rounds (as XXH64 mixes): several
// GB a second, so reading the file from the page cache costs more than digesting it.
// Pieces given to Add are multiples of 32 bytes but for the last.
class ByteDigest {
public:
    void Add(const unsigned char* p, size_t n) {
        size_t i = 0;
        for (; i + 32 <= n; i += 32) {
            for (int k = 0; k < 4; ++k) lanes_[k] = Round(lanes_[k], Load(p + i + 8 * k));
        }
        for (; i < n; ++i) tail_ = Round(tail_, p[i]);
    }
    uint64_t End(uint64_t length) const {
        uint64_t h = Rotate(lanes_[0], 1) + Rotate(lanes_[1], 7) + Rotate(lanes_[2], 12) + Rotate(lanes_[3], 18);
        h = Round(h, tail_);
        h = Round(h, length);
        h ^= h >> 33;
        h *= kPrime2;
        h ^= h >> 29;
        h *= kPrime3;
        return h ^ (h >> 32);
    }

private:
    static constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull, kPrime2 = 0xC2B2AE3D27D4EB4Full,
                              kPrime3 = 0x165667B19E3779F9ull;
    static uint64_t Rotate(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    static uint64_t Round(uint64_t lane, uint64_t word) { return Rotate(lane + word * kPrime2, 31) * kPrime1; }
    static uint64_t Load(const unsigned char* p) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    uint64_t tail_ = kPrime3;
};

enum class DigestEnd { kDone, kStopped, kFailed };

// The digest of the file's first `size` bytes. A stop ends it between two pieces, as it ends any long
// read of a game file; fewer bytes than `size` is kFailed.
DigestEnd DigestFile(int fd, uint64_t size, uint64_t& digest) {
    constexpr uint64_t kPiece = uint64_t{1} << 20;
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min(size, kPiece)));
    ByteDigest bytes;
    for (uint64_t at = 0; at < size;) {
        if (at > 0 && StopSignalSeen()) {
            NoteStopCutARead();
            return DigestEnd::kStopped;
        }
        const size_t want = static_cast<size_t>(std::min(kPiece, size - at));
        if (ReadAllAt(fd, buffer.data(), want, at) != static_cast<int64_t>(want)) return DigestEnd::kFailed;
        bytes.Add(buffer.data(), want);
        at += want;
    }
    digest = bytes.End(size);
    return DigestEnd::kDone;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// The coarsest time a file system keeps (FAT's two seconds); the others keep a clock tick.
constexpr time_t kTimeGranularitySeconds = 2;

}  // namespace

std::shared_ptr<const PrivateFontFile> PrivateFontFile::Open(const std::string& gamePath) {
    const int fd = OpenGameFile(gamePath, O_RDONLY);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Asked before FreeType reads a byte: a file larger than any font is no font.
    uint64_t digest = 0;
    if (::fstat(fd, &st) != 0 || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kMaxFontFileBytes ||
        DigestFile(fd, static_cast<uint64_t>(st.st_size), digest) != DigestEnd::kDone) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<const PrivateFontFile> file(new PrivateFontFile(fd, gamePath, st, digest));
    file->TakeStatusChange(st.st_ctim);
    return file;
}

uint64_t FontFilesSeenChanged() { return filesSeenChanged.load(std::memory_order_acquire); }

PrivateFontFile::PrivateFontFile(int fd, std::string name, const struct stat& st, uint64_t digest)
    : fd_(fd),
      name_(std::move(name)),
      size_(static_cast<uint64_t>(st.st_size)),
      modified_(st.st_mtim),
      digest_(digest),
      statusChanged_(st.st_ctim) {}

PrivateFontFile::~PrivateFontFile() { ::close(fd_); }

std::string PrivateFontFile::Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

void PrivateFontFile::TakeStatusChange(const timespec& statusChanged) const {
    statusChanged_ = statusChanged;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    compareAgainAfter_ = statusChanged;
    compareAgainAfter_.tv_sec += kTimeGranularitySeconds;
    compareAgain_ = Before(now, compareAgainAfter_);
}

bool PrivateFontFile::Unchanged() const {
    if (changed_) return false;
    struct stat st {};
    // Any write moves the modification time, but a copy that keeps times (cp -p) sets it back; the
    // change time moves on every write and cannot be set back. It also moves when the bytes stay as
    // they were (a link made or removed, a rename, a mode change, a copy of the same bytes), so only
    // then are the bytes read again, and only other bytes are a change.
    changed_ = ::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) != size_ || !SameTime(st.st_mtim, modified_);
    bool compare = !changed_ && !SameTime(st.st_ctim, statusChanged_);
    if (!changed_ && !compare && compareAgain_) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        compare = !Before(now, compareAgainAfter_);
    }
    if (compare) {
        uint64_t digest = 0;
        const DigestEnd end = DigestFile(fd_, size_, digest);
        if (end == DigestEnd::kStopped) return false;  // the program ends; asked again if it reads on
        changed_ = end == DigestEnd::kFailed || digest != digest_;
        if (!changed_) {
            ++compared_;
            TakeStatusChange(st.st_ctim);
        }
    }
    if (changed_) {
        filesSeenChanged.fetch_add(1, std::memory_order_acq_rel);
        WriteErrorOutput("Font file " + name_ +
                         " was changed while the game runs: its text is drawn in the default face.\n");
    }
    return !changed_;
}

namespace {

// FreeType's stream over a private file: reads at an offset (pread), so the faces of one file share
// its descriptor; the stream holds the file until FreeType closes it.
struct FileStream {
    FT_StreamRec stream{};
    std::shared_ptr<const PrivateFontFile> file;
    int fd = -1;
};

unsigned long ReadFileStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    auto* own = static_cast<FileStream*>(stream->descriptor.pointer);
    // A count of 0 is a seek: 0 when the offset lies in the file.
    if (count == 0) return offset <= stream->size ? 0 : 1;
    const uint64_t compared = own->file->BytesCompared();
    int64_t read = ReadAllAt(own->fd, buffer, count, offset);
    // Asked after the read: a write that overlapped it has moved the file's time by then.
    if (!own->file->Unchanged()) return 0;
    // The bytes were found the same after a change of times: the read may have met a copy of them
    // halfway, so it is made again (and asked again).
    if (own->file->BytesCompared() != compared) {
        read = ReadAllAt(own->fd, buffer, count, offset);
        if (!own->file->Unchanged()) return 0;
    }
    return read > 0 ? static_cast<unsigned long>(read) : 0;
}

void CloseFileStream(FT_Stream stream) { delete static_cast<FileStream*>(stream->descriptor.pointer); }

}  // namespace

FT_Error PrivateFontFile::OpenFace(FT_Library library, long index, FT_Face* face) const {
    if (!Unchanged()) return FT_Err_Cannot_Open_Resource;
    auto* own = new FileStream;
    own->file = shared_from_this();
    own->fd = fd_;
    own->stream.size = static_cast<unsigned long>(size_);
    own->stream.descriptor.pointer = own;
    own->stream.read = ReadFileStream;
    own->stream.close = CloseFileStream;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &own->stream;
    // FreeType closes the stream (and so frees it) when the face is done, and on any failure.
    return FT_Open_Face(library, &args, index, face);
}

int AddPrivateFontFile(const std::string& path) {
    const std::string absolutePath = AbsoluteFontPath(path);
    for (PrivateFile& file : L().privateFiles) {
        if (file.path == absolutePath) {
            file.references++;
            return static_cast<int>(file.faces.size());
        }
    }
    FT_Library library = FreeTypeLibrary();
    const std::shared_ptr<const PrivateFontFile> font = library ? PrivateFontFile::Open(absolutePath) : nullptr;
    if (!font) return -1;
    const auto openFace = [&](long index, FT_Face* face) { return font->OpenFace(library, index, face) == 0; };
    FT_Face probe = nullptr;
    if (!openFace(-1, &probe)) return -1;
    const long count = probe->num_faces;
    FT_Done_Face(probe);
    PrivateFile file;
    file.path = absolutePath;
    file.references = 1;
    for (long i = 0; i < count && i < 256; ++i) {
        FT_Face face = nullptr;
        if (!openFace(i, &face)) continue;
        if (FT_IS_SCALABLE(face)) {
            PrivateFace entry;
            entry.source.path = absolutePath;
            entry.source.file = font;
            entry.source.index = static_cast<int>(i);
            entry.source.weight = FaceWeight(face);
            entry.source.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            entry.names = FamilyNames(face);
            if (!entry.names.empty()) file.faces.push_back(std::move(entry));
        }
        FT_Done_Face(face);
    }
    if (file.faces.empty()) return -1;
    const int added = static_cast<int>(file.faces.size());
    file.file = font;
    L().privateFiles.push_back(std::move(file));
    if (Fontconfig()) FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(font->Path().c_str()));
    ForgetCachedLookups();
    return added;
}

bool RemovePrivateFontFile(const std::string& path) {
    return RemovePrivateFontFiles({path}) == 1;
}

int RemovePrivateFontFiles(const std::vector<std::string>& paths) {
    int removed = 0;
    bool erased = false;
    for (const std::string& path : paths) {
        if (DropPrivateFile(AbsoluteFontPath(path), erased)) ++removed;
    }
    if (erased) {
        RegisterWithFontconfig();
        ForgetCachedLookups();
    }
    return removed;
}

void RemoveAllPrivateFontFiles() {
    if (L().privateFiles.empty()) return;
    L().privateFiles.clear();
    RegisterWithFontconfig();
    ForgetCachedLookups();
}

int PrivateFontFileCount() { return static_cast<int>(L().privateFiles.size()); }

}  // namespace kit
