/*
 * Checks the string-operation command's file and query forms: loading a file into a string
 * variable, base64 reading, writing, listing folders, and the "<<...>>" queries. Each test builds
 * a one-command event with StringOp, points the fixture's interpreter at it through Run, and reads
 * string variable 1 back. Reports are read and cleared from g_GameState.lastErrorText through
 * TakeReport. SetUp and TearDown save and restore every global the tests change, so no test leaks
 * state into the next.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "data/files/tileset.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/scoped_game_folder.h"
#include "os/stop_signals.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/archive_writer.h"
#include "support/interpreter_fixture.h"
#include "support/memory_limit.h"
#include "support/scratch.h"

namespace {

// kString is the code of string variable 0, so kString + 1 names string variable 1; the other four
// are operation values that go in the flags argument, args[2].
constexpr int32_t kString = 3000000;
constexpr int32_t kLoad = 0x500;
constexpr int32_t kWrite = 0x600;
constexpr int32_t kList = 0x700;
constexpr int32_t kBase64 = 0xE00;

// Builds args {122, target, flags, 0}, with the encoding appended as args[4] only when given; the
// file name or query is the command's only text.
EventCommand StringOp(int32_t target, int32_t flags, const std::string& source,
                      std::optional<int32_t> encoding = std::nullopt) {
    EventCommand c;
    c.args = {122, target, flags, 0};
    if (encoding) c.args.push_back(*encoding);
    c.texts = {source};
    return c;
}

class StringOperationFilesTest : public dunro_test::InterpreterFixture {
protected:
    // Sized for 2 common events and 10 string variables; S uses at(), so an index past the store
    // throws instead of growing it.
    StringOperationFilesTest() : InterpreterFixture({.commonEvents = 2, .strings = 10}) {}
    // The file layer is reset and the archive extension set before the base SetUp, and the globals
    // are saved after it, so TearDown puts back the values the base set up; test play is on so
    // that refusals are reported.
    void SetUp() override {
        ResetFileLayerForTest();
        SetArchiveExtension("yorb");
        InterpreterFixture::SetUp();
        savedBasic_ = g_BasicData;
        savedLanguage_ = g_UiLanguage;
        savedTestPlay_ = g_TestPlay;
        g_UiLanguage = 0;
        g_TestPlay = 1;
        g_BasicData.utf8Flag = 1;
        interp_.Setup(false);
    }
    // The file layer is reset again so an archive one test wrote is not seen by the next; the
    // picture table is cleared because Queries fills it and nothing else restores it.
    void TearDown() override {
        ResetFileLayerForTest();
        g_BasicData = savedBasic_;
        g_UiLanguage = savedLanguage_;
        g_TestPlay = savedTestPlay_;
        InterpreterFixture::TearDown();
        g_PictureTable.pictures.clear();
    }

    // Runs the operation into string variable 1 and gives what it holds afterwards.
    std::string Run(int32_t op, const std::string& source, std::optional<int32_t> encoding = std::nullopt) {
        // The command is kept in a member because the interpreter holds only a pointer to it; a
        // local would dangle.
        command_ = StringOp(kString + 1, op, source, encoding);
        interp_.currentCommand = &command_;
        // Each form is expected to finish at once, even when it fails or is refused.
        EXPECT_TRUE(interp_.CommandStringOperation());
        return S(1);
    }
    static std::string& S(int i) { return g_Variables.stringVariables.at(static_cast<size_t>(i)); }
    // Clearing the text means each check sees only what was reported since the previous call.
    static std::string TakeReport() {
        std::string text = g_GameState.lastErrorText;
        g_GameState.lastErrorText.clear();
        return text;
    }

    ScopedGameFolder game_{"strings"};
    Game_Interpreter interp_;
    EventCommand command_;
    BasicData savedBasic_;
    int savedLanguage_ = 0;
    int savedTestPlay_ = 0;
};

// The query takes a position in the event list: a tile graphic names its chip, a character graphic
// its file and then each overlay on a line of its own.
TEST_F(StringOperationFilesTest, MapEventGraphicQuery) {
    // Events are appended in order, so the query index is the position in g_Map.events (0, 1, 2)
    // and not the ids 40, 3 and 7; the tile event's overlay is never shown, and index 3 is past
    // the end.
    Game_Event& tile = g_Map.events.emplace_back(40);
    tile.tileId = 5;
    tile.SetOverlayChip(1, "ignored.png");
    Game_Event& chip = g_Map.events.emplace_back(3);
    chip.SetCharaChipFile("CharaChip/A.png");
    chip.SetOverlayChip(2, "O2.png");
    g_Map.events.emplace_back(7);
    EXPECT_EQ(Run(kLoad, "<<GET_MAPEV_FILENAME>>0"), "<TILE>37");
    EXPECT_EQ(Run(kLoad, "<<GET_MAPEV_FILENAME>>1"), "CharaChip/A.png\n\nO2.png");
    EXPECT_EQ(Run(kLoad, "<<GET_MAPEV_FILENAME>>2"), "");
    EXPECT_EQ(Run(kLoad, "<<GET_MAPEV_FILENAME>>3"), "<<NotFound>>");
    // g_Map is global, so the events are removed before later tests run.
    g_Map.events.clear();
}

TEST_F(StringOperationFilesTest, ReadsStopAtZeroAndBase64KeepsEveryByte) {
    // The file holds A, a zero byte and B: a load stops at the zero and gives "A", while base64
    // encodes all three bytes; a missing file and an unknown "<<X>>" query both give "<NoFile>".
    WriteFixtureFile(game_ / "bytes.bin", std::string("A\0B", 3));
    EXPECT_EQ(Run(kLoad, "bytes.bin"), "A");
    EXPECT_EQ(Run(kBase64, "bytes.bin"), "QQBC");
    EXPECT_EQ(Run(kLoad, "missing.txt"), "<NoFile>");
    EXPECT_EQ(Run(kBase64, "missing.txt"), "<NoFile>");
    EXPECT_EQ(Run(kLoad, "<<X>>"), "<NoFile>");
}

// A read a stop cut short is no missing file, nor a listing it cut an empty folder: the text keeps
// what it held and nothing is said. (In a child: the stop stays seen there.)
TEST_F(StringOperationFilesTest, AReadAStopCutLeavesTheTextAsItWas) {
    // 3 << 20 is 3 MiB of text.
    WriteFixtureFile(game_ / "big.txt", std::string(size_t{3} << 20, 'b'));  // more than one piece
    std::filesystem::create_directory(game_ / "many");
    for (int i = 0; i < 5000; ++i) WriteFixtureFile(game_ / "many" / ("f" + std::to_string(i)), "");  // many pieces
    EXPECT_TRUE(dunro_test::RunsWithinMemory([&] {
        // The handlers are installed before SIGTERM is raised, so the signal is recorded as a stop
        // instead of ending the process, and every read after it is cut short.
        InstallStopSignalHandlers();
        raise(SIGTERM);
        bool kept = true;
        for (const auto& [op, source] : {std::pair{kLoad, "big.txt"}, {kBase64, "big.txt"}, {kList, "many"}}) {
            S(1) = "kept";
            kept = kept && Run(op, source) == "kept";
        }
        // StopCutARead confirms that the stop really cut a read, so the kept texts are not a sign
        // that nothing ran; no report may be left.
        return kept && StopCutARead() && TakeReport().empty();
    }));
}

TEST_F(StringOperationFilesTest, ReadEncodings) {
    // In automatic mode the UTF-8 byte order mark is dropped from the text.
    WriteFixtureFile(game_ / "bom.txt", "\xEF\xBB\xBFhello");
    EXPECT_EQ(Run(kLoad, "bom.txt"), "hello");
    WriteFixtureFile(game_ / "ascii.txt", "plain");
    // Encoding 2 leaves plain ASCII unchanged.
    EXPECT_EQ(Run(kLoad, "ascii.txt", 2), "plain");
    // Shift-JIS "あ" is not UTF-8, so the automatic mode converts it.
    WriteFixtureFile(game_ / "sjis.txt", "\x82\xA0");
    EXPECT_EQ(Run(kLoad, "sjis.txt"), "あ");
    // Encoding 1 keeps the raw bytes without converting them.
    EXPECT_EQ(Run(kLoad, "sjis.txt", 1), "\x82\xA0");
}

TEST_F(StringOperationFilesTest, FilesHeldOnlyInAnArchiveAreFound) {
    // The archive carries the extension set in SetUp; a name under "Data/" is looked up inside it,
    // for both the existence query and a plain load.
    dunro_test::WriteArchive(game_ / "Data.yorb", {{"Text/inside.txt", "from the archive"}});
    EXPECT_EQ(Run(kLoad, "<<GET_FILE_EXIST>>Data/Text/inside.txt"), "1");
    EXPECT_EQ(Run(kLoad, "<<GET_FILE_EXIST>>Data/Text/absent.txt"), "0");
    EXPECT_EQ(Run(kLoad, "Data/Text/inside.txt"), "from the archive");
}

TEST_F(StringOperationFilesTest, Queries) {
    // An unknown name gives "-1" rather than "<<NotFound>>".
    g_CommonEventNameIndex = {{"Opening", 4}};
    EXPECT_EQ(Run(kLoad, "<<GET_COMMONEVENT_ID_FROM_NAME>>Opening"), "4");
    EXPECT_EQ(Run(kLoad, "<<GET_COMMONEVENT_ID_FROM_NAME>>Closing"), "-1");
    g_CommonEventNameIndex.clear();

    // Eight names stored, as the oldest tilesets hold: the rest up to 31 are empty, not missing.
    g_Map.tileset.chipFiles = {"base.png", "", "", "", "", "", "", "auto7.png"};
    // With eight names stored, index 7 gives the last name, 8 through 31 give empty text, and 32
    // and -1 are out of range.
    EXPECT_EQ(Run(kLoad, "<<GET_TILE_FILENAME>>7"), "auto7.png");
    EXPECT_EQ(Run(kLoad, "<<GET_TILE_FILENAME>>8"), "");
    EXPECT_EQ(Run(kLoad, "<<GET_TILE_FILENAME>>31"), "");
    EXPECT_EQ(Run(kLoad, "<<GET_TILE_FILENAME>>32"), "<<NotFound>>");
    EXPECT_EQ(Run(kLoad, "<<GET_TILE_FILENAME>>-1"), "<<NotFound>>");
    // With a default tileset and no events left, the map event query finds nothing.
    g_Map.tileset = TileSet();
    EXPECT_EQ(Run(kLoad, "<<GET_MAPEV_FILENAME>>0"), "<<NotFound>>");
    // "abcあ" counts 5, so the wide character counts two; in the third case the line breaks count
    // nothing, leaving a, b, c and d.
    EXPECT_EQ(Run(kLoad, "<<GET_STRING_WIDTH_COUNT>>abcあ"), "5");
    EXPECT_EQ(Run(kLoad, "<<GET_STRING_WIDTH_COUNT>>\\"), "1");
    EXPECT_EQ(Run(kLoad, "<<GET_STRING_WIDTH_COUNT>>ab\r\nc\nd"), "4");
    // A sound that cannot be found gives "-1".
    EXPECT_EQ(Run(kLoad, "<<GET_SOUNDTIME>>missing.ogg"), "-1");

    // Pictures are looked up by their number field, not by their position in the table: a text
    // picture gives its source text, an image picture gives its file, and numbers 7 and 10 are not
    // present.
    Game_Picture text;
    text.number = 5;
    text.isText = true;
    text.text.sourceText = "shown text";
    Game_Picture image;
    image.number = 9;
    image.imageFile = "Picture/a.png";
    g_PictureTable.pictures = {text, image};
    EXPECT_EQ(Run(kLoad, "<<GET_FILENAME_FROM_PICTURE>>5"), "shown text");
    EXPECT_EQ(Run(kLoad, "<<GET_FILENAME_FROM_PICTURE>>9"), "Picture/a.png");
    EXPECT_EQ(Run(kLoad, "<<GET_FILENAME_FROM_PICTURE>>7"), "<<NotFound>>");
    EXPECT_EQ(Run(kLoad, "<<GET_FILENAME_FROM_PICTURE>>10"), "<<NotFound>>");
}

TEST_F(StringOperationFilesTest, WriteTextWithByteOrderMarkAndCrLf) {
    // Skipped on a disk that ignores letter case, because the last check needs mixed.txt and
    // Mixed.TXT to be different names.
    if (!dunro_test::ScratchTellsCaseApart()) GTEST_SKIP() << "the scratch disk takes names in any letter case alike";
    S(1) = "a\nb";
    // The "out" folder does not exist beforehand, so the write creates it; encoding 1 adds the
    // mark and turns each LF into CR LF.
    Run(kWrite, "out/file.txt", 1);
    EXPECT_EQ(ReadFixtureFile(game_ / "out/file.txt"), "\xEF\xBB\xBF" "a\r\nb");
    EXPECT_EQ(S(1), "a\nb");  // the target keeps its text

    // A stored CR LF becomes CR CR LF, as a text-mode write makes it; no mark without args[4] = 1.
    S(1) = "x\r\ny";
    Run(kWrite, "out/file.txt");
    EXPECT_EQ(ReadFixtureFile(game_ / "out/file.txt"), "x\r\r\ny");

    // An existing file in another letter case is the one replaced.
    WriteFixtureFile(game_ / "Mixed.TXT", "old");
    S(1) = "new";
    Run(kWrite, "mixed.txt");
    EXPECT_EQ(ReadFixtureFile(game_ / "Mixed.TXT"), "new");
    EXPECT_FALSE(std::filesystem::exists(game_ / "mixed.txt"));
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(StringOperationFilesTest, WritesIntoBasicDataFoldersAreRefused) {
    S(1) = "data";
    // The refusal is reported and nothing is written; "basicdata2" below is accepted, so only that
    // exact folder name is refused, not every name that starts with it.
    Run(kWrite, "save/BasicData/x.dat");
    EXPECT_NE(TakeReport().find("Basicdata"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(game_ / "save/BasicData/x.dat"));
    Run(kWrite, "save/basicdata2/x.dat");
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(ReadFixtureFile(game_ / "save/basicdata2/x.dat"), "data");
}

TEST_F(StringOperationFilesTest, AFailedWriteIsReportedAndKeepsTheOldFile) {
    // "blocker" is a file, so no folder of that name can be made; the write is reported as failed
    // and the file is left as it was.
    WriteFixtureFile(game_ / "blocker", "a file, not a folder");
    S(1) = "text";
    Run(kWrite, "blocker/x.txt");
    EXPECT_NE(TakeReport().find("ファイルを出力できませんでした"), std::string::npos);
    EXPECT_EQ(ReadFixtureFile(game_ / "blocker"), "a file, not a folder");

    // An empty file name gets its own report.
    Run(kWrite, "");
    EXPECT_NE(TakeReport().find("書き込み先が空欄"), std::string::npos);
}

TEST_F(StringOperationFilesTest, ListingIsSortedAndAFileGivesError) {
    if (!dunro_test::ScratchTellsCaseApart()) GTEST_SKIP() << "the scratch disk takes names in any letter case alike";
    // The expected order is the order of the names folded to upper case (A, A, B, S, _), with
    // "A.txt" before "a.txt" and the folder "Sub" mixed in among the files.
    for (const char* name : {"b.txt", "A.txt", "_x.txt", "a.txt"}) WriteFixtureFile(game_ / "list" / name, "");
    std::filesystem::create_directories(game_ / "list/Sub");
    EXPECT_EQ(Run(kList, "list"), "A.txt\na.txt\nb.txt\nSub\n_x.txt");
    // Listing a file instead of a folder gives "<<ERROR>>"; an empty name lists the game folder
    // itself, which holds "list".
    EXPECT_EQ(Run(kList, "list/b.txt"), "<<ERROR>>");
    const std::string root = Run(kList, "");
    EXPECT_NE(root.find("list"), std::string::npos);

    S(1) = "kept";
    // A folder that does not exist is reported and leaves the target as it was.
    Run(kList, "nowhere");
    EXPECT_NE(TakeReport().find("指定されたフォルダが存在しません"), std::string::npos);
    EXPECT_EQ(S(1), "kept");
}

TEST_F(StringOperationFilesTest, NamesOutsideTheGameFolderAreRefused) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    // An outside folder is linked into the game folder as "link", so one name reaches it only
    // through the symlink.
    const std::filesystem::path outside = dunro_test::MakeScratchDir("strings-outside");
    WriteFixtureFile(outside / "secret.txt", "secret");
    std::filesystem::create_directory_symlink(outside, game_ / "link");
    WriteFixtureFile(game_ / "inside.txt", "inside");

    const std::string names[] = {"/etc/hostname", "..", "a/../../x", "\\x", "link/secret.txt",
                                 outside.string() + "/secret.txt"};
    // Every read-like form must leave "kept", and after a write attempt the existence and
    // sound-length queries must not find the name.
    for (const std::string& name : names) {
        for (int32_t op : {kLoad, kBase64, kList}) {
            S(1) = "kept";
            EXPECT_EQ(Run(op, name), "kept") << std::hex << op << " " << name;
        }
        S(1) = "written";
        Run(kWrite, name);
        EXPECT_EQ(Run(kLoad, "<<GET_FILE_EXIST>>" + name), "0") << name;
        EXPECT_EQ(Run(kLoad, "<<GET_SOUNDTIME>>" + name), "-1") << name;
    }
    // The outside file is unchanged and gains no "x", and an ordinary inside name still loads, so
    // the refusals do not block normal names.
    EXPECT_EQ(ReadFixtureFile(outside / "secret.txt"), "secret");
    EXPECT_FALSE(std::filesystem::exists(outside / "x"));
    EXPECT_EQ(Run(kLoad, "inside.txt"), "inside");
}

TEST_F(StringOperationFilesTest, OutsideFolderReportsOnlyInTestPlay) {
    // With test play off, the refused name is silent; with it on, the same name is reported.
    g_TestPlay = 0;
    S(1) = "kept";
    Run(kLoad, "../x");
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(S(1), "kept");
    g_TestPlay = 1;
    Run(kLoad, "../x");
    EXPECT_NE(TakeReport().find("上位ﾌｫﾙﾀﾞ指定"), std::string::npos);
}

}  // namespace
