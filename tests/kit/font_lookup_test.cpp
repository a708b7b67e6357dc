// Which face a name gives: Windows family names mapped to installed Japanese, Korean, Chinese and
// Latin faces, exact installed names, the default gothic for unknown names, fallback faces for
// characters a face lacks, private font files, and bad fonts and sizes refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kit/font_record.h"
#include "kit/handle_table.h"
#include "os/stop_signals.h"
#include "support/fifo_deadline.h"
#include "support/kit_fixture.h"
#include "support/text_count.h"

namespace dunro_test {
namespace {

kit::FontRecord* Record(int handle) {
    return static_cast<kit::FontRecord*>(kit::HandleLookup(handle, kit::kKindFont));
}

std::string FileOf(int handle) {
    kit::FontRecord* f = Record(handle);
    if (!f) return "";
    std::string path = f->Face().path;
    return path.substr(path.find_last_of('/') + 1);
}

class FontLookupTest : public KitTest {
protected:
    // What `text` in `font` puts on a cleared screen's top-left corner.
    std::vector<uint8_t> Ink(int font, const char* text) {
        DxClearScreen();
        DxDrawStringWithFont(0, 0, text, 0xFFFFFF, font);
        return Read(0, 0, 160, 32).px;
    }
    void TearDown() override {
        DxDeleteAllFonts();
        DxRemoveAllFontFiles();
        KitTest::TearDown();
    }
};

struct NameCase {
    const char* name;
    const char* file;  // the face file the name must give
};

const NameCase kNames[] = {
    {"ＭＳ ゴシック", "ipag.ttf"},   {"MS Gothic", "ipag.ttf"},    {"ms gothic", "ipag.ttf"},
    {"ＭＳ Ｐゴシック", "ipagp.ttf"}, {"MS UI Gothic", "ipagp.ttf"}, {"ＭＳ 明朝", "ipam.ttf"},
    {"MS Mincho", "ipam.ttf"},      {"Meiryo", "NotoSansCJK-Regular.ttc"}, {"メイリオ", "NotoSansCJK-Regular.ttc"},
    {"Yu Gothic", "NotoSansCJK-Regular.ttc"}, {"游ゴシック", "NotoSansCJK-Regular.ttc"},
    {"Malgun Gothic", "NotoSansCJK-Regular.ttc"}, {"SimSun", "NotoSerifCJK-Regular.ttc"},
    {"Arial", "LiberationSans-Regular.ttf"}, {"Times New Roman", "LiberationSerif-Regular.ttf"},
    {"IPAGothic", "ipag.ttf"},      {"IPAゴシック", "ipag.ttf"},   {"ipapmincho", "ipamp.ttf"},
};

TEST_F(FontLookupTest, WindowsAndInstalledNamesGiveTheirFaces) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(DxCountFontsNamed(c.name, 7), 1);
        int font = DxCreateFont(c.name, 16, 5, 2, 7, 0, 0, -1);
        ASSERT_GT(font, 0);
        EXPECT_EQ(FileOf(font), c.file);
    }
}

TEST_F(FontLookupTest, UnknownNamesAreNotInstalledAndDrawWithTheDefaultGothic) {
    for (const char* name : {"No Such Face 123", "IPA Gothic", "MSGothic", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DxCountFontsNamed(name, -1), 0);
        int font = DxCreateFont(name, 16, 5, 2, 7, 0, 0, -1);
        ASSERT_GT(font, 0);
        EXPECT_EQ(FileOf(font), "ipag.ttf");
    }
}

TEST_F(FontLookupTest, BoldIsTheFamilysBoldFaceOrSynthetic) {
    int notoBold = DxCreateFont("Meiryo", 16, 7, 2, 7, 0, 0, -1);
    EXPECT_EQ(FileOf(notoBold), "NotoSansCJK-Bold.ttc");
    int notoRegular = DxCreateFont("Meiryo", 16, 5, 2, 7, 0, 0, -1);
    EXPECT_EQ(FileOf(notoRegular), "NotoSansCJK-Regular.ttc");
    // IPAGothic has no bold face: the regular one, emboldened, one pixel wider per glyph.
    int plain = DxCreateFont("MS Gothic", 16, 5, 0, 7, 0, 0, -1);
    int bold = DxCreateFont("MS Gothic", 16, 9, 0, 7, 0, 0, -1);
    EXPECT_EQ(FileOf(bold), "ipag.ttf");
    EXPECT_EQ(DxGetStringWidthWithFont("漢字", -1, bold, 0), DxGetStringWidthWithFont("漢字", -1, plain, 0) + 2);
}

