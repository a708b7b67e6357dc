// A name that means the game folder itself ("", ".", and since names lose their trailing dots and
// spaces " " and ". .") is no file to write: every command that writes a file a game names refuses
// it as its own failed write, and nothing is made or removed beside the game folder.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "os/disk_space.h"
#include "os/path_resolver.h"
#include "os/scoped_game_folder.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/event_command_writer.h"
#include "support/interpreter_fixture.h"
#include "support/kit_fixture.h"
#include "support/save_game_folder.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kVariable0 = 2000000;
constexpr int32_t kString0 = 3000000;

// Each entry beside a folder with its size, so a file made, removed or rewritten there shows.
std::map<std::string, uintmax_t> Beside(const fs::path& folder) {
    std::map<std::string, uintmax_t> entries;
    for (const auto& e : fs::directory_iterator(folder.parent_path())) {
        entries[e.path().filename().string()] = e.is_regular_file() ? e.file_size() : 0;
    }
    return entries;
}

// One command that writes a file a game names, and the start of what it reports when that write is
// refused ("" for a form that fails in silence).
struct WriteForm {
    const char* what;
    EventCommand command;
    std::string reported;
};

class GameFolderWritesTest : public KitTest {
protected:
    GameFolderWritesTest() : game_("gamefolderwrites") {}
    void SetUp() override {
        KitTest::SetUp();
        previous_ = fs::current_path();
        fs::current_path(game_.path());
        ResetSaveGameFolder();
        ResetSaveGameState();
        g_TestPlay = 0;
        WriteFixtureFile(game_ / "src.txt", "source");
        // A refused save must not get as far as asking for free space beside or in the game folder.
        SetFreeDiskBytesForTest([this](const std::string& folder) {
            askedFreeSpace_.push_back(folder);
            return int64_t{1} << 40;
        });
    }
    void TearDown() override {
        SetFreeDiskBytesForTest({});
        fs::current_path(previous_);
        g_GameState = GameState();
        g_Variables = VariableStore();
        KitTest::TearDown();
    }
    // Runs one command as the interpreter would; what it reported, "" when nothing.
    std::string Run(EventCommand command) {
        command_ = std::move(command);
        return RunFileCommand(interp_, command_);
    }
    // Every form that writes a file `name` (also set as string variable 0 for the saves).
    std::vector<WriteForm> FileWrites(const std::string& name) {
        g_Variables.stringVariables[0] = name;
        g_Variables.stringVariables[1] = "text";
        const std::string screenshot = LocalizeText("スクリーンショットの保存に失敗しました.");
        const std::string save = LocalizeText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください");
        std::vector<WriteForm> forms;
        forms.push_back({"JPEG screenshot", Cmd(1000, {0}, {name}), screenshot});
        forms.push_back({"PNG screenshot", Cmd(1000, {4}, {name}), screenshot});
        forms.push_back({"extended screenshot", Cmd(10001, {17}, {name}), ""});
        forms.push_back({"copy", Cmd(1000, {2}, {"src.txt", name}), LocalizeText("ファイルのコピーに失敗しました。")});
        forms.push_back({"extended copy", Cmd(10001, {18}, {"src.txt>>" + name}), ""});
        forms.push_back({"text", Cmd(122, {kString0 + 1, 0x600, 0}, {name}),
                         LocalizeText("【テキスト出力】 ファイルを出力できませんでした。")});
        forms.push_back({"save", Cmd(220, {0, kString0}), save});
        forms.push_back({"save value", Cmd(222, {99, kString0, kVariable0}), save});
        forms.push_back({"CSV export", Cmd(251, {0, 0, 0, 1 << 12, 1}, {name}), ""});
        return forms;
    }
    static void ExpectReported(const std::string& reported, const WriteForm& form) {
        if (form.reported.empty()) {
            EXPECT_EQ(reported, "");
        } else {
            EXPECT_EQ(reported.find(form.reported), 0u) << reported;
        }
    }

    ScopedGameFolder game_;
    fs::path previous_;
    Game_Interpreter interp_;
    EventCommand command_;
    std::vector<std::string> askedFreeSpace_;
};

TEST_F(GameFolderWritesTest, ANameForTheGameFolderWritesNothingBesideIt) {
    // A file in the atomic writer's pattern for the game folder's name that is not the program's.
    const fs::path planted = game_.path().parent_path() / ("." + game_.path().filename().string() + ".tmp-Abc123");
    WriteFixtureFile(planted, "not the game's");
    const std::map<std::string, uintmax_t> before = Beside(game_.path());

    for (const std::string name : {"", ".", " ", ". ."}) {
        std::vector<WriteForm> forms = FileWrites(name);
        forms.push_back({"folder", Cmd(1000, {1}, {name}), ""});
        forms.push_back({"extended folder", Cmd(10001, {16}, {name}), ""});
        for (WriteForm& form : forms) {
            SCOPED_TRACE(std::string(form.what) + " named \"" + name + "\"");
            askedFreeSpace_.clear();
            ExpectReported(Run(std::move(form.command)), form);
            EXPECT_EQ(Beside(game_.path()), before);
            EXPECT_EQ(askedFreeSpace_, std::vector<std::string>{});
        }
    }
    EXPECT_EQ(ReadFixtureFile(planted), "not the game's");
    EXPECT_EQ(ReadFixtureFile(game_ / "src.txt"), "source");
}

// A name ending in a separator spells a folder: no file is written under the folder's name, and the
// write is refused as any other. The text and CSV writers make the name's folders first, as they do
// for every name, so a folder of that name may be left.
TEST_F(GameFolderWritesTest, ANameEndingInASeparatorWritesNoFile) {
    for (const std::string name : {"new/", "new/ ", "new/. .", "new\\"}) {
        for (WriteForm& form : FileWrites(name)) {
            SCOPED_TRACE(std::string(form.what) + " named \"" + name + "\"");
            ExpectReported(Run(std::move(form.command)), form);
            EXPECT_FALSE(fs::is_regular_file(game_ / "new"));
            fs::remove_all(game_ / "new");
            InvalidateFolderListingsUnder(game_.path().string());
        }
    }
    EXPECT_EQ(ReadFixtureFile(game_ / "src.txt"), "source");
}

}  // namespace
}  // namespace dunro_test
