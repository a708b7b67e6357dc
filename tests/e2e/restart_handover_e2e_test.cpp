// What a game that restarts itself carries from one start to the next: the openers it started (they
// stay the program's children across the exec), and what it has said once already.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

// Each start of the games below says this once.
size_t Starts(const fs::path& dir) { return CountOf(ReadAll(dir / "err.txt"), "a start"); }

// A restarting game run by a test: it goes on until the test stops it.
class RestartingGame {
public:
    explicit RestartingGame(pid_t pid) : pid_(pid) {}
    ~RestartingGame() { Stop(); }
    // Waits until the game in `dir` has started `count` times, calling `meanwhile` between looks, for
    // as long as its starts go on within the row's limit; false when it ended or stalled first.
    bool RunUntilStarts(const fs::path& dir, size_t count, const std::function<void()>& meanwhile) {
        WaitOnProgress(
            [&] {
                if (Starts(dir) >= count) return true;
                if (status_ == -1) status_ = WaitFor(pid_, std::chrono::milliseconds(0));
                if (status_ != -1) return true;
                meanwhile();
                return false;
            },
            [&] { return Starts(dir); }, std::chrono::seconds(45));
        return Starts(dir) >= count;
    }
    // Ends it with SIGTERM (SIGKILL when that is not heard): its exit code, or -1.
    int Stop() {
        if (status_ == -1) {
            kill(pid_, SIGTERM);
            status_ = WaitFor(pid_, std::chrono::seconds(20));
        }
        if (status_ == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    pid_t pid_;
    int status_ = -1;
};

// The program's children, live or ended and not yet reaped, from every one of its threads.
size_t Children(pid_t pid) {
    size_t n = 0;
    std::error_code ec;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(ReadAll(task.path() / "children"));
        for (std::string child; in >> child;) ++n;
    }
    return n;
}

// A game that opens four pages a frame apart at each start, then restarts, with an opener that runs
// until it is let go. Over several restarts four openers run, not four more per start; once they are
// let go, each start opens again, and at no time does the program have more than four children,
// live or ended.
TEST(RestartHandoverE2eTest, AtMostFourOpenersAcrossRestartsAndNoneLeftUnreaped) {
    const fs::path dir = MakeScratchDir("restart_openers");
    const fs::path bin = dir / "bin";
    const fs::path opened = dir / "opened";
    const fs::path letGo = dir / "let-go";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\nwhile [ ! -e '"
                                    << letGo.string() << "' ]; do sleep 0.05; done\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // However the test ends, no opener of its own outlives it.
    struct LetGo {
        fs::path file;
        ~LetGo() { std::ofstream(file).flush(); }
    } letGoAtTheEnd{letGo};

    Commands commands = {Cmd(106, {}, {"MessageBox:a start"})};
    for (int page = 1; page <= 4; ++page) {
        commands.push_back(Cmd(260, {0, -1}, {"http://127.0.0.1:9/page" + std::to_string(page), ""}));
        commands.push_back(Cmd(180, {1}));
    }
    commands.push_back(Cmd(180, {20}));
    commands.push_back(Cmd(1001));
    DemoGameOptions options;
    options.commonEvents = {AutoStart("OpensAndRestarts", commands)};
    ASSERT_TRUE(WriteDemoGame(dir.string(), options));

    const char* path = std::getenv("PATH");
    const pid_t pid = StartGame(dir, "", "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin") + " " +
                                             kGameEnvironment);
    ASSERT_GT(pid, 0);
    RestartingGame game(pid);
    size_t most = 0;
    const auto look = [&] { most = std::max(most, Children(pid)); };
    const bool threeStarts = game.RunUntilStarts(dir, 3, look);
    const size_t openedWhileRunning = CountOf(ReadAll(opened), "page");
    std::ofstream(letGo).flush();
    const bool sixStarts = threeStarts && game.RunUntilStarts(dir, 6, look);
    const size_t openedInAll = CountOf(ReadAll(opened), "page");
    const int code = game.Stop();

    EXPECT_TRUE(threeStarts && sixStarts) << ReadAll(dir / "err.txt");
    EXPECT_EQ(openedWhileRunning, 4u) << "three starts while the first four ran:\n" << ReadAll(opened);
    EXPECT_GT(openedInAll, 4u) << "the openers ended, so there is room again";
    EXPECT_LE(most, 4u) << "children of the program at once, live or not reaped";
    EXPECT_EQ(code, 0) << ReadAll(dir / "err.txt");
}

// A game that says "a start" at each start, waits five frames and restarts.
bool WriteRestartingGame(const fs::path& dir) {
    DemoGameOptions options;
    options.commonEvents = {AutoStart("Restarts", {Cmd(106, {}, {"MessageBox:a start"}), Cmd(180, {5}), Cmd(1001)})};
    return WriteDemoGame(dir.string(), options);
}

// A kit log that cannot be written is said once from the user's start on, not at every restart.
TEST(RestartHandoverE2eTest, ARefusedKitLogIsSaidOnceOverRestarts) {
    const fs::path dir = MakeScratchDir("restart_kit_log");
    ASSERT_TRUE(WriteRestartingGame(dir));
    fs::create_directory(dir / "Log.txt");

    const pid_t pid = StartGame(dir, "Test_Of_Main");
    ASSERT_GT(pid, 0);
    RestartingGame game(pid);
    const bool started = game.RunUntilStarts(dir, 3, [] {});
    const int code = game.Stop();
    const std::string err = ReadAll(dir / "err.txt");
    EXPECT_TRUE(started) << err;
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(CountOf(err, "the log \"Log.txt\" cannot be written"), 1u) << err;
    EXPECT_TRUE(fs::is_empty(dir / "Log.txt"));
}

constexpr char kLoader[] = "/lib64/ld-linux-x86-64.so.2";
constexpr char kGameWord[] = "Not_A_Game_Word";  // the loader would take it for the program to run

// A copy of the program in `folder` (made), for a row that names or removes its file.
fs::path CopyOfTheProgram(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path copy = folder / "dunro";
    fs::copy_file(DUNRO_BIN_DIR "/dunro", copy);
    return copy;
}

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Starts `words` in `dir` (a path may hold any byte), headless, its error output in err.txt; its pid,
// or -1. Until its first start the process runs the shell and env(1) on the way.
pid_t StartWords(const fs::path& dir, const std::vector<std::string>& words) {
    std::string command = "cd " + Quoted(dir.string()) + " && exec env " + kGameEnvironment;
    for (const std::string& word : words) command += Quoted(word) + " ";
    return SpawnTiedChild("/bin/sh", {"/bin/sh", "-c", command + "2>err.txt"});
}

std::vector<std::string> CommandWords(pid_t pid) {
    const std::string line = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        const size_t end = line.find('\0', at);
        words.push_back(line.substr(at, end - at));
        at = end == std::string::npos ? line.size() : end + 1;
    }
    return words;
}

