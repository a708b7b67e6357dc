#pragma once
// A game folder for one benchmark: "game" in a fresh folder of the temporary folder, made the
// program's game folder, and removed with everything in it when the benchmark ends.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "os/game_folder.h"

class ScratchGame {
public:
    // `name` tells the scratch folders of the benchmarks apart.
    explicit ScratchGame(const std::string& name) {
        std::string root = (std::filesystem::temp_directory_path() / ("dunro-bench-" + name + "-XXXXXX")).string();
        if (mkdtemp(root.data()) == nullptr) return;
        root_ = root;
        game_ = root_ / "game";
        std::error_code ec;
        std::filesystem::create_directories(game_, ec);
        SetGameFolderForTest(game_.string() + "/");
    }
    ~ScratchGame() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    ScratchGame(const ScratchGame&) = delete;
    ScratchGame& operator=(const ScratchGame&) = delete;

    // False when no scratch folder could be made.
    bool made() const { return !root_.empty(); }
    const std::filesystem::path& game() const { return game_; }

private:
    std::filesystem::path root_;
    std::filesystem::path game_;
};
