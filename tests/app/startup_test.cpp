#include "app/startup.h"

#include <gtest/gtest.h>

#include "data/archive/archive_probe.h"
#include "data/archive/file_layer.h"
#include "data/data_format_settings.h"
#include "data/database/database.h"
#include "data/files/common_event.h"
#include "data/files/map_data.h"
#include "data/files/tileset.h"
#include "kit/fonts.h"
#include "kit/kit.h"
#include "os/case_fold.h"
#include "os/game_folder.h"
#include "os/scoped_game_folder.h"
#include "presentation/picture_image_cache.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "support/archive_writer.h"
#include "support/data_file_writer.h"
#include "support/demo_game.h"
#include "support/key_list_writer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(StartupTest, FrameStepFromRateByte) {
    struct Case { int rate; int step; };
    for (Case c : {Case{60, 1}, Case{30, 2}, Case{45, 1}, Case{0, 60}, Case{0x80, 60}, Case{120, 1}, Case{100, 1}}) {
        EXPECT_EQ(FrameStepForRate(static_cast<int8_t>(c.rate)), c.step) << c.rate;
    }
}

TEST(StartupTest, ScreenScale) {
    EXPECT_EQ(ScreenScaleFor(320, 240, 1, 1), 2);
    EXPECT_EQ(ScreenScaleFor(320, 240, 0, 3), 3);
    EXPECT_EQ(ScreenScaleFor(640, 480, 1, 1), 1);  // the small-screen byte only doubles 320 x 240
    EXPECT_EQ(ScreenScaleFor(640, 480, 0, 0), 1);
    EXPECT_EQ(ScreenScaleFor(640, 480, 0, -4), 1);
}

TEST(StartupTest, CommandWordsAreKeptAsGivenAndCut) {
    std::string longWord(300, 'x');
    std::vector<std::string> argv = {"dunro", "Test_Of_Main", "a b", longWord};
    for (int i = 0; i < 60; ++i) argv.push_back("w");
    std::vector<char*> ptrs;
    for (auto& s : argv) ptrs.push_back(s.data());
    auto words = MakeCommandWords(static_cast<int>(ptrs.size()), ptrs.data());
    ASSERT_EQ(words.size(), 50u);
    EXPECT_EQ(words[1], "a b");  // not re-split at white space
    EXPECT_EQ(words[2].size(), 255u);
}

TEST(StartupTest, CommandWordsSetTestPlayAndDataFolder) {
    std::string savedFolder = g_DataFolderName;
    g_TestPlay = 0;
    ApplyCommandWords({"-f", "Sub/Data", "Test_Of_Main"});
    EXPECT_EQ(g_DataFolderName, "Sub/Data/");
    EXPECT_EQ(g_TestPlay, 1);

    g_TestPlay = 0;
    ApplyCommandWords({"", "Test_Of_Main"});  // an empty word ends the scan
    EXPECT_EQ(g_TestPlay, 0);
    g_DataFolderName = savedFolder;
}

TEST(StartupTest, DebugWindowWordAmongTheFirstForty) {
    EXPECT_TRUE(WantsDebugWindow({"Test_Of_Main", "Use_Debug_Window"}));
    EXPECT_FALSE(WantsDebugWindow({}));
    EXPECT_FALSE(WantsDebugWindow({"", "Use_Debug_Window"}));
    std::vector<std::string> late(40, "w");
    late.push_back("Use_Debug_Window");
    EXPECT_FALSE(WantsDebugWindow(late));
}

TEST(StartupTest, UiLanguageFromTheFirstSetLocaleVariable) {
    struct Case { const char* all; const char* messages; const char* lang; int language; } cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", 0},
        {nullptr, nullptr, "C", 1},
        {"", "ja_JP.UTF-8", "en_US.UTF-8", 0},
        {"en_GB.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", 1},
        {nullptr, nullptr, nullptr, 1},
    };
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (had[i]) saved[i] = v;
    }
    for (const Case& c : cases) {
        const char* values[] = {c.all, c.messages, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i] == nullptr) unsetenv(names[i]);
            else setenv(names[i], values[i], 1);
        }
        EXPECT_EQ(UiLanguageFromEnvironment(), c.language) << (c.lang ? c.lang : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (had[i]) setenv(names[i], saved[i].c_str(), 1);
        else unsetenv(names[i]);
    }
}