TEST_F(FontLookupTest, JapaneseGlyphsComeFromTheFaceOrAFallbackNeverAsBoxes) {
    int gothic = DxCreateFont("ＭＳ ゴシック", 16, 5, 2, 7, 0, 0, -1);
    int latin = DxCreateFont("Arial", 16, 5, 2, 7, 0, 0, -1);
    ASSERT_GT(gothic, 0);
    ASSERT_GT(latin, 0);
    for (char32_t c : {U'あ', U'漢', U'ア', U'ー', U'「', U'ｱ', U'A'}) {
        kit::FaceSource face;
        bool missing = true;
        Record(gothic)->GlyphSource(c, &face, &missing);
        EXPECT_FALSE(missing) << static_cast<int>(c);
        EXPECT_NE(face.path.find("ipag.ttf"), std::string::npos) << static_cast<int>(c);
        // Liberation Sans has no kana: a fallback face draws them.
        Record(latin)->GlyphSource(c, &face, &missing);
        EXPECT_FALSE(missing) << static_cast<int>(c);
    }
    kit::FaceSource face;
    bool missing = false;
    Record(gothic)->GlyphSource(U'\U0010FFFD', &face, &missing);
    EXPECT_TRUE(missing) << "a private-use character no face has";
    // The box is drawn for it, and the Japanese glyph draws differently from that box.
    auto ink = [&](const char* text) {
        DxClearScreen();
        DxDrawStringWithFont(0, 0, text, 0xFFFFFF, gothic);
        return Read(0, 0, 20, 20).px;
    };
    EXPECT_NE(ink("あ"), ink("\xF4\x8F\xBF\xBD"));
    EXPECT_NE(ink("\xF4\x8F\xBF\xBD"), ink(" "));
}

// A font file with a family name nobody has installed: Liberation Sans renamed in its name table.
bool WriteRenamedFont(const std::string& path) {
    std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
    std::vector<unsigned char> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (font.size() < 12) return false;
    auto u16 = [&](size_t at) { return static_cast<size_t>(font[at] << 8 | font[at + 1]); };
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    size_t tables = u16(4), nameAt = 0, nameLength = 0;
    for (size_t i = 0; i < tables; ++i) {
        size_t record = 12 + 16 * i;
        if (std::string(font.begin() + record, font.begin() + record + 4) == "name") {
            nameAt = u32(record + 8);
            nameLength = u32(record + 12);
        }
    }
    if (nameAt == 0 || nameAt + nameLength > font.size()) return false;
    const std::string from = "Liberation", to = "DunroTestX";
    for (size_t i = nameAt; i + from.size() * 2 <= nameAt + nameLength; ++i) {
        bool ascii = std::equal(from.begin(), from.end(), font.begin() + i);
        bool wide = true;
        for (size_t k = 0; k < from.size() && wide; ++k) wide = font[i + 2 * k] == 0 && font[i + 2 * k + 1] == from[k];
        for (size_t k = 0; k < from.size(); ++k) {
            if (ascii) font[i + k] = to[k];
            if (wide) font[i + 2 * k + 1] = to[k];
        }
    }
    return WriteBytes(path, std::vector<uint8_t>(font.begin(), font.end()));
}

TEST_F(FontLookupTest, PrivateFontFileIsFoundByItsFamilyNameUntilRemoved) {
    ASSERT_TRUE(WriteRenamedFont("PrivateSans.ttf"));
    EXPECT_EQ(DxCountFontsNamed("DunroTestX Sans", 7), 0);
    EXPECT_EQ(DxAddFontFile("privatesans.TTF"), 1);  // any letter case, as on Windows
    EXPECT_EQ(DxCountFontsNamed("DunroTestX Sans", 7), 1);
    EXPECT_EQ(DxCountFontsNamed("dunrotestx sans", -1), 1);
    int font = DxCreateFont("DunroTestX Sans", 16, 5, 2, 7, 0, 0, -1);
    EXPECT_EQ(FileOf(font), "PrivateSans.ttf");
    EXPECT_EQ(DxRemoveFontFile("PrivateSans.ttf"), 0);
    EXPECT_EQ(DxCountFontsNamed("DunroTestX Sans", 7), 0);
    EXPECT_EQ(DxRemoveFontFile("PrivateSans.ttf"), -1);
    // A font made while it was there keeps drawing; new ones fall back to the default gothic.
    EXPECT_EQ(DxDrawStringWithFont(0, 0, "Abc", 0xFFFFFF, font), 0);
    EXPECT_EQ(FileOf(DxCreateFont("DunroTestX Sans", 16, 5, 2, 7, 0, 0, -1)), "ipag.ttf");
}

