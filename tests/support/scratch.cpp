#include "support/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace dunro_test {
namespace {
std::filesystem::path g_root;
std::atomic<int> g_counter{0};
}  // namespace

void SetScratchRoot(const std::filesystem::path& root) { g_root = root; }
const std::filesystem::path& ScratchRoot() { return g_root; }

std::filesystem::path MakeScratchDir(const std::string& stem) {
    std::filesystem::path dir = g_root / (stem + "_" + std::to_string(g_counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void RemoveTree(const std::filesystem::path& root) {
    constexpr int kOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(root.c_str(), kOpen);
    if (fd < 0) {
        ::unlink(root.c_str());
        return;
    }
    // The folders from root down to the open one, each with the folders in it that would not go;
    // only the open one is held, so no depth runs out of descriptors, and its parent is reached
    // again through "..".
    struct Level {
        std::string name;
        std::set<std::string> kept;
    };
    std::vector<Level> down{{"", {}}};
    while (fd >= 0) {
        // Everything but folders goes; the first folder met is gone into.
        std::string folder;
        if (DIR* dir = ::fdopendir(::dup(fd))) {
            for (const dirent* e = ::readdir(dir); e != nullptr; e = ::readdir(dir)) {
                const std::string name = e->d_name;
                if (name == "." || name == ".." || down.back().kept.contains(name)) continue;
                if (::unlinkat(fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
                folder = name;
                break;
            }
            ::closedir(dir);
        }
        int next = -1;
        if (!folder.empty()) {
            next = ::openat(fd, folder.c_str(), kOpen);
            if (next >= 0) {
                down.push_back({folder, {}});
            } else if (::unlinkat(fd, folder.c_str(), AT_REMOVEDIR) != 0) {
                down.back().kept.insert(folder);
            }
            if (next < 0) continue;
        } else if (down.size() > 1) {
            next = ::openat(fd, "..", kOpen);
            const std::string name = down.back().name;
            down.pop_back();
            if (next >= 0 && ::unlinkat(next, name.c_str(), AT_REMOVEDIR) != 0) down.back().kept.insert(name);
        }
        ::close(fd);
        fd = next;
    }
    ::rmdir(root.c_str());
}

bool ScratchKeepsModes() {
    const std::filesystem::path probe = MakeScratchDir("mode_probe") / "f";
    std::ofstream(probe).put('x');
    struct stat st {};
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
    const bool apart = !std::filesystem::exists(probe / "C");
    std::filesystem::remove_all(probe);
    return apart;
}

}  // namespace dunro_test