// A key-list file gives the key text (and the archives' extension); without one the configured
// run-time key text is used, empty unless configured.
TEST(StartupTest, ArchiveKeyTextFromKeyListThenSettings) {
    ScopedGameFolder game("keytext");
    const DataFormatSettings saved = GetDataFormatSettings();
    const std::string savedExtension = g_ArchiveExtension;
    EXPECT_EQ(ChooseArchiveKeyText(), "");

    DataFormatSettings configured = saved;
    configured.runtimeKeyText = "RunTimeKey";
    SetDataFormatSettings(configured);
    EXPECT_EQ(ChooseArchiveKeyText(), "RunTimeKey");
    EXPECT_EQ(g_ArchiveExtension, savedExtension);

    dunro_test::KeyListFixture list;
    list.keyText = "FromList";
    list.extensionIndex = 2;
    dunro_test::WriteBytesFile(game / "Game.yorb", dunro_test::BuildKeyList(list));
    EXPECT_EQ(ChooseArchiveKeyText(), "FromList");
    EXPECT_EQ(g_ArchiveExtension, ".pak");

    SetDataFormatSettings(saved);
    g_ArchiveExtension = savedExtension;
}

// "-f" names the data folder as every reader takes a path: ".." steps back by text, and only what
// stays inside the game folder (links followed) is found. The main archive is found the same way.
TEST(StartupTest, DataFolderFormsAreFoundAsTheReadersFindThem) {
    ScopedGameFolder game("dataforms");
    const std::string savedName = g_DataFolderName;
    const std::string savedPath = g_DataFolderPath;
    const std::filesystem::path other = dunro_test::MakeScratchDir("dataforms_other");
    std::filesystem::create_directories(other / "Data");
    std::filesystem::create_directories(game / "Data/BasicData");
    std::filesystem::create_directories(game / "sub");
    std::filesystem::create_directory_symlink(other / "Data", game / "linkdata");
    std::filesystem::create_directory_symlink(other, game / "sub/up");
    std::filesystem::create_directory_symlink(game.path(), other / "gamelink");
    dunro_test::WriteArchive(game / "Packed.yorb", {{"f.txt", "packed"}});
    WriteFixtureFile(game / "Bad.yorb", "no archive");
    const std::string up = "../" + other.filename().string();
    using P = GameDataPresence;
    struct Case {
        std::string folder;
        P presence;
    } cases[] = {
        {"Data", P::kFound},
        {"./Data", P::kFound},
        {"data", P::kFound},
        {"Data\\", P::kFound},
        {"Data/../Data", P::kFound},
        {"sub/../Data", P::kFound},
        {"sub/up/../../Data", P::kFound},  // by text, as the readers, so the link is never taken
        {"Packed", P::kFound},
        {"sub/../Packed", P::kFound},
        {"Packed/", P::kFound},  // trailing separators are dropped for the archive as for the folder
        {"Packed/./", P::kFound},
        {"Packed\\", P::kFound},
        {game.path().string() + "/Packed/", P::kFound},
        {"Bad", P::kNotAnArchive},
        {"Bad/", P::kNotAnArchive},
        {up + "/Data", P::kMissing},
        {"linkdata", P::kMissing},
        {"sub/up/Data", P::kMissing},
        {game.path().string() + "/Data", P::kFound},  // an absolute name is taken as it is
        {(other / "Data").string(), P::kMissing},
        {(other / "gamelink/Data").string(), P::kFound},  // the game folder reached through a link
        {(other / "gamelink/linkdata").string(), P::kMissing},
        {"", P::kFound},  // the game folder itself
        {"/", P::kFound},
        {"Missing", P::kMissing},
    };
    for (const Case& c : cases) {
        ApplyCommandWords({"-f", c.folder});
        FixDataFolderPath();
        EXPECT_EQ(CheckGameData(MainArchivePath()), c.presence) << c.folder;
    }
    ApplyCommandWords({"-f", ""});
    FixDataFolderPath();
    EXPECT_EQ(g_DataFolderPath, g_GameFolder);
    // The game folder as the data folder has its archive inside it, named by the extension alone.
    dunro_test::WriteArchive(game / ".yorb", {{"f.txt", "packed"}});
    EXPECT_EQ(MainArchivePath(), game.path().string() + "/.yorb");
    EXPECT_EQ(CheckGameData(MainArchivePath()), P::kFound);
    ApplyCommandWords({"-f", (other / "gamelink/Data").string()});
    FixDataFolderPath();
    EXPECT_EQ(g_DataFolderPath, g_GameFolder + "Data/");
    ApplyCommandWords({"-f", "sub/../Data"});
    FixDataFolderPath();
    EXPECT_EQ(g_DataFolderPath, g_GameFolder + "Data/");
    EXPECT_EQ(g_DataFolderName, "sub/../Data/") << "the name stays as given";
    g_DataFolderName = savedName;
    g_DataFolderPath = savedPath;
}