// A private font's file that turns into a FIFO once it was added (a game may rename any of its files
// over another) holds nothing up: its faces, and fontconfig's look at it, come from the file opened
// when it was added, and neither FreeType nor fontconfig opens the name again.
TEST_F(FontLookupTest, APrivateFontFileTurnedFifoHoldsNothingUp) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(WriteRenamedFont("TurnsFifo.ttf"));
    ASSERT_TRUE(WriteRenamedFont("Other.ttf"));
    ASSERT_EQ(DxAddFontFile("TurnsFifo.ttf"), 1);
    ASSERT_EQ(DxAddFontFile("Other.ttf"), 1);
    fs::remove("TurnsFifo.ttf");
    if (!dunro_test::MakeFifo(fs::current_path() / "TurnsFifo.ttf")) GTEST_SKIP() << "the scratch disk makes no FIFOs";
    {
        const dunro_test::FifoDeadline deadline;
        const dunro_test::FifoPeer writer(fs::current_path() / "TurnsFifo.ttf",
                                          dunro_test::FifoPeer::Waits::kForReader);
        // fontconfig forgets every private font and takes the others again.
        EXPECT_EQ(DxRemoveFontFile("Other.ttf"), 0);
        const int font = DxCreateFont("DunroTestX Sans", 16, 5, 2, 7, 0, 0, -1);
        EXPECT_EQ(FileOf(font), "TurnsFifo.ttf");
        EXPECT_EQ(DxDrawStringWithFont(0, 0, "Abc", 0xFFFFFF, font), 0);
        EXPECT_FALSE(writer.Met()) << "the FIFO was opened";
    }
    fs::remove("TurnsFifo.ttf");
    fs::remove("Other.ttf");
}

// File times come from a coarse clock: waits until a change made now moves the file's change time,
// which a change within the same tick would leave as it was.
void WaitPastStatusChange(const char* path) {
    struct stat was {};
    ASSERT_EQ(::stat(path, &was), 0);
    timespec now{};
    while (clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
           std::tie(now.tv_sec, now.tv_nsec) <= std::tie(was.st_ctim.tv_sec, was.st_ctim.tv_nsec)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// As "cp -p from to" writes over an existing file: the same file, its bytes, then from's times.
void CopyKeepingTimes(const char* from, const char* to) {
    ASSERT_EQ(std::system((std::string("cp -p ") + from + " " + to).c_str()), 0);
}

// Another font's bytes, as many as `like` has, with its times: copied over it with "cp -p", only the
// bytes tell the two apart.
void WriteOtherFontLike(const char* path, const char* like) {
    std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct stat was {};
    ASSERT_EQ(::stat(like, &was), 0);
    ASSERT_FALSE(bytes.empty());
    ASSERT_LE(bytes.size(), static_cast<size_t>(was.st_size));
    bytes.resize(static_cast<size_t>(was.st_size), 0);  // FreeType reads no further than its tables
    ASSERT_TRUE(WriteBytes(path, bytes));
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path, times, 0), 0);
}

