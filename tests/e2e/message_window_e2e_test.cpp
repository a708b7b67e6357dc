// Whole-program runs of messages and choices: the windows take the requests of the events, close
// and release them, and hand the chosen line back to the branch that follows.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/demo_game.h"
#include "support/event_command_writer.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kStr = 3000000;
constexpr int32_t kInitialChoice = 9000007;  // system value: the cursor of the next choices
constexpr int32_t kAssignPlain = 0x4 | 0x8;
constexpr int32_t kWriteFile = 0x600;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int RunGame(const fs::path& dir) {
    const std::string command = "cd '" + dir.string() +
                                "' && LANG=C SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy DUNRO_NONINTERACTIVE=1 "
                                "timeout -k 5 60 " DUNRO_BIN_DIR "/dunro 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

CommonEvent Event(const std::string& name, int trigger, std::vector<EventCommand> commands) {
    CommonEvent event;
    event.name = name;
    event.trigger = trigger;
    event.commands = std::move(commands);
    event.commands.push_back(Cmd(0));
    return event;
}

// A message that closes itself, then three choices that a parallel event force-closes: the forced
// close keeps the cursor, which starts on the second line, and the branch of that line runs.
TEST(MessageWindowE2eTest, AClosingMessageThenForcedChoicesRunTheHighlightedBranch) {
    std::vector<EventCommand> main{
        Cmd(101, {}, {"hello\\^"}),
        Cmd(121, {kInitialChoice, 1, 0, kAssignPlain}),
        Cmd(102, {0x10 | 3}, {"one", "two", "three"}),  // 3 choices, no cancel
    };
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        main.push_back(Cmd(401, {i + 2}));  // the case of line i
        main.push_back(Cmd(122, {kStr + 0, 0, 0}, {names[i]}, 1));
    }
    main.push_back(Cmd(499));
    main.push_back(Cmd(122, {kStr + 0, kWriteFile, 0}, {"chosen.txt"}));
    main.push_back(Cmd(175));

    DemoGameOptions options;
    options.commonEvents = {Event("Main", 0x21, main), Event("Closer", 3, {Cmd(104)})};
    const fs::path dir = MakeScratchDir("message-e2e");
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    const int exitCode = RunGame(dir);
    EXPECT_EQ(exitCode, 0) << ReadAll(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "Game_ErrorLog.txt")) << ReadAll(dir / "Game_ErrorLog.txt");
    EXPECT_EQ(ReadAll(dir / "chosen.txt"), "two");
}

}  // namespace
}  // namespace dunro_test