// Every "-f" form that starts the game gives the readers the folder it names: the first map and its
// tileset, the databases and the common events load, and a file written under the data folder's
// usual name reaches the pictures that show it. Of a folder game, the key list in it is found and
// its fonts are registered; a packed game (no folder beside the archive) is served from the main
// archive, which is the one preloaded, however the word ended.
TEST(StartupTest, DataFolderFormsThatStartLoadTheFirstMapAndTheFonts) {
    const std::filesystem::path font = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    ScopedGameFolder game("dataformsrun");
    ResetFileLayerForTest();
    SetArchiveExtension("yorb");
    const std::string savedName = g_DataFolderName;
    const std::string savedPath = g_DataFolderPath;
    dunro_test::DemoGameOptions options;
    dunro_test::DemoMap map;
    map.file = "MapData/First.mps";
    options.maps = {map};
    ASSERT_TRUE(dunro_test::WriteDemoGame(game.path().string(), options));
    std::filesystem::create_directories(game / "sub");
    const bool haveFont = std::filesystem::exists(font);
    if (haveFont) std::filesystem::copy_file(font, game / "Data/Text.ttf");
    dunro_test::KeyListFixture list;
    list.keyText = "InTheDataFolder";
    dunro_test::WriteBytesFile(game / "Data/Game.yorb", dunro_test::BuildKeyList(list));
    const std::vector<std::string> forms = {"Data",   "./Data", "Data/../Data", "sub/../Data", "Data\\", "data",
                                            "DATA",   "Data/",  "Data/./",      game.path().string() + "/Data/"};
    for (const bool packed : {false, true}) {
        if (packed) {
            std::filesystem::remove_all(game / "Data");
            options.packed = true;
            ASSERT_TRUE(dunro_test::WriteDemoGame(game.path().string(), options));
            ASSERT_FALSE(std::filesystem::exists(game / "Data"));
        }
        for (const std::string& form : forms) {
            SCOPED_TRACE((packed ? "packed, " : "folder, ") + form);
            ApplyCommandWords({"-f", form});
            FixDataFolderPath();
            ASSERT_EQ(CheckGameData(MainArchivePath()), GameDataPresence::kFound);
            MapData first;
            EXPECT_EQ(first.Load(map.file), DataFileLoad::kLoaded);
            EXPECT_EQ(first.info.width, map.width);
            TileSetList tileSets;
            EXPECT_TRUE(LoadTileSetFile(tileSets));
            EXPECT_GT(tileSets.GetCount(), first.info.tileSetId);
            Database db;
            EXPECT_EQ(db.Load("BasicData/DataBase"), DataFileLoad::kLoaded);
            EXPECT_FALSE(db.types.empty());
            g_CommonEvents = CommonEventList();
            EXPECT_EQ(LoadCommonEventFile(), DataFileLoad::kLoaded);
            EXPECT_GT(g_CommonEvents.size(), 1);
            g_PictureImageCache.entries.emplace_back().name = "Picture/Shown.png";
            ReloadChangedPictureImage("Data/Picture/Shown.png");
            EXPECT_EQ(g_PictureImageCache.Count(), 0) << "the changed picture kept its old image";
            g_PictureImageCache.entries.clear();
            if (packed) {
                PreloadArchivesWithin(1u << 30, MainArchivePath());
                ASSERT_EQ(g_PreloadedArchives.size(), 1u);
                EXPECT_EQ(FoldNameUtf8(g_PreloadedArchives[0]), FoldNameUtf8(g_GameFolder + "Data.yorb"));
                for (const std::string& path : g_PreloadedArchives) ReleasePreloadedArchive(path.c_str());
                g_PreloadedArchives.clear();
                continue;
            }
            std::string extension;
            EXPECT_EQ(FindArchiveKeyFile(0, extension), "InTheDataFolder");
            if (!haveFont) continue;
            RegisterPrivateFonts();
            ASSERT_EQ(g_FontFiles.size(), 1u);
            EXPECT_EQ(DxRemoveFontFile(g_FontFiles[0].c_str()), 0) << g_FontFiles[0] << " was not registered";
            g_FontFiles.clear();
        }
    }
    g_DataFolderName = savedName;
    g_DataFolderPath = savedPath;
    ResetFileLayerForTest();
}

