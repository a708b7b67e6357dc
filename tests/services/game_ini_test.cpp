#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "localisation/localize.h"
#include "os/game_folder.h"
#include "services/game_ini.h"
#include "support/fifo_deadline.h"
#include "support/memory_limit.h"
#include "support/scratch.h"
#include "support/text_count.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

struct IniValues {
    int start = -99, soft = -99, window = -99, sound = -99, speed = -99;
};

class GameIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = GetExeFolder();
        savedLanguage_ = g_UiLanguage;
        dir_ = dunro_test::MakeScratchDir("game_ini");
        SetGameFolderForTest(dir_.string() + "/");
    }
    void TearDown() override {
        // Back to the defaults, so that no test sees another's settings.
        fs::remove(dir_ / "Game.ini");
        IniValues v = LoadCurrent();
        g_SoftModeFlag = v.soft;
        g_WindowMode = v.window;
        g_SoundMode = v.sound;
        g_UiLanguage = savedLanguage_;
        SetGameFolderForTest(savedFolder_);
    }

    IniValues Load(const std::string& text) {
        WriteAll(dir_ / "Game.ini", text);
        return LoadCurrent();
    }
    IniValues LoadCurrent() {
        IniValues v;
        EXPECT_EQ(LoadGameIni(v.start, v.soft, v.window, v.sound, v.speed), 1);
        return v;
    }

    fs::path dir_;
    std::string savedFolder_;
    int savedLanguage_ = 1;
};