// A private font written over in place while fonts use it no longer reads as the font it was: a text
// in it is drawn whole in the default face (glyphs it had already drawn too), a font made later gets
// the default face, and one line says so. A copy that keeps size and times is caught by its bytes,
// also when a link to the file was made meanwhile.
TEST_F(FontLookupTest, APrivateFontWrittenOverInPlaceDrawsInTheDefaultFace) {
    std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", std::ios::binary);
    const std::string serif((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(serif.empty());
    const auto overwrite = [](const std::string& bytes) {
        std::ofstream out("Changing.ttf", std::ios::binary | std::ios::trunc);  // the same file, not a new one
        out << bytes;
    };
    const struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"emptied", [&] { overwrite(""); }},
        {"another font copied over it", [&] { overwrite(serif); }},
        {"same size and times, zero bytes",
         [&] {
             struct stat was {};
             ASSERT_EQ(::stat("Changing.ttf", &was), 0);
             overwrite(std::string(static_cast<size_t>(was.st_size), '\0'));
             const timespec times[2] = {was.st_atim, was.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, "Changing.ttf", times, 0), 0);
         }},
        {"another font of the same size and times (cp -p)",
         [&] {
             WriteOtherFontLike("Other.ttf", "Changing.ttf");
             CopyKeepingTimes("Other.ttf", "Changing.ttf");
         }},
        // The link moves the change time too, and the link count with it.
        {"a link made, then another font of the same size and times (cp -p)",
         [&] {
             WriteOtherFontLike("Other.ttf", "Changing.ttf");
             ASSERT_EQ(::link("Changing.ttf", "Changing-link.ttf"), 0);
             CopyKeepingTimes("Other.ttf", "Changing.ttf");
         }},
    };
    const int reference = DxCreateFont("No Such Face 123", 24, 5, 2, 7, 0, 0, -1);  // the default gothic
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteRenamedFont("Changing.ttf"));
        ASSERT_EQ(DxAddFontFile("Changing.ttf"), 1);
        const int font = DxCreateFont("DunroTestX Sans", 24, 5, 2, 7, 0, 0, -1);
        const int other = DxCreateFont("DunroTestX Sans", 24, 5, 2, 7, 0, 0, -1);
        ASSERT_EQ(FileOf(font), "Changing.ttf");
        const auto before = Ink(font, "Abc");
        ASSERT_TRUE(Ink(other, "Abc") == before);
        struct stat was {};
        ASSERT_EQ(::stat("Changing.ttf", &was), 0);
        ASSERT_NO_FATAL_FAILURE(WaitPastStatusChange("Changing.ttf"));
        ASSERT_NO_FATAL_FAILURE(c.change());
        struct stat is {};
        ASSERT_EQ(::stat("Changing.ttf", &is), 0);
        ASSERT_EQ(is.st_ino, was.st_ino) << "written over in place";
        testing::internal::CaptureStderr();
        const auto unread = Ink(font, "XYZ qpk");  // glyphs the font has not read before
        // Seen changed through the first font: the other reads nothing new, yet leaves its glyphs.
        const auto otherRead = Ink(other, "Abc");
        const auto read = Ink(font, "Abc");
        const int later = DxCreateFont("DunroTestX Sans", 24, 5, 2, 7, 0, 0, -1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(unread == Ink(reference, "XYZ qpk")) << "not drawn in the default face";
        EXPECT_TRUE(unread != Ink(reference, "")) << "nothing drawn";
        EXPECT_TRUE(read == Ink(reference, "Abc")) << "glyphs read before the change not drawn in the default face";
        EXPECT_TRUE(read != before);
        EXPECT_TRUE(otherRead == read) << "a font that did not see the change itself kept its glyphs";
        EXPECT_EQ(FileOf(later), "ipag.ttf");
        EXPECT_EQ(CountOf(said, "Changing.ttf"), 1u) << said;
        DxDeleteHandle(font);
        DxDeleteHandle(other);
        DxDeleteHandle(later);
        DxRemoveAllFontFiles();
        std::filesystem::remove("Changing-link.ttf");
    }
}