TEST(StartupTest, PreloadBudgetAndSizeLimits) {
    EXPECT_EQ(PreloadBudgetFor(1000), 600u);
    EXPECT_EQ(PreloadBudgetFor(100000000000ull), 3145728000ull);
    struct Case { uint64_t budget; int64_t size; bool preload; } cases[] = {
        {1ull << 40, 134217727, true},
        {1ull << 40, 134217728, false},  // 128 MiB and more stay on disk
        {1ull << 40, 0, false},
        {1ull << 40, -1, false},         // a missing file
        {5000, 5000, false},             // the budget must exceed the size
        {5001, 5000, true},
    };
    for (const Case& c : cases) EXPECT_EQ(ShouldPreloadArchive(c.budget, c.size), c.preload) << c.budget << " " << c.size;
}

// A main archive is considered alone (and spends no budget); otherwise the data folder's archives
// are taken in order while the budget lasts, skipping one that does not fit.
TEST(StartupTest, PreloadTakesArchivesWithinTheBudget) {
    ScopedGameFolder game("preload");
    ResetFileLayerForTest();
    const std::string savedFolder = g_DataFolderName;
    g_DataFolderName = "Data/";
    g_DataFolderPath = g_GameFolder + g_DataFolderName;
    auto archive = [](const std::filesystem::path& path, size_t bytes) {
        dunro_test::WriteArchive(path, {{"f.bin", std::string(bytes, 'x')}});
    };
    std::filesystem::create_directories(game / "Data");
    archive(game / "Data/A.yorb", 3000);
    archive(game / "Data/B.yorb", 9000);
    archive(game / "Data/C.yorb", 3000);
    const int64_t small = std::filesystem::file_size(game / "Data/A.yorb");
    const int64_t big = std::filesystem::file_size(game / "Data/B.yorb");

    PreloadArchivesWithin(static_cast<uint64_t>(2 * small + big / 2), MainArchivePath());
    ASSERT_EQ(g_PreloadedArchives.size(), 2u);
    EXPECT_EQ(g_PreloadedArchives[0], g_DataFolderPath + "A.yorb");
    EXPECT_EQ(g_PreloadedArchives[1], g_DataFolderPath + "C.yorb") << "B does not fit, C still does";
    for (const std::string& path : g_PreloadedArchives) EXPECT_EQ(ReleasePreloadedArchive(path.c_str()), 0);

    archive(game / "Data.yorb", 3000);
    PreloadArchivesWithin(static_cast<uint64_t>(small + 1), MainArchivePath());
    ASSERT_EQ(g_PreloadedArchives.size(), 1u);
    EXPECT_EQ(g_PreloadedArchives[0], g_GameFolder + "Data.yorb");
    for (const std::string& path : g_PreloadedArchives) ReleasePreloadedArchive(path.c_str());
    g_PreloadedArchives.clear();
    g_DataFolderName = savedFolder;
    ResetFileLayerForTest();
}

// "-f Sub/Data": the main archive is "Sub/Data.yorb" (found in any letter case), the file the layer
// then serves "Sub/Data/..." from.
TEST(StartupTest, PreloadFindsTheMainArchiveOfADataFolderInASubfolder) {
    ScopedGameFolder game("preloadsub");
    ResetFileLayerForTest();
    SetArchiveExtension("yorb");
    const std::string savedFolder = g_DataFolderName;
    ApplyCommandWords({"-f", "Sub/Data"});
    g_DataFolderPath = g_GameFolder + g_DataFolderName;
    EXPECT_EQ(MainArchivePath(), g_GameFolder + "Sub/Data.yorb");
    dunro_test::WriteArchive(game / "sub/DATA.YORB", {{"f.txt", "packed"}});

    PreloadArchivesWithin(1u << 30, MainArchivePath());
    EXPECT_EQ(g_PreloadedArchives, std::vector<std::string>{g_GameFolder + "Sub/Data.yorb"});
    // Served from memory: the file on disk no longer matters.
    WriteFixtureFile(game / "sub/DATA.YORB", "gone");
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ReadWholeDataFile("Sub/Data/f.txt", bytes, 100), ReadOutcome::kRead);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "packed");

    for (const std::string& path : g_PreloadedArchives) ReleasePreloadedArchive(path.c_str());
    g_PreloadedArchives.clear();
    g_DataFolderName = savedFolder;
    g_DataFolderPath = g_GameFolder + g_DataFolderName;
    ResetFileLayerForTest();
}

