// Commands 1000 and 10001 without drawing: folders, copies, deletions, waits and map settings.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "interpreter/command_codes.h"
#include "interpreter/file_commands.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "os/scoped_game_folder.h"
#include "presentation/picture_image_cache.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/interpreter_fixture.h"
#include "support/scratch.h"

namespace {

using dunro_test::Cmd;

// The refusal text in its source language, passed through LocalizeText at each check so that it
// matches whatever the current language produces.
const char* const kOutside = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

// Each test gets its own scratch game folder holding a data file and Save/a.txt containing "A".
class FileCommandsTest : public dunro_test::InterpreterFixture {
protected:
    FileCommandsTest() : InterpreterFixture({.variables = 10}), game_("file_commands") {}
    void SetUp() override {
        InterpreterFixture::SetUp();
        // The data folder is set back to "Data/" and its path fixed, because tests that change it
        // with "-f" restore it only at their end.
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        WriteFixtureFile(game_ / "Data/BasicData/Game.dat", "game");
        WriteFixtureFile(game_ / "Save/a.txt", "A");
    }
    // Runs one command; returns what was reported ("" when nothing).
    std::string Run(EventCommand command) {
        g_GameState.lastErrorText.clear();
        list = {std::move(command), Cmd(-1, {})};
        interp.Start(&list, -1, -1);
        Frame(interp);
        return g_GameState.lastErrorText;
    }
    static bool Reported(const std::string& report, const std::string& text) {
        return report.find(text) != std::string::npos;
    }

