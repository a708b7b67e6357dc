// A name that means the game folder itself ("", ".", and since names lose their trailing dots and
// spaces " " and ". .") is no file to write: every command that writes a file a game names refuses
// it as its own failed write, and nothing is made or removed beside the game folder.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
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
    }
    void TearDown() override {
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

    ScopedGameFolder game_;
    fs::path previous_;
    Game_Interpreter interp_;
    EventCommand command_;
};

TEST_F(GameFolderWritesTest, ANameForTheGameFolderWritesNothingBesideIt) {
    // A file in the atomic writer's pattern for the game folder's name that is not the program's.
    const fs::path planted = game_.path().parent_path() / ("." + game_.path().filename().string() + ".tmp-Abc123");
    WriteFixtureFile(planted, "not the game's");
    const std::string screenshot = LocalizeText("スクリーンショットの保存に失敗しました.");
    const std::string copy = LocalizeText("ファイルのコピーに失敗しました。");
    const std::string text = LocalizeText("【テキスト出力】 ファイルを出力できませんでした。");
    const std::string save = LocalizeText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください");
    const std::map<std::string, uintmax_t> before = Beside(game_.path());

    for (const std::string name : {"", ".", " ", ". ."}) {
        struct Form {
            const char* what;
            EventCommand command;
            std::string reported;  // the start of the report; "" for a form that fails in silence
        } forms[] = {
            {"JPEG screenshot", Cmd(1000, {0}, {name}), screenshot},
            {"PNG screenshot", Cmd(1000, {4}, {name}), screenshot},
            {"extended screenshot", Cmd(10001, {17}, {name}), ""},
            {"folder", Cmd(1000, {1}, {name}), ""},
            {"extended folder", Cmd(10001, {16}, {name}), ""},
            {"copy", Cmd(1000, {2}, {"src.txt", name}), copy},
            {"extended copy", Cmd(10001, {18}, {"src.txt>>" + name}), ""},
            {"text", Cmd(122, {kString0 + 1, 0x600, 0}, {name}), text},
            {"save", Cmd(220, {0, kString0}), save},
            {"save value", Cmd(222, {99, kString0, kVariable0}), save},
            {"CSV export", Cmd(251, {0, 0, 0, 1 << 12, 1}, {name}), ""},
        };
        for (Form& form : forms) {
            SCOPED_TRACE(std::string(form.what) + " named \"" + name + "\"");
            g_Variables.stringVariables[0] = name;
            g_Variables.stringVariables[1] = "text";
            const std::string reported = Run(std::move(form.command));
            if (form.reported.empty()) {
                EXPECT_EQ(reported, "");
            } else {
                EXPECT_EQ(reported.find(form.reported), 0u) << reported;
            }
            EXPECT_EQ(Beside(game_.path()), before);
        }
    }
    EXPECT_EQ(ReadFixtureFile(planted), "not the game's");
    EXPECT_EQ(ReadFixtureFile(game_ / "src.txt"), "source");
}

}  // namespace
}  // namespace dunro_test
