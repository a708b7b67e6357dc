// A name below the game folder that ends in dots or spaces stands for the name without them, for
// every command that writes, reads, finds, lists, copies, deletes, saves or loads a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/files/basic_data.h"
#include "input/input_replay.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "os/scoped_game_folder.h"
#include "save/save_manager.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/event_command_writer.h"
#include "support/interpreter_fixture.h"
#include "support/save_game_folder.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::Cmd;

constexpr int32_t kVariable0 = 2000000;
constexpr int32_t kString0 = 3000000;
constexpr int32_t kRead = 0x500;
constexpr int32_t kWrite = 0x600;
constexpr int32_t kList = 0x700;
constexpr int32_t kBase64 = 0xE00;

class NameSpellingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dunro_test::ResetSaveGameFolder();
        fs::remove_all("Names");
        fs::create_directory("Names");
        saved_ = {g_BasicData, g_TestPlay};
        g_BasicData.strings[kBasicTitle] = "Spellings";
        g_BasicData.utf8Flag = 1;
        g_TestPlay = 0;  // a test-play load would read the common events again
        dunro_test::ResetSaveGameState();
    }
    void TearDown() override {
        g_BasicData = saved_.basic;
        g_TestPlay = saved_.testPlay;
        g_LoadedThisFrame = 0;
        g_GameState = GameState();
        g_SaveManager = SaveManager();
        fs::remove_all("Names");
    }

    // Runs one command as the interpreter would; the errors it reported, "" when none.
    std::string Run(EventCommand command) {
        command_ = std::move(command);
        return dunro_test::RunFileCommand(interp_, command_);
    }
    // A string operation into string variable 1; what it holds afterwards.
    std::string Text(int32_t operation, const std::string& source) {
        S(1) = "<unchanged>";
        EXPECT_EQ(Run(Cmd(122, {kString0 + 1, operation, 0}, {source})), "") << source;
        return S(1);
    }
    static std::string& S(int i) { return g_Variables.stringVariables.at(static_cast<size_t>(i)); }
    static int32_t& V(int i) { return g_Variables.variableSets[0].at(static_cast<size_t>(i)); }

    struct Saved {
        BasicData basic;
        int testPlay = 0;
    } saved_;
    Game_Interpreter interp_;
    EventCommand command_;
};

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
// The same path with "c-" in front of its last name.
std::string CopyOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "c-" + path.substr(slash + 1);
}

// Each name is written by one command and then read, found, listed, copied, deleted, loaded and
// queried under the name as written, and lands on disk under the trimmed name only.
TEST_F(NameSpellingsTest, AFileIsFoundUnderTheNameItWasWrittenUnder) {
    struct Case {
        std::string written;
        std::string onDisk;
        bool folder;  // made by command 1000 as a folder, not written as a file
    } cases[] = {
        {"Names/a/t.txt.", "Names/a/t.txt", false},
        {"Names/b/t.txt ", "Names/b/t.txt", false},
        {"Names/c/t.txt. .", "Names/c/t.txt", false},
        {"Names/d /t.txt", "Names/d/t.txt", false},
        {"Names/e.", "Names/e", true},
        {"Names/f. .", "Names/f", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string& name = c.written;
        if (c.folder) {
            EXPECT_EQ(Run(Cmd(1000, {1}, {name})), "");
            EXPECT_TRUE(fs::is_directory(c.onDisk));
            EXPECT_EQ(Text(kList, name), "");  // an empty folder, not an error
            EXPECT_EQ(Text(kRead, "<<GET_FILE_EXIST>>" + name), "1");
            continue;
        }
        // Command 122: written, then read, found and listed.
        S(1) = "text";
        EXPECT_EQ(Run(Cmd(122, {kString0 + 1, kWrite, 0}, {name})), "");
        EXPECT_EQ(ReadFixtureFile(c.onDisk), "text");
        EXPECT_EQ(Text(kRead, name), "text");
        EXPECT_EQ(Text(kRead, c.onDisk), "text");
        EXPECT_EQ(Text(kBase64, name), "dGV4dA==");
        EXPECT_EQ(Text(kRead, "<<GET_FILE_EXIST>>" + name), "1");
        EXPECT_EQ(Text(kList, FolderOf(name)), "t.txt");

        // Command 1000: copied and deleted under names spelled the same way.
        EXPECT_EQ(Run(Cmd(1000, {2}, {name, CopyOf(name)})), "");
        EXPECT_EQ(Text(kRead, CopyOf(c.onDisk)), "text");
        EXPECT_EQ(Text(kList, FolderOf(name)), "c-t.txt\nt.txt");
        EXPECT_EQ(Run(Cmd(1000, {3}, {CopyOf(name)})), "");
        EXPECT_EQ(Text(kList, FolderOf(name)), "t.txt");

        // Command 220 saves and loads the game under the name; 221 and 222 reach the same save
        // under either spelling.
        S(0) = "Save/" + name;
        V(0) = 42;
        EXPECT_EQ(Run(Cmd(220, {0, kString0})), "");
        EXPECT_TRUE(fs::is_regular_file("Save/" + c.onDisk));
        V(0) = 7;
        EXPECT_EQ(Run(Cmd(220, {1, kString0})), "");
        EXPECT_EQ(V(0), 42);
        Run(Cmd(221, {kVariable0 + 1, kString0, kVariable0}));
        EXPECT_EQ(V(1), 42);
        S(2) = "Save/" + c.onDisk;
        EXPECT_EQ(Run(Cmd(222, {99, kString0 + 2, kVariable0})), "");
        Run(Cmd(221, {kVariable0 + 1, kString0, kVariable0}));
        EXPECT_EQ(V(1), 99);
    }
    // Nothing was made under a name that keeps its dots or spaces.
    const std::vector<std::string> names = {"a", "a/t.txt", "b", "b/t.txt", "c", "c/t.txt", "d", "d/t.txt", "e", "f"};
    EXPECT_EQ(PathsUnder("Names"), names);
    EXPECT_EQ(PathsUnder("Save/Names"), std::vector<std::string>(names.begin(), names.begin() + 8));
}

// The refusal of data files in a BasicData folder holds for the folder that the name lands in.
TEST_F(NameSpellingsTest, AFolderThatTrimsToBasicDataIsRefusedAsBasicData) {
    S(1) = "data";
    // The last spelled with a long s, which folds to "s" as the resolver matches names.
    for (const std::string name : {"Names/BasicData /x.dat", "Names/basicdata . /x.project", "Names/Ba\u017FicData/x9.dat"}) {
        EXPECT_NE(Run(Cmd(122, {kString0 + 1, kWrite, 0}, {name})).find("Basicdata"), std::string::npos) << name;
    }
    // The folder is made before the name is checked, and holds nothing.
    EXPECT_EQ(PathsUnder("Names"), std::vector<std::string>{"BasicData"});
}

}  // namespace