TEST_F(GameIniTest, MissingFileGivesDefaultsAndEnglishWriteIsExact) {
    IniValues v = LoadCurrent();
    EXPECT_EQ(v.start, 0);
    EXPECT_EQ(v.soft, 0);
    EXPECT_EQ(v.window, 1);
    EXPECT_EQ(v.sound, 3);
    EXPECT_EQ(v.speed, 0);
    g_SoftModeFlag = v.soft;
    g_WindowMode = v.window;
    g_SoundMode = v.sound;

    g_UiLanguage = 1;
    ASSERT_TRUE(SaveGameIni(0, 0));
    EXPECT_EQ(ReadAll(dir_ / "Game.ini"),
              "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3  # 0:No Sound 1:Only SE 2:Only BGM "
              "3:SE+BGM ON\r\nFrameSkip=0\r\nProxy=\r\nProxyPort=\r\nScreenShotFlag=1\r\nF12_Reset=1\r\n"
              "Display_Number=0\r\nOld_DirectX_Use=0\r\nClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\n"
              "SelectedText_to_ClipBoard_F2=0\r\n");
    // The temporary file of the replacement is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A "Game.ini" that is a FIFO is no file: it is read as a missing one, at once, and stays as it is;
// it is never opened, though a writer waits at its other end.
TEST_F(GameIniTest, AFifoIsReadAsAMissingFileWithoutWaiting) {
    const IniValues missing = LoadCurrent();
    if (!dunro_test::MakeFifo(dir_ / "Game.ini")) GTEST_SKIP() << "the scratch disk makes no FIFOs";
    const dunro_test::FifoDeadline deadline;
    const dunro_test::FifoPeer writer(dir_ / "Game.ini", dunro_test::FifoPeer::Waits::kForReader);
    const IniValues v = LoadCurrent();
    EXPECT_FALSE(writer.Met());
    EXPECT_EQ(v.start, missing.start);
    EXPECT_EQ(v.soft, missing.soft);
    EXPECT_EQ(v.window, missing.window);
    EXPECT_EQ(v.sound, missing.sound);
    EXPECT_EQ(v.speed, missing.speed);
    EXPECT_TRUE(dunro_test::IsFifo(dir_ / "Game.ini"));
}

// Only the head the reader keeps is read: a "Game.ini" of a few GiB starts at once, with the settings
// of its first 5000 bytes, and holds no more memory than a small one.
TEST_F(GameIniTest, AHugeFileIsReadNoFurtherThanItsHead) {
    const char* head = "FrameSkip=2\r\nSEandBGM=1\r\n";
    ASSERT_TRUE(dunro_test::MakeSparseFile((dir_ / "Game.ini").c_str(), int64_t{3} << 30, head));
    EXPECT_TRUE(dunro_test::RunsWithinMemory([this] {
        const IniValues v = LoadCurrent();
        return v.speed == 2 && v.sound == 1 && v.window == 1;
    }));
}

TEST_F(GameIniTest, JapaneseWriteHasTheJapaneseComment) {
    g_UiLanguage = 0;
    ASSERT_TRUE(SaveGameIni(1, 2));
    std::string text = ReadAll(dir_ / "Game.ini");
    EXPECT_EQ(text.rfind("Start=1\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\nSEandBGM=3  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\nFrameSkip=2\r\n"),
              std::string::npos);
}

TEST_F(GameIniTest, ReadRules) {
    struct Case {
        const char* text;
        int start, soft, window, sound, speed;
        const char* proxy;
        const char* port;
    };
    const Case cases[] = {
        // spaces are deleted first; the window mode takes two characters
        {"WindowModeFlag = -1\r\n", 0, 0, -1, 3, 0, "", ""},
        // every other key takes one character: 12 reads 1, "-" reads 0
        {"SEandBGM=12\r\nFrameSkip=-1\r\n", 0, 0, 1, 1, 0, "", ""},
        // the start flag takes a whole number; a key may end a longer word
        {"xStart=123\r\nSoftModeFlag=1\r\n", 123, 1, 1, 3, 0, "", ""},
        // the first occurrence counts
        {"SEandBGM=2\r\nSEandBGM=0\r\n", 0, 0, 1, 2, 0, "", ""},
        // a value runs to the line end less its CR; LF alone (a Linux editor) and no line end at
        // all keep every character
        {"Proxy=host\r\nProxyPort=8080\r\n", 0, 0, 1, 3, 0, "host", "8080"},
        {"Proxy=host\nProxyPort=8080\n", 0, 0, 1, 3, 0, "host", "8080"},
        {"Proxy=host\r\nProxyPort=8080\n", 0, 0, 1, 3, 0, "host", "8080"},
        {"Proxy=abc", 0, 0, 1, 3, 0, "abc", ""},
        {"Proxy=abc\r", 0, 0, 1, 3, 0, "abc", ""},
        // empty spans give empty values, at the end and before a bare LF
        {"ProxyPort=1\r\nProxy=", 0, 0, 1, 3, 0, "", "1"},
        {"Proxy=\nProxyPort=\n", 0, 0, 1, 3, 0, "", ""},
        {"FrameSkip=2\r\n", 0, 0, 1, 3, 2, "", ""},
    };
    for (const Case& c : cases) {
        IniValues v = Load(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(v.start, c.start);
        EXPECT_EQ(v.soft, c.soft);
        EXPECT_EQ(v.window, c.window);
        EXPECT_EQ(v.sound, c.sound);
        EXPECT_EQ(v.speed, c.speed);
        EXPECT_EQ(g_ProxyHost, c.proxy);
        EXPECT_EQ(g_ProxyPort, c.port);
    }

    IniValues v = Load(std::string("SEandBGM=1\r\n\0FrameSkip=2\r\n", 27));
    EXPECT_EQ(v.sound, 1);
    EXPECT_EQ(v.speed, 0) << "text after a NUL byte is not read";
}

TEST_F(GameIniTest, GlobalSettingsReadOneDigit) {
    Load("ScreenShotFlag=0\r\nF12_Reset=0\r\nDisplay_Number=10\r\nOld_DirectX_Use=1\r\nClipBoard_Use=0\r\n"
         "MainText_to_ClipBoard=1\r\nSelectedText_to_ClipBoard_F2=1\r\n");
    EXPECT_EQ(g_ScreenShotFlag, 0);
    EXPECT_EQ(g_F12Reset, 0);
    EXPECT_EQ(g_DisplayNumber, 1);
    EXPECT_EQ(g_OldDirectXUse, 1);
    EXPECT_EQ(g_ClipBoardUse, 0);
    EXPECT_EQ(g_MainTextToClipBoard, 1);
    EXPECT_EQ(g_SelectedTextToClipBoardF2, 1);

    Load("");
    EXPECT_EQ(g_ScreenShotFlag, 1);
    EXPECT_EQ(g_F12Reset, 1);
    EXPECT_EQ(g_DisplayNumber, 0);
    EXPECT_EQ(g_ClipBoardUse, 1);
}

TEST_F(GameIniTest, WrittenFileReadsBack) {
    g_SoftModeFlag = 1;
    g_WindowMode = -1;
    g_SoundMode = 2;
    g_ProxyHost = "proxy.example";
    g_ProxyPort = "3128";
    g_DisplayNumber = 2;
    g_SelectedTextToClipBoardF2 = 1;
    // As written (CR LF), and as a Linux editor saves it again (LF alone).
    for (int language : {0, 1}) for (bool lfOnly : {false, true}) {
        SCOPED_TRACE(lfOnly ? "LF" : "CR LF");
        g_UiLanguage = language;
        ASSERT_TRUE(SaveGameIni(1, 2));
        if (lfOnly) {
            std::string text = ReadAll(dir_ / "Game.ini");
            ASSERT_NE(text.find("\r\n"), std::string::npos);
            std::erase(text, '\r');
            WriteAll(dir_ / "Game.ini", text);
        }
        g_ProxyHost.clear();
        g_ProxyPort.clear();
        g_DisplayNumber = 0;
        g_SelectedTextToClipBoardF2 = 0;
        IniValues v = LoadCurrent();
        EXPECT_EQ(v.start, 1);
        EXPECT_EQ(v.soft, 1);
        EXPECT_EQ(v.window, -1);
        EXPECT_EQ(v.sound, 2);
        EXPECT_EQ(v.speed, 2);
        EXPECT_EQ(g_ProxyHost, "proxy.example");
        EXPECT_EQ(g_ProxyPort, "3128");
        EXPECT_EQ(g_DisplayNumber, 2);
        EXPECT_EQ(g_SelectedTextToClipBoardF2, 1);
    }
}

// Every write of a start fails alike (the start's two and the shut-down's): the player is told once
// per start, and the old file stays.
TEST_F(GameIniTest, UnwritableFolderKeepsTheOldFileAndShowsTheBoxOncePerStart) {
    const std::string old = "Start=0\r\nFrameSkip=1\r\n";
    WriteAll(dir_ / "Game.ini", old);
    LoadCurrent();  // a start reads the file first
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    g_UiLanguage = 1;

    // Root ignores folder permissions; act as an ordinary user for the write.
    bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    ::testing::internal::CaptureStderr();
    bool written = SaveGameIni(1, 0);
    written = SaveGameIni(0, 0) || written;
    written = SaveGameIni(0, 1) || written;
    std::string err = ::testing::internal::GetCapturedStderr();
    // The next start tells it again.
    LoadCurrent();
    ::testing::internal::CaptureStderr();
    const bool writtenAtNextStart = SaveGameIni(1, 0);
    const std::string errAtNextStart = ::testing::internal::GetCapturedStderr();
    if (asRoot) {
        ASSERT_EQ(seteuid(0), 0);
    }
    fs::permissions(dir_, fs::perms::owner_all);

    EXPECT_FALSE(written);
    EXPECT_FALSE(writtenAtNextStart);
    EXPECT_EQ(CountOf(err, "Cannot write to Game.ini"), 1u) << err;
    EXPECT_EQ(CountOf(err, "Writing Error"), 1u) << err;
    EXPECT_EQ(CountOf(errAtNextStart, "Cannot write to Game.ini"), 1u) << errAtNextStart;
    EXPECT_EQ(ReadAll(dir_ / "Game.ini"), old);
}

}  // namespace