// What moves a private font's change time but leaves its bytes as they were (a backup tool's hard
// link made and removed, a rename away and back, a mode change, a copy of the very same bytes that
// keeps their times) is no change: new glyphs, and fonts made later, still come from it, and
// nothing is said.
TEST_F(FontLookupTest, APrivateFontWhoseBytesStayKeepsItsFace) {
    const struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a link made and removed",
         [] {
             ASSERT_EQ(::link("Kept.ttf", "Snapshot.ttf"), 0);
             ASSERT_EQ(::unlink("Snapshot.ttf"), 0);
         }},
        {"renamed away and back",
         [] {
             ASSERT_EQ(::rename("Kept.ttf", "Away.ttf"), 0);
             ASSERT_EQ(::rename("Away.ttf", "Kept.ttf"), 0);
         }},
        {"its modes changed", [] { ASSERT_EQ(::chmod("Kept.ttf", 0600), 0); }},
        {"the same bytes copied over it (cp -p)", [] { CopyKeepingTimes("Same.ttf", "Kept.ttf"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteRenamedFont("Kept.ttf"));
        ASSERT_NO_FATAL_FAILURE(CopyKeepingTimes("Kept.ttf", "Same.ttf"));
        ASSERT_EQ(DxAddFontFile("Kept.ttf"), 1);
        const int font = DxCreateFont("DunroTestX Sans", 24, 5, 2, 7, 0, 0, -1);
        const int witness = DxCreateFont("DunroTestX Sans", 24, 5, 2, 7, 0, 0, -1);
        ASSERT_EQ(FileOf(font), "Kept.ttf");
        const auto before = Ink(font, "Abc");
        const auto privateFace = Ink(witness, "XYZ qpk");  // read before the change, by the other font
        struct stat was {};
        ASSERT_EQ(::stat("Kept.ttf", &was), 0);
        ASSERT_NO_FATAL_FAILURE(WaitPastStatusChange("Kept.ttf"));
        ASSERT_NO_FATAL_FAILURE(c.change());
        struct stat is {};
        ASSERT_EQ(::stat("Kept.ttf", &is), 0);
        ASSERT_NE(std::tie(is.st_ctim.tv_sec, is.st_ctim.tv_nsec), std::tie(was.st_ctim.tv_sec, was.st_ctim.tv_nsec))
            << "the change time did not move: nothing is tried";
        testing::internal::CaptureStderr();
        const auto unread = Ink(font, "XYZ qpk");  // glyphs the font has not read before
        const auto read = Ink(font, "Abc");
        const int later = DxCreateFont("DunroTestX Sans", 24, 5, 2, 7, 0, 0, -1);
        const auto laterInk = Ink(later, "XYZ qpk");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(unread == privateFace) << "new glyphs not drawn in the private face";
        EXPECT_TRUE(read == before);
        EXPECT_EQ(FileOf(later), "Kept.ttf");
        EXPECT_TRUE(laterInk == privateFace);
        EXPECT_EQ(said, "");
        DxDeleteHandle(font);
        DxDeleteHandle(witness);
        DxDeleteHandle(later);
        DxRemoveAllFontFiles();
    }
}