// The program's descriptors that lead to its own file (the one kept for the loader). The loader
// holds one more for a moment while it maps the file, so the fewest of a short run of looks counts.
size_t DescriptorsOf(pid_t pid, const fs::path& program) {
    size_t fewest = SIZE_MAX;
    for (int look = 0; look < 20; ++look) {
        size_t n = 0;
        std::error_code ec;
        for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            const fs::path target = fs::read_symlink(fd.path(), ec);
            if (!ec && target.string().starts_with(program.string())) ++n;
        }
        fewest = std::min(fewest, n);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fewest;
}

// What each start after the first runs: the program (or the loader, given the program's own file by
// a descriptor), then the game's words, the same at every start.
bool IsRestartCommand(const std::vector<std::string>& words, bool throughTheLoader) {
    if (throughTheLoader) {
        return words.size() == 3 && words[0] == "/proc/self/exe" && words[1].starts_with("/proc/self/fd/") &&
               words[2] == kGameWord;
    }
    return words == std::vector<std::string>{"/proc/self/exe", kGameWord};
}

// Each start's box, and nothing of the loader's.
void ExpectOnlyTheGamesLines(const std::string& err) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line == "[Message]" || line == "a start" || line == "(answered OK)") << line;
    }
}

// Started through the dynamic loader (which runs a program file that lacks its execute bit),
// /proc/self/exe is the loader: the restart gives it the program's own file, then the words the game
// was given.
TEST(RestartHandoverE2eTest, AGameStartedThroughTheLoaderRestartsThroughIt) {
    const fs::path dir = MakeScratchDir("restart_loader");
    ASSERT_TRUE(WriteRestartingGame(dir));

    // A word the game does not know: the loader would take it for the program to run.
    const pid_t pid = StartGame(dir, "Not_A_Game_Word", kGameEnvironment + "/lib64/ld-linux-x86-64.so.2 ");
    ASSERT_GT(pid, 0);
    RestartingGame game(pid);
    const bool started = game.RunUntilStarts(dir, 3, [] {});
    const int code = game.Stop();
    const std::string err = ReadAll(dir / "err.txt");
    EXPECT_TRUE(started) << err;
    EXPECT_EQ(code, 0) << err;
    ExpectOnlyTheGamesLines(err);
}

