// Whole-program runs of a game whose data files are damaged: the player is told which file, then
// the run ends (databases, common events) or goes on (Game.dat) as each file's reading says.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/e2e_game.h"
#include "support/demo_game.h"
#include "support/scratch.h"

namespace dunro_test {
namespace {

namespace fs = std::filesystem;

void WriteAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

fs::path WriteGame(const std::string& name) {
    const fs::path dir = MakeScratchDir(name);
    DemoGameOptions options;
    options.endAfterFrames = 3;
    EXPECT_TRUE(WriteDemoGame(dir.string(), options));
    return dir;
}

// A key byte makes the plain file one whose check byte is tested; the check byte is one off the
// sum of the body.
void BreakCheckByte(const fs::path& file) {
    std::string bytes = ReadAll(file);
    ASSERT_GT(bytes.size(), 10u);
    bytes[0] = 1;
    uint8_t sum = 0;
    for (size_t i = 10; i < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(bytes[i]));
    bytes[2] = static_cast<char>(sum + 1);
    WriteAll(file, bytes);
}

TEST(DamagedFilesE2eTest, AWrongCheckByteIsReportedAndTheFileRenamedBeforeTheRunEnds) {
    for (const std::string name : {"DataBase.dat", "CDataBase.dat", "SysDataBase.dat", "CommonEvent.dat"}) {
        const fs::path dir = WriteGame("damaged_" + name);
        const fs::path file = dir / "Data/BasicData" / name;
        BreakCheckByte(file);
        EXPECT_EQ(RunGame(dir), 1) << name << "\n" << ReadAll(dir / "err.txt");
        EXPECT_FALSE(fs::exists(file)) << name;
        EXPECT_TRUE(fs::exists(file.string() + ".broken")) << name;
        const std::string report = "Data/BasicData/" + name + " may be corrupted or missing. The file has been renamed.";
        const std::string err = ReadAll(dir / "err.txt");
        EXPECT_NE(err.find(report), std::string::npos) << name << "\n" << err;
        EXPECT_NE(ReadAll(dir / "Game_ErrorLog.txt").find(report), std::string::npos) << name;
        EXPECT_NE(ReadAll(dir / "Game.ini").find("Start=0\r\n"), std::string::npos) << name;
    }
}

// Game.dat has no check byte: its reader reports the damage, the reset tries the copy beside the
// program (there is none here) and the game runs on with what it has.
TEST(DamagedFilesE2eTest, ADamagedGameDatIsReportedAndTheGameGoesOn) {
    struct Case {
        const char* what;
        void (*damage)(std::string& bytes);
    };
    const Case cases[] = {
        {"wrong end byte", [](std::string& bytes) { bytes.back() = 0x01; }},
        // An older scrambled header with a key: the plain body descrambles to nonsense.
        {"nonsense body", [](std::string& bytes) { bytes[1] = 'X', bytes[0] = 0x5A; }},
    };
    for (const Case& c : cases) {
        const fs::path dir = WriteGame(std::string("damaged_game_dat_") + (c.what[0] == 'w' ? "end" : "body"));
        const fs::path file = dir / "Data/BasicData/Game.dat";
        std::string bytes = ReadAll(file);
        c.damage(bytes);
        WriteAll(file, bytes);
        EXPECT_EQ(RunGame(dir), 0) << c.what << "\n" << ReadAll(dir / "err.txt");
        const std::string err = ReadAll(dir / "err.txt");
        EXPECT_NE(err.find("Basic info data Game.dat is corrupted."), std::string::npos) << c.what << "\n" << err;
        EXPECT_NE(err.find("Cannot locate basic info data"), std::string::npos) << c.what << "\n" << err;
        EXPECT_TRUE(fs::exists(file)) << c.what;
    }
}

}  // namespace
}  // namespace dunro_test
