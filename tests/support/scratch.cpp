/*
 * Keeps the scratch root and the given temporary folder as file-local globals set by the test
 * main. It makes numbered folders under that root, removes trees through a detached "rm" process,
 * and probes what the root's file system supports. One atomic counter numbers both scratch folders
 * and moved-aside trees, so names stay unique across calls and threads. Each probe makes and
 * removes its own scratch folder.
 */
#include "support/scratch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace dunro_test {
namespace {
std::filesystem::path g_root;
std::filesystem::path g_givenTemp;
// Shared by MakeScratchDir and RemoveTreeLater; post-increment hands each caller a distinct
// number.
std::atomic<int> g_counter{0};
}  // namespace

void SetScratchRoot(const std::filesystem::path& root) { g_root = root; }
const std::filesystem::path& ScratchRoot() { return g_root; }

void SetGivenTempFolder(const std::filesystem::path& folder) { g_givenTemp = folder; }
const std::filesystem::path& GivenTempFolder() { return g_givenTemp; }

void RemoveTreeLater(const std::filesystem::path& tree) {
    const std::filesystem::path aside =
        g_root.string() + ".removed-" + std::to_string(g_counter++) + "-" + tree.filename().string();
    std::error_code ec;
    std::filesystem::rename(tree, aside, ec);
    if (ec) return;  // left to the scratch root's own removal
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its own session, and no pipe of the test runner's, which would wait for it otherwise.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const std::string path = aside.string();
    const char* argv[] = {"rm", "-rf", "--", path.c_str(), nullptr};
    pid_t pid = -1;
    // posix_spawnp looks "rm" up on PATH and passes this process's environment; the child is never
    // waited for.
    const bool spawned = posix_spawnp(&pid, "rm", &actions, &attributes, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Fallback when no process starts: the removal happens now, and errors land in ec and are
    // ignored.
    if (!spawned) std::filesystem::remove_all(aside, ec);
}

std::filesystem::path MakeScratchDir(const std::string& stem) {
    std::filesystem::path dir = g_root / (stem + "_" + std::to_string(g_counter++));
    // A folder left with the same name is cleared first, so the returned folder is empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

bool ScratchKeepsModes() {
    const std::filesystem::path probe = MakeScratchDir("mode_probe") / "f";
    std::ofstream(probe).put('x');
    struct stat st {};
    // Only the permission bits are compared; a file system that ignores chmod reports other bits
    // and fails the test.
    const bool kept = ::chmod(probe.c_str(), 0600) == 0 && ::stat(probe.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600;
    std::filesystem::remove_all(probe.parent_path());
    return kept;
}

bool ScratchMakesSymlinks() {
    const std::filesystem::path probe = MakeScratchDir("link_probe");
    const bool made = ::symlink("target", (probe / "link").c_str()) == 0;
    std::filesystem::remove_all(probe);
    return made;
}

bool ScratchTellsCaseApart() {
    const std::filesystem::path probe = MakeScratchDir("case_probe");
    std::ofstream(probe / "c").put('x');
    // On a file system that ignores case, "C" finds the file "c" and the probe reports false.
    const bool apart = !std::filesystem::exists(probe / "C");
    std::filesystem::remove_all(probe);
    return apart;
}

}  // namespace dunro_test