// The command lines a restarting game ran after its first start, until `starts` starts: how many
// had the restart's form, and the first few others.
struct RestartsSeen {
    bool started = false;
    size_t restarts = 0;
    std::vector<std::vector<std::string>> others;
};
RestartsSeen WatchRestarts(RestartingGame& game, pid_t pid, const fs::path& dir, const std::vector<std::string>& first,
                           bool throughTheLoader, size_t starts) {
    RestartsSeen seen;
    seen.started = game.RunUntilStarts(dir, starts, [&] {
        const std::vector<std::string> words = CommandWords(pid);
        if (Starts(dir) == 0 || words.empty() || words == first) return;
        if (IsRestartCommand(words, throughTheLoader)) {
            ++seen.restarts;
        } else if (seen.others.size() < 5) {
            seen.others.push_back(words);
        }
    });
    return seen;
}

// Every start came, each restart ran the restart's command, the game ended on its stop, and its
// error output holds only its own lines.
void ExpectRestartsKeptTheirWords(const RestartsSeen& seen, int code, const std::string& err) {
    EXPECT_TRUE(seen.started) << err;
    EXPECT_EQ(code, 0) << err;
    EXPECT_GT(seen.restarts, 0u);
    for (const std::vector<std::string>& words : seen.others) {
        std::string shown;
        for (const std::string& word : words) shown += "[" + word + "] ";
        ADD_FAILURE() << "a start ran: " << shown;
    }
    ExpectOnlyTheGamesLines(err);
}

// A program in a folder whose name holds a newline (which /proc/self/maps prints as \012): every
// restart runs the same words, started plainly or through the loader.
TEST(RestartHandoverE2eTest, RestartsFromAFolderWhoseNameHoldsANewlineKeepTheGamesWords) {
    for (const bool throughTheLoader : {false, true}) {
        SCOPED_TRACE(throughTheLoader ? "through the loader" : "plain");
        const fs::path dir = MakeScratchDir("restart_newline");
        ASSERT_TRUE(WriteRestartingGame(dir));
        const fs::path program = CopyOfTheProgram(dir / "nl\nline dir");
        std::vector<std::string> first = {program.string(), kGameWord};
        if (throughTheLoader) first.insert(first.begin(), kLoader);

        const pid_t pid = StartWords(dir, first);
        ASSERT_GT(pid, 0);
        RestartingGame game(pid);
        const RestartsSeen seen = WatchRestarts(game, pid, dir, first, throughTheLoader, 3);
        // One kept descriptor, not one more for each start. The third start runs from the descriptor
        // the second was handed.
        const size_t descriptors = DescriptorsOf(pid, program);
        const int code = game.Stop();
        ExpectRestartsKeptTheirWords(seen, code, ReadAll(dir / "err.txt"));
        EXPECT_LE(descriptors, throughTheLoader ? 1u : 0u) << "descriptors of the program's file";
    }
}

// Started through the loader, the program's file removed, or replaced by another, while the game
// runs: each restart still runs this program, with the game's words.
TEST(RestartHandoverE2eTest, ARestartThroughTheLoaderOutlivesTheProgramsFile) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        const fs::path dir = MakeScratchDir("restart_loader_gone");
        ASSERT_TRUE(WriteRestartingGame(dir));
        const fs::path program = CopyOfTheProgram(dir / "bin");
        const std::vector<std::string> first = {kLoader, program.string(), kGameWord};

        const pid_t pid = StartWords(dir, first);
        ASSERT_GT(pid, 0);
        RestartingGame game(pid);
        ASSERT_TRUE(game.RunUntilStarts(dir, 1, [] {})) << ReadAll(dir / "err.txt");
        fs::remove(program);
        if (replaced) std::ofstream(program) << "#!/bin/sh\nexit 3\n";
        const RestartsSeen seen = WatchRestarts(game, pid, dir, first, true, 3);
        const int code = game.Stop();
        ExpectRestartsKeptTheirWords(seen, code, ReadAll(dir / "err.txt"));
    }
}

}  // namespace
}  // namespace dunro_test