// A stop cuts the look at a large font's bytes as it cuts any long read: the font is not called
// changed (no line), and the stop counts as taken. A stop is final for the process, so this runs in
// a child.
TEST_F(FontLookupTest, AStopCutsTheLookAtAFontsBytes) {
    ASSERT_TRUE(WriteRenamedFont("Large.ttf"));
    std::filesystem::resize_file("Large.ttf", size_t{3} << 20);  // more than one piece of a read
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool added = DxAddFontFile("Large.ttf") == 1;
            const int font = DxCreateFont("DunroTestX Sans", 24, 5, 2, 7, 0, 0, -1);
            DxDrawStringWithFont(0, 0, "Abc", 0xFFFFFF, font);
            WaitPastStatusChange("Large.ttf");
            ::chmod("Large.ttf", 0600);
            InstallStopSignalHandlers();
            raise(SIGTERM);
            testing::internal::CaptureStderr();
            DxDrawStringWithFont(0, 0, "XYZ qpk", 0xFFFFFF, font);
            const std::string said = testing::internal::GetCapturedStderr();
            std::_Exit(!added ? 4 : !StopCutARead() ? 3 : said.find("was changed") != std::string::npos ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Removing several files at once removes each as often as it is named, and keeps the rest findable.
TEST_F(FontLookupTest, FontFilesRemovedTogetherLeaveTheOthers) {
    for (const char* name : {"A.ttf", "B.ttf", "C.ttf"}) {
        ASSERT_TRUE(WriteRenamedFont(name));
        ASSERT_EQ(DxAddFontFile(name), 1);
    }
    ASSERT_EQ(DxAddFontFile("A.ttf"), 1);  // added twice: goes when removed twice
    EXPECT_EQ(DxRemoveFontFiles({"A.ttf", "B.ttf", "missing.ttf"}), 2);
    EXPECT_EQ(DxCountFontsNamed("DunroTestX Sans", 7), 2);
    EXPECT_EQ(DxRemoveFontFiles({"A.ttf", "C.ttf"}), 2);
    EXPECT_EQ(DxCountFontsNamed("DunroTestX Sans", 7), 0);
    EXPECT_EQ(DxRemoveFontFiles({"A.ttf"}), 0);
}

TEST_F(FontLookupTest, PrivateFontsAddedAtStartAreRemovedAtShutDown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process with its own kit
    EXPECT_EXIT(
        {
            bool ok = WriteRenamedFont("Shipped.ttf") && DxAddFontFile("Shipped.ttf") == 1 &&
                      DxCountFontsNamed("DunroTestX Sans", 7) == 1;
            DxShutdown();
            ok = ok && DxCountFontsNamed("DunroTestX Sans", 7) == 0;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FontLookupTest, BadFontsSizesAndHandlesAreRefused) {
    WriteBytes("garbage.ttf", std::vector<uint8_t>(2000, 0x5A));
    std::ofstream("empty.ttf", std::ios::binary);
    std::vector<uint8_t> header = {0, 1, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0};  // claims 40 tables, has none
    WriteBytes("truncated.ttf", header);
    for (const char* path : {"garbage.ttf", "empty.ttf", "truncated.ttf", "missing.ttf", "../outside.ttf", "/etc/passwd"}) {
        EXPECT_EQ(DxAddFontFile(path), -1) << path;
    }
    EXPECT_EQ(DxAddFontFile(nullptr), -1);
    EXPECT_EQ(DxRemoveFontFile("garbage.ttf"), -1);

    for (int size : {0, -1, -100, kit::kMaxFontSize + 1, 1000000, 0x7FFFFFFF}) {
        EXPECT_EQ(DxCreateFont("MS Gothic", size, 5, 2, 7, 0, 0, -1), -1) << size;
    }
    EXPECT_GT(DxCreateFont("MS Gothic", kit::kMaxFontSize, 5, 2, 7, 0, 0, -1), 0);
    // Odd but harmless values are taken: unknown types draw anti-aliased, edges and thickness clamp.
    EXPECT_GT(DxCreateFont("MS Gothic", 12, 99, 77, 7, 500, 1, 3), 0);
    EXPECT_GT(DxCreateFont(nullptr, 12, -5, 3, 7, -3, 0, -1), 0);

    int font = DxCreateFont("MS Gothic", 12, 5, 2, 7, 0, 0, -1);
    EXPECT_EQ(DxIsFontHandleValid(font), 1);
    EXPECT_EQ(DxFontUsesTextureCache(font), 1);
    EXPECT_EQ(DxDrawStringWithFont(0, 0, "a", 0xFFFFFF, font, 0, 1), -1) << "vertical text is not offered";
    EXPECT_EQ(DxGetStringWidthWithFont("a", 1, font, 1), -1);
    EXPECT_EQ(DxDrawStringWithFont(0, 0, nullptr, 0xFFFFFF, font), 0);
    EXPECT_EQ(DxDeleteHandle(font), 0);
    for (int bad : {font, -1, 0, 12345}) {
        EXPECT_EQ(DxIsFontHandleValid(bad), 0);
        EXPECT_EQ(DxFontUsesTextureCache(bad), -1);
        EXPECT_EQ(DxDrawStringWithFont(0, 0, "a", 0xFFFFFF, bad), -1);
        EXPECT_EQ(DxDrawStringScaledF(0, 0, 2.0, 2.0, "a", 0xFFFFFF, bad), -1);
        EXPECT_EQ(DxDrawStringRotated(0, 0, 1.0, 1.0, 0, 0, 1.0, 0xFFFFFF, bad, 0, 0, "a"), -1);
        EXPECT_EQ(DxGetStringWidthWithFont("a", 1, bad, 0), -1);
    }
    int second = DxCreateFont("MS Gothic", 12, 5, 2, 7, 0, 0, -1);
    EXPECT_EQ(DxDeleteAllFonts(), 0);
    EXPECT_EQ(DxIsFontHandleValid(second), 0);
}

TEST_F(FontLookupTest, SmallGlyphCachesStillDrawEveryGlyphOfAFrame) {
    // Far more distinct glyphs than the cache holds in one text: the atlas starts over as it goes,
    // drawing what it holds first, so the picture equals that of a roomy cache.
    std::string text;
    for (char32_t c = U'ぁ'; c < U'ぁ' + 60; ++c) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
        if ((c - U'ぁ') % 12 == 11) text += '\n';
    }
    auto draw = [&](int cacheChars) {
        DxSetFontCacheCharCount(cacheChars);
        int font = DxCreateFont("MS Gothic", 12, 5, 3, 7, 1, 0, -1);
        DxClearScreen();
        DxDrawStringWithFont(2, 2, text.c_str(), 0xFFFFFF, font, 0xFF0000);
        DxDrawStringWithFont(2, 70, text.c_str(), 0x00FF00, font, 0x0000FF);
        DxDeleteHandle(font);
        return ReadScreen().px;
    };
    auto roomy = draw(4096);
    EXPECT_EQ(draw(1), roomy);
    EXPECT_EQ(draw(20), roomy);
    DxSetFontCacheCharCount(2048);
}

}  // namespace
}  // namespace dunro_test