// Software mode never writes "Start=1": the marker is meant for starts that die in the hardware
// path, and software mode is the way out of those.
TEST(StartupTest, OnlyHardwareRenderingMarksTheStartInGameIni) {
    ScopedGameFolder game("softmode");
    const int savedSoft = g_SoftModeFlag;
    const std::string prior = "Start=0\r\nSoftModeFlag=1\r\n";
    WriteFixtureFile(game / "Game.ini", prior);
    g_SoftModeFlag = 1;
    ChooseRenderingMode();
    EXPECT_EQ(ReadFixtureFile(game / "Game.ini"), prior);
    EXPECT_EQ(DxIsHardwareRendering(), 0);

    DxSetUseHardwareRendering(1);
    g_SoftModeFlag = 0;
    ChooseRenderingMode();
    const std::string ini = ReadFixtureFile(game / "Game.ini");
    EXPECT_EQ(ini.rfind("Start=1\r\nSoftModeFlag=0\r\n", 0), 0u) << ini;
    g_SoftModeFlag = savedSoft;
}

// A start whose kit cannot open writes the player's settings back, the mark of a start under way taken
// away, before its shut-down: a kill between the two must not leave speed 0 or the mark. The start
// runs in a child process (its state is the whole program's) that ends without the shut-down.
TEST(StartupTest, AStartWhoseKitFailsWritesThePlayersSettingsBeforeItsShutDown) {
    ScopedGameFolder game("kitfails");
    ASSERT_TRUE(dunro_test::WriteDemoGame(game.path().string(), dunro_test::DemoGameOptions{}));
    WriteFixtureFile(game / "Game.ini", "FrameSkip=1\r\n");
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            setenv("DUNRO_NONINTERACTIVE", "1", 1);
            _exit(RunGame({}) == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    const std::string ini = ReadFixtureFile(game / "Game.ini");
    EXPECT_EQ(ini.rfind("Start=0\r\nSoftModeFlag=0\r\n", 0), 0u) << ini;
    EXPECT_NE(ini.find("\r\nFrameSkip=1\r\n"), std::string::npos) << ini;
}

// Fonts in any letter case beside the program and in the data folder, listed relative to the game
// folder; other files are left alone.
TEST(StartupTest, PrivateFontsFromTheGameAndDataFolders) {
    const std::filesystem::path font = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << "no test font installed";
    ScopedGameFolder game("fonts");
    const std::string savedFolder = g_DataFolderName;
    g_DataFolderName = "Data/";
    g_DataFolderPath = g_GameFolder + g_DataFolderName;
    std::filesystem::create_directories(game / "Data");
    std::filesystem::copy_file(font, game / "Title.TTF");
    std::filesystem::copy_file(font, game / "Data/Text.ttf");
    dunro_test::WriteBytesFile(game / "Data/notes.txt", std::vector<uint8_t>{1, 2, 3});
    RegisterPrivateFonts();
    EXPECT_EQ(g_FontFiles, (std::vector<std::string>{"Title.TTF", "Data/Text.ttf"}));
    for (const std::string& f : g_FontFiles) DxRemoveFontFile(f.c_str());
    g_FontFiles.clear();
    g_DataFolderName = savedFolder;
}

TEST(StartupTest, MaximiseAndRestoreAreTracked) {
    g_WindowMaximised = 0;
    EXPECT_EQ(HookSysCommand(nullptr, 274, 61488, 0), 0);
    EXPECT_EQ(g_WindowMaximised, 1);
    HookSysCommand(nullptr, 275, 61728, 0);  // not a system command
    EXPECT_EQ(g_WindowMaximised, 1);
    HookSysCommand(nullptr, 274, 61440, 0);  // another system command
    EXPECT_EQ(g_WindowMaximised, 1);
    HookSysCommand(nullptr, 274, 61728, 0);
    EXPECT_EQ(g_WindowMaximised, 0);
}

}  // namespace