    ScopedGameFolder game_;
    Game_Interpreter interp;
    CommandList list;
};

// Six forms of name outside the folder are checked: parent steps, a drive root, an environment
// variable, an absolute path, a double slash and a "./" step. Each is refused by every single-name
// operation, by both sides of a copy, and by 10001's sub-codes 16, 17 and 18, where 18 separates
// source and destination with ">>".
TEST_F(FileCommandsTest, NamesOutsideTheGameFolderAreRefusedByEveryOperation) {
    const std::vector<std::string> names = {"../x.png", "C:/x.png", "%TEMP%/x", "/tmp/dunro_refused_x", "//x", "a/./x"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        for (int op : {0, 1, 3, 4}) {
            EXPECT_TRUE(Reported(Run(Cmd(1000, {op}, {name})), LocalizeText(kOutside))) << op;
        }
        EXPECT_TRUE(Reported(Run(Cmd(1000, {2}, {"Save/a.txt", name})), LocalizeText(kOutside)));
        EXPECT_TRUE(Reported(Run(Cmd(1000, {2}, {name, "Save/b.txt"})), LocalizeText(kOutside)));
        EXPECT_TRUE(Reported(Run(Cmd(10001, {16}, {name})), LocalizeText(kOutside)));
        EXPECT_TRUE(Reported(Run(Cmd(10001, {17}, {name})), LocalizeText(kOutside)));
        EXPECT_TRUE(Reported(Run(Cmd(10001, {18}, {"Save/a.txt>>" + name})), LocalizeText(kOutside)));
        EXPECT_TRUE(Reported(Run(Cmd(10001, {18}, {name + ">>Save/c.txt"})), LocalizeText(kOutside)));
    }
    // Besides the reports, nothing may appear beside the game folder, in Save, or under /tmp.
    EXPECT_FALSE(std::filesystem::exists(game_.path().parent_path() / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(game_ / "Save/b.txt"));
    EXPECT_FALSE(std::filesystem::exists(game_ / "Save/c.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/dunro_refused_x"));
}

TEST_F(FileCommandsTest, FoldersAreMadeOneLevelAtATime) {
    // The variable at kNormalVariableCodes.first + 1 is the one \v[1] expands to, so "Save/f\v[1]"
    // makes "Save/f7".
    g_Variables.SetValue(kNormalVariableCodes.first + 1, 7);
    EXPECT_EQ(Run(Cmd(1000, {1}, {"Save/f\\v[1]"})), "");
    EXPECT_TRUE(std::filesystem::is_directory(game_ / "Save/f7"));
    EXPECT_EQ(Run(Cmd(1000, {1}, {"Save/A/B"})), "");  // the parent is missing: nothing, silently
    EXPECT_FALSE(std::filesystem::exists(game_ / "Save/A"));
    EXPECT_EQ(Run(Cmd(10001, {16}, {"Made"})), "");
    EXPECT_TRUE(std::filesystem::is_directory(game_ / "Made"));
    EXPECT_EQ(Run(Cmd(1000, {6}, {"Other"})), "");  // unknown operations do nothing
    EXPECT_FALSE(std::filesystem::exists(game_ / "Other"));
}

// Symlink support is needed for the link case below, so the whole test is skipped without it.
TEST_F(FileCommandsTest, CopiesReplaceTheDestinationButNeverTheSourceItself) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    WriteFixtureFile(game_ / "Save/b.txt", "old");
    // The source is matched without regard to case: "save/A.TXT" finds Save/a.txt and overwrites
    // "old".
    EXPECT_EQ(Run(Cmd(1000, {2}, {"save/A.TXT", "Save/b.txt"})), "");
    EXPECT_EQ(ReadFixtureFile(game_ / "Save/b.txt"), "A");
    EXPECT_EQ(Run(Cmd(10001, {18}, {"Save/a.txt>>Save/c.txt"})), "");
    EXPECT_EQ(ReadFixtureFile(game_ / "Save/c.txt"), "A");

    // The same file under another spelling or through a link: kept, and the copy reported failed.
    std::filesystem::create_symlink("a.txt", game_ / "Save/link.txt");
    // Both destinations resolve to the source file itself. The copy is refused so the source keeps
    // its text "A", and 1000's report adds a line with the source, "=>" and the destination as
    // typed.
    for (const std::string to : {"SAVE/a.TXT", "Save/link.txt"}) {
        EXPECT_TRUE(Reported(Run(Cmd(1000, {2}, {"Save/a.txt", to})),
                             std::string(LocalizeText("ファイルのコピーに失敗しました。")) + "\nSave/a.txt => " + to + "\n"));
        EXPECT_TRUE(Reported(Run(Cmd(10001, {18}, {"Save/a.txt>>" + to})),
                             LocalizeText("ファイルのコピーに失敗しました。")));
        EXPECT_EQ(ReadFixtureFile(game_ / "Save/a.txt"), "A");
    }
    // Any other failure: reported by 1000, passed over in silence by 10001.
    EXPECT_TRUE(Reported(Run(Cmd(1000, {2}, {"Save/none.txt", "Save/d.txt"})), "Save/none.txt => Save/d.txt"));
    EXPECT_EQ(Run(Cmd(10001, {18}, {"Save/none.txt>>Save/d.txt"})), "");
    EXPECT_FALSE(std::filesystem::exists(game_ / "Save/d.txt"));

    // Title, processing point, empty hint.
    const std::string report = Run(Cmd(10001, {18}, {"Save/a.txt=>Save/e.txt"}));
    EXPECT_EQ(report.substr(0, report.find('\n')), "[Copy Error] Not found \">>\"");
    EXPECT_EQ(report.back(), '\n');
    EXPECT_FALSE(std::filesystem::exists(game_ / "Save/e.txt"));
}

TEST_F(FileCommandsTest, DeletionNeverReachesTheDataFolder) {
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    // The refusal text for operations inside the data folder or with "../" or "./", passed through
    // LocalizeText as kOutside is.
    const std::string refusal = LocalizeText("Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。");
    std::filesystem::create_directory_symlink("Data", game_ / "Linked");
    std::filesystem::create_directories(game_ / "sub");
    // However "-f" spelled the data folder.
    for (const std::string folder : {"Data", "sub/../Data", "./DATA"}) {
        ApplyCommandWords({"-f", folder});
        FixDataFolderPath();
        for (const std::string name :
             {"Data/BasicData/Game.dat", "data/basicdata/Game.dat", "Data\\BasicData\\Game.dat", "Linked/BasicData/Game.dat"}) {
            EXPECT_TRUE(Reported(Run(Cmd(1000, {3}, {name})), refusal)) << folder << " " << name;
        }
    }
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    EXPECT_EQ(ReadFixtureFile(game_ / "Data/BasicData/Game.dat"), "game");
    // Outside the data folder, deletion goes ahead, and the name is matched without regard to
    // case.
    EXPECT_EQ(Run(Cmd(1000, {3}, {"save/A.txt"})), "");
    EXPECT_FALSE(std::filesystem::exists(game_ / "Save/a.txt"));
    EXPECT_EQ(Run(Cmd(1000, {3}, {"Save/missing.txt"})), "");  // a failed deletion is silent
}

// A written image reaches the pictures that show it, which name it from the data folder wherever
// that lies; a picture naming another file of the same name stays.
TEST_F(FileCommandsTest, AWrittenImageIsNamedFromTheDataFolderAtAnyDepth) {
    // folder is the "-f" word, written the path under the game folder, shownAs the name a picture
    // uses for that same file from the data folder, and other a name for a different file. For
    // example, with "Sub/Data", "Save/shot.png" is "../../Save/shot.png".
    struct Case {
        const char* folder;  // the "-f" word
        const char* written;
        const char* shownAs;
        const char* other;
    } cases[] = {
        {"Data", "Save/shot.png", "../Save/shot.png", "Save/shot.png"},
        {"Sub/Data", "Save/shot.png", "../../Save/shot.png", "../Save/shot.png"},
        {"Sub/Data", "sub\\shot.png", "../shot.png", "../../shot.png"},
        {"Sub/Data/", "SUB/DATA/Picture/a.png", "Picture/a.png", "../Picture/a.png"},
        {"A/B/Data", "A/Save/shot.png", "../../Save/shot.png", "../../../Save/shot.png"},
        {".", "Save/shot.png", "Save/shot.png", "../Save/shot.png"},
        // One file under the names the file layer trims alike.
        {"Data", "Save/shot.png.", "../Save /shot.png ", "Save/shot.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.written);
        ApplyCommandWords({"-f", c.folder});
        FixDataFolderPath();
        // Two cache entries are added, one per name, and only the one naming the written file must
        // be dropped.
        for (const char* name : {c.shownAs, c.other}) g_PictureImageCache.entries.emplace_back().name = name;
        ReloadChangedPictureImage(NameFromDataFolder(c.written));
        std::vector<std::string> kept;
        for (const PictureImageEntry& entry : g_PictureImageCache.entries) kept.push_back(entry.name);
        g_PictureImageCache.entries.clear();
        EXPECT_EQ(kept, std::vector<std::string>{c.other}) << "only the other file's picture keeps its image";
    }
    // The data folder is put back for the tests that follow.
    g_DataFolderName = "Data/";
    FixDataFolderPath();
}

TEST_F(FileCommandsTest, AddedWaitsStayWithinZeroAndTheLargestInt) {
    struct Case {
        int before;
        int32_t added;
        int after;
    };
    // Added waits are held between 0 and INT_MAX. 200 - 500 gives 0, 200 + 300 gives 500, and
    // INT_MAX - 5 + 300 gives INT_MAX instead of wrapping.
    for (const Case& c : {Case{200, -500, 0}, Case{200, 300, 500}, Case{INT_MAX - 5, 300, INT_MAX}}) {
        g_GameState.pendingWaitMs = c.before;
        Run(Cmd(1000, {5, c.added}));
        EXPECT_EQ(g_GameState.pendingWaitMs, c.after) << c.before << " + " << c.added;
    }
}

TEST_F(FileCommandsTest, MapSettingsFillTheImageListWithinItsSlots) {
    MapImageList& list = g_SystemState.mapImageList;
    g_GameState.graphicsReloaded = 0;
    // Each setting fills list slot index + 1, so index 2 fills slot 3 and the list grows to 4.
    // Index 0 is accepted but changes no slot and does not set graphicsReloaded.
    Run(Cmd(10001, {20}, {"a.png=>0,1,2/3,4"}));  // index 1 changes nothing
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(g_GameState.graphicsReloaded, 0);

    Run(Cmd(10001, {20}, {"a.png=>2,1,2/3,4"}));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3].name, "a.png");
    EXPECT_EQ((std::vector<int>{list[3].offsetX, list[3].offsetY, list[3].frames, list[3].period}),
              (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(g_GameState.graphicsReloaded, 1);

    // With one number after the index, both offsets take it and frames and period stay 1; slot 3
    // is left as it was.
    Run(Cmd(10001, {20}, {"b.png=>5,7"}));
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ((std::vector<int>{list[6].offsetX, list[6].offsetY, list[6].frames, list[6].period}),
              (std::vector<int>{7, 7, 1, 1}));
    EXPECT_EQ(list[3].name, "a.png");

    // Indexes past the last drawable slot, or that overflow, change nothing and allocate nothing.
    for (const char* text : {"c.png=>100032,1", "c.png=>2147483647,1", "c.png=>99999999999,1"}) {
        Run(Cmd(10001, {20}, {text}));
        EXPECT_EQ(list.size(), 7u) << text;
    }
    // The negative frames and period given here leave frames at 1.
    Run(Cmd(10001, {20}, {"c.png=>100031,1,2/-3,-4"}));
    EXPECT_EQ(list.size(), 100033u);
    EXPECT_EQ(list[100032].frames, 1);

    EXPECT_TRUE(Reported(Run(Cmd(10001, {20}, {"c.png->2,1"})), "[MapSetting Error] Not found \"=>\""));
    EXPECT_EQ(list.size(), 100033u);
    // The word RESET empties the list.
    Run(Cmd(10001, {20}, {"RESET"}));
    EXPECT_EQ(list.size(), 0u);
}

}  // namespace
