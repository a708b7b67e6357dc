// Memory the data-file readers hold while they read files of the smallest records a file can store,
// also when a count claims more records than the file holds: at most 16 times the file. A game
// holding one such file is held to the same bound over its whole start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/database/database.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "data/files/data_file_header.h"
#include "data/files/map_data.h"
#include "data/files/tileset.h"
#include "interpreter/variables/variable_store.h"
#include "os/game_folder.h"
#include "save/live_records.h"
#include "save/save_manager.h"
#include "interpreter/game_interpreter.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/allocation_peak.h"
#include "support/data_file_writer.h"
#include "support/demo_game.h"
#include "support/save_file_writer.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::DataBodyWriter;

constexpr int64_t kBound = 16;
// Filler where a file claims more records than it holds: a count or length of -1 is damage at once.
constexpr char kDamage = '\xFF';

// One stored command: code 0, no text, no route.
void PutCommand(DataBodyWriter& out) { out.Byte(1).Int(0).Byte(0).Byte(0).Byte(0); }

// `claimed` records of `recordBytes` each through put; when the file claims more than it holds,
// only half of them, then filler up to the claimed records' room.
void PutRecords(DataBodyWriter& out, int32_t claimed, bool claimsMore, int64_t recordBytes,
                const std::function<void(DataBodyWriter&)>& put) {
    const int32_t held = claimsMore ? claimed / 2 : claimed;
    for (int32_t i = 0; i < held; ++i) put(out);
    out.Raw(std::string(static_cast<size_t>((claimed - held) * recordBytes), kDamage));
}

bool ReadMap(const std::vector<uint8_t>& file) { return MapData().LoadFromMemory("Map.mps", file); }

void PutNoRoute(DataBodyWriter& out) { out.Byte(3).Byte(3).Byte(3).Byte(0).Byte(3).Byte(2).Int(0); }

// A custom route of `count` commands, each stored as `command`.
std::function<void(DataBodyWriter&)> CustomRoute(int32_t count, const std::vector<uint8_t>& command) {
    return [count, stored = std::string(command.begin(), command.end())](DataBodyWriter& out) {
        out.Byte(3).Byte(3).Byte(3).Byte(1).Byte(3).Byte(2).Int(count);
        for (int32_t i = 0; i < count; ++i) out.Raw(stored);
    };
}

// The page of an event: no graphic, no extra bytes and the route given (77 bytes with no route and
// one command).
void PutPage(DataBodyWriter& out, const std::function<void(DataBodyWriter&)>& commands, uint8_t trigger = 0,
             const std::function<void(DataBodyWriter&)>& route = PutNoRoute) {
    out.Byte(0x79).Int(-1).Int(0).Byte(2).Byte(1).Byte(255).Byte(0);
    out.Byte(trigger).Byte(0).Byte(0).Byte(0).Byte(0);
    for (int i = 0; i < 8; ++i) out.Int(0);
    route(out);
    commands(out);
    out.Int(0).Byte(0x7A);
}

void PutOneCommandList(DataBodyWriter& out) {
    out.Int(1);
    PutCommand(out);
}

// A map of no cells whose events come from put.
std::vector<uint8_t> MapFile(int32_t events, const std::function<void(DataBodyWriter&)>& put) {
    DataBodyWriter out;
    out.Int(0x1234).Byte('e').Int(0).Int(0).Int(0).Int(0).Int(events);
    put(out);
    out.Byte(0x66);
    return dunro_test::BuildDataFile(kMapFileLayout, {}, out.Bytes());
}

// The head of an event (id, no name, no extra bytes) holding `pages` pages.
void PutEventHead(DataBodyWriter& out, int32_t pages) {
    out.Byte(0x6F).Int(0).Int(1).Int(0).Int(0).Int(0).Int(pages).Int(0);
}

struct Reader {
    const char* name;
    // The file's bytes with `records` records claimed, all of them held or (claimsMore) half.
    std::function<std::vector<uint8_t>(int32_t records, bool claimsMore)> build;
    // Reads the file written by build; true when it loaded.
    std::function<bool(const std::vector<uint8_t>& file)> read;
    int32_t records;
    // Times the file's size; below kBound where a reader holds less, so that growth shows.
    int64_t bound = kBound;
};

constexpr char kDbBase[] = "BasicData/DataBase";

// A database of one type whose rows hold one field of the kind given, each stored as a zero int.
Reader OneFieldRows(const char* name, int32_t kind) {
    return {name,
            [kind](int32_t records, bool claimsMore) {
                DataBodyWriter out;
                // The type count claims a second type that the file damages.
                out.Byte(0xC1).Int(claimsMore ? 2 : 1).Int(1).Int(kind).Int(records);
                for (int32_t i = 0; i < records; ++i) out.Int(0);
                if (claimsMore) out.Int(-1).Int(-1);
                out.Byte(0xC1);
                return dunro_test::BuildDataFile(kDatabaseLayout, {}, out.Bytes());
            },
            [](const std::vector<uint8_t>& file) {
                dunro_test::WriteBytesFile(std::string("Data/") + kDbBase + ".dat", file);
                DataBodyWriter project;
                project.Int(1);
                for (int i = 0; i < 9; ++i) project.Int(0);
                dunro_test::WriteBytesFile(std::string("Data/") + kDbBase + ".project", project.Bytes());
                Database db;
                return db.Load(kDbBase) == DataFileLoad::kLoaded;
            },
            800000};
}

// A ".project" of one definition holding `names` empty field names and nothing else (its ".dat"
// has the newer definition form).
std::vector<uint8_t> ProjectOfFieldNames(int32_t names, bool claimsMore) {
    DataBodyWriter out;
    out.Int(1).Int(0).Int(names);
    PutRecords(out, names, claimsMore, 4, [](DataBodyWriter& name) { name.Int(0); });
    for (int i = 0; i < 7; ++i) out.Int(0);
    return out.Bytes();
}

// Definitions of the older form (a ".dat" of format byte 0xC0): two empty strings and two counts.
std::vector<uint8_t> ProjectOfDefinitions(int32_t definitions, bool claimsMore) {
    DataBodyWriter out;
    out.Int(definitions);
    PutRecords(out, definitions, claimsMore, 16, [](DataBodyWriter& def) { def.Int(0).Int(0).Int(0).Int(0); });
    return out.Bytes();
}

// Reads `project` as the definitions of a database of no types whose ".dat" has that format byte.
std::function<bool(const std::vector<uint8_t>&)> ReadProject(int formatByte) {
    return [formatByte](const std::vector<uint8_t>& project) {
        DataBodyWriter dat;
        dat.Byte(formatByte).Int(0).Byte(formatByte);
        dunro_test::WriteBytesFile(std::string("Data/") + kDbBase + ".dat",
                                   dunro_test::BuildDataFile(kDatabaseLayout, {}, dat.Bytes()));
        dunro_test::WriteBytesFile(std::string("Data/") + kDbBase + ".project", project);
        Database db;
        return db.Load(kDbBase) == DataFileLoad::kLoaded;
    };
}

std::vector<uint8_t> CommonEventsOfCommands(int32_t commands, bool claimsMore) {
    DataBodyWriter out;
    out.Byte(0x90).Int(1).Byte(1).Int(0).Byte(0x20).Int(2000000).Int(0).Byte(0).Byte(0).Int(0);
    out.Int(commands);
    PutRecords(out, commands, claimsMore, 8, PutCommand);
    out.Int(0).Byte(0x8E).Byte(0x90);
    return dunro_test::BuildDataFile(kCommonEventLayout, {}, out.Bytes());
}

std::vector<Reader> Readers() {
    return {
        OneFieldRows("database rows of one int", kDbIntKind),
        OneFieldRows("database rows of one string", kDbStringKind),
        {"definition of many field names", ProjectOfFieldNames, ReadProject(0xC1), 1000000},
        {"definitions of the older form", ProjectOfDefinitions, ReadProject(0xC0), 200000},
        {"common event of many commands", CommonEventsOfCommands,
         [](const std::vector<uint8_t>& file) {
             dunro_test::WriteBytesFile("Data/BasicData/CommonEvent.dat", file);
             return LoadCommonEventFile() == DataFileLoad::kLoaded;
         },
         400000},
        {"map of many events",
         [](int32_t records, bool claimsMore) {
             return MapFile(records, [&](DataBodyWriter& out) {
                 PutRecords(out, records, claimsMore, 30, [](DataBodyWriter& e) {
                     PutEventHead(e, 0);
                     e.Byte(0x70);
                 });
             });
         },
         ReadMap,
         100000},
        {"map of many pages",
         [](int32_t records, bool claimsMore) {
             return MapFile(1, [&](DataBodyWriter& out) {
                 PutEventHead(out, records);
                 PutRecords(out, records, claimsMore, 77,
                            [](DataBodyWriter& p) { PutPage(p, PutOneCommandList); });
                 out.Byte(0x70);
             });
         },
         ReadMap,
         40000},
        {"map of many commands",
         [](int32_t records, bool claimsMore) {
             return MapFile(1, [&](DataBodyWriter& out) {
                 PutEventHead(out, 1);
                 PutPage(out, [&](DataBodyWriter& c) {
                     c.Int(records);
                     PutRecords(c, records, claimsMore, 8, PutCommand);
                 });
                 out.Byte(0x70);
             });
         },
         ReadMap,
         400000},
        {"map of a long move route",
         [](int32_t records, bool claimsMore) {
             return MapFile(1, [&](DataBodyWriter& out) {
                 PutEventHead(out, 1);
                 PutPage(out, PutOneCommandList, 0, [&](DataBodyWriter& route) {
                     route.Byte(3).Byte(3).Byte(3).Byte(1).Byte(3).Byte(2).Int(records);
                     PutRecords(route, records, claimsMore, 3,
                                [](DataBodyWriter& m) { m.Byte(1).Byte(0).Byte(0); });
                 });
                 out.Byte(0x70);
             });
         },
         ReadMap,
         MoveRoute::kMaxCommands, 8},
        {"tilesets",
         [](int32_t records, bool claimsMore) {
             DataBodyWriter out;
             out.Byte(0xCF).Int(records);
             PutRecords(out, records, claimsMore, 45, [](DataBodyWriter& t) {
                 for (int i = 0; i < 9; ++i) t.Int(0);
                 t.Byte(0xFF).Int(0).Int(0);
             });
             out.Byte(0xCF);
             return dunro_test::BuildDataFile(kTileSetLayout, {}, out.Bytes());
         },
         [](const std::vector<uint8_t>& file) {
             dunro_test::WriteBytesFile("Data/BasicData/TileSetData.dat", file);
             TileSetList list;
             return LoadTileSetFile(list);
         },
         40000, 14},
    };
}

class ReaderMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFileLayerForTest();
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        fs::remove_all("Data");
        g_CommonEvents = CommonEventList();
    }
};

TEST_F(ReaderMemoryTest, FilesOfMinimalRecordsCostBoundedMemory) {
    if (!dunro_test::AllocationPeakAvailable()) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    for (const Reader& reader : Readers()) {
        for (const bool claimsMore : {false, true}) {
            SCOPED_TRACE(::testing::Message() << reader.name << (claimsMore ? ", claims more" : ""));
            const std::vector<uint8_t> file = reader.build(reader.records, claimsMore);
            bool loaded = false;
            ::testing::internal::CaptureStderr();
            const int64_t peak = dunro_test::AllocationPeakOf([&] { loaded = reader.read(file); });
            ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(loaded, !claimsMore);
            const int64_t size = static_cast<int64_t>(file.size());
            EXPECT_LE(peak, reader.bound * size) << "peak " << peak << " for " << size << " bytes";
        }
    }
}

// The whole data load of a start-up: the databases and their name index, then the first reset
// (common events, the variable database read again, the accelerator), as the program runs them.
class StartUpMemoryTest : public ::testing::Test {
protected:
    class QuietScene : public SceneHooks {
    public:
        void OnReset() override {}
        void RunCurrentState() override {}
    };

    void SetUp() override {
        ResetFileLayerForTest();
        g_DataFolderName = "Data/";
        FixDataFolderPath();
        g_TestPlay = 0;
    }

    static void WriteGame() {
        fs::remove_all("Data");
        dunro_test::DemoGameOptions options;
        options.loadingImages = false;  // no kit here: a missing image would wait
        ASSERT_TRUE(dunro_test::WriteDemoGame(".", options));
    }

    static void StartUp() {
        QuietScene scene;
        ResetFlags flags;
        LoadAllDatabases(false);
        BuildDbNameIndex();
        ASSERT_EQ(RunResetSequence(scene, flags), ResetEnd::kDone);
    }

    // The peak of a start-up with `file` in place of the game's own; the program starts from the
    // records of a start-up with `empty` there, so that what an earlier case left is not counted.
    static int64_t StartUpPeak(const std::string& path, const std::vector<uint8_t>& empty,
                               const std::vector<uint8_t>& file) {
        dunro_test::WriteBytesFile("Data/" + path, empty);
        StartUp();
        dunro_test::WriteBytesFile("Data/" + path, file);
        return dunro_test::AllocationPeakOf([] { StartUp(); });
    }
};

TEST_F(StartUpMemoryTest, AGameOfOneFileOfMinimalRecordsStartsWithinTheBound) {
    if (!dunro_test::AllocationPeakAvailable()) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    struct Case {
        const char* path;
        std::function<std::vector<uint8_t>(int32_t records)> build;
        int32_t records;
    };
    const auto project = [](int32_t names) { return ProjectOfFieldNames(names, false); };
    const Case cases[] = {
        {"BasicData/DataBase.project", project, 1000000},
        {"BasicData/CDataBase.project", project, 1000000},
        {"BasicData/CommonEvent.dat", [](int32_t commands) { return CommonEventsOfCommands(commands, false); },
         400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WriteGame();
        const std::vector<uint8_t> empty = c.build(1);
        const std::vector<uint8_t> file = c.build(c.records);
        const int64_t emptyPeak = StartUpPeak(c.path, empty, empty);
        const int64_t peak = StartUpPeak(c.path, empty, file);
        const int64_t size = static_cast<int64_t>(file.size());
        std::printf("%s: %lld bytes, start-up peak %lld above the empty game's %lld (%.1f times)\n", c.path,
                    static_cast<long long>(size), static_cast<long long>(peak - emptyPeak),
                    static_cast<long long>(emptyPeak), static_cast<double>(peak - emptyPeak) / static_cast<double>(size));
        EXPECT_LE(peak - emptyPeak, kBound * size) << "peak " << peak << ", empty game " << emptyPeak;
    }
}

// The routes of the longest length in a save, their commands written by the game as `written`
// each, stored as `stored`: the shortest form that reads back the same (an empty text needs no zero,
// a one-byte text none either). A code no route uses marks the routes so changed.
constexpr uint8_t kRouteMark = 0xB7;

void StoreRoutesShorter(std::vector<uint8_t>& parts, const std::vector<uint8_t>& written,
                        const std::vector<uint8_t>& stored) {
    std::vector<uint8_t> longest = {0xFF, 0x7F, 0, 0};  // the count, then the first command
    longest.insert(longest.end(), written.begin(), written.end());
    std::vector<uint8_t> out;
    int routes = 0;
    for (size_t i = 0; i < parts.size();) {
        if (i + longest.size() > parts.size() || !std::equal(longest.begin(), longest.end(), &parts[i])) {
            out.push_back(parts[i++]);
            continue;
        }
        out.insert(out.end(), &parts[i], &parts[i + 4]);
        i += 4;
        for (int32_t k = 0; k < MoveRoute::kMaxCommands; ++k, i += written.size()) {
            ASSERT_TRUE(std::equal(written.begin(), written.end(), &parts[i])) << "command " << k;
            out.insert(out.end(), stored.begin(), stored.end());
        }
        ++routes;
    }
    EXPECT_EQ(routes, 12);
    parts = std::move(out);
}

// The player and its 5 followers, each holding `command` in both routes, the longest they can be.
void GiveEveryCharacterLongRoutes(const MoveCommand& command) {
    MoveRoute route;
    route.commands.assign(MoveRoute::kMaxCommands, command);
    for (Game_Character* c : {static_cast<Game_Character*>(&g_Player), &g_Player.followers[0], &g_Player.followers[1],
                              &g_Player.followers[2], &g_Player.followers[3], &g_Player.followers[4]}) {
        c->route = route;
        c->savedRoute = route;
    }
}

// The body parts of the save at `path` changed by `craft`, in a file of the same head.
void CraftSave(const std::string& path, const std::function<void(std::vector<uint8_t>&)>& craft) {
    std::vector<uint8_t> file = dunro_test::ReadFileBytes(path);
    dunro_test::DescrambleSaveFile(file);
    dunro_test::SaveFileContents contents;
    contents.title = g_BasicData.strings[kBasicTitle];
    // The frame byte, then the title's length, the title with its zero and the version.
    const size_t partsAt = 20 + 1 + 2 + contents.title.size() + 1 + 2;
    contents.parts.assign(file.begin() + static_cast<std::ptrdiff_t>(partsAt), file.end() - 1);
    craft(contents.parts);
    dunro_test::WriteFileBytes(path, dunro_test::BuildSaveFile(contents));
}

using Craft = std::function<void(std::vector<uint8_t>&)>;

// One kind of crafted save: what the started game holds when it writes it (changed by `craft`, when
// given), and, for a save of the game's variables, the CDataBase.project that game starts with.
struct SaveMemoryCase {
    const char* row;
    std::function<void()> fill;
    std::function<std::vector<uint8_t>()> variantProject;  // none: the game's own
    // Times the file's size; below kBound where the game holds less, so that a second copy shows.
    int64_t bound = kBound;
    Craft craft = nullptr;
};

const std::vector<SaveMemoryCase>& SaveMemoryCases() {
    static const std::vector<SaveMemoryCase> cases = {
        {"SelfVariableEventsOfNoValue16000000",
         [] {
             g_Variables.selfVariables.assign(1, MapSelfVariables());
             for (int32_t i = 0; i < 16000000; ++i) g_Variables.selfVariables[0].Append(0);
         },
         nullptr},
        // A string variable costs its string (about 6.4 times the 5 bytes stored).
        {"EmptyStringVariables3000000", [] { g_Variables.stringVariables.assign(3000000, std::string()); }, nullptr,
         10},
        {"ProjectOfFieldNames1000000", [] {}, [] { return ProjectOfFieldNames(1000000, false); }},
        // Likewise an empty text of the system state's party-command list.
        {"EmptyPartyTexts3750000", [] { g_SystemState.partyTexts.assign(3750000, std::string()); }, nullptr, 10},
        // The player and 5 followers, each with 2 routes of 32,767 commands. A command costs 16 bytes,
        // and one of an argument or a text 24 more for its block.
        {"RoutesOfThreeByteCommands", [] { GiveEveryCharacterLongRoutes(MoveCommand(kRouteMark)); }, nullptr, 9,
         [](std::vector<uint8_t>& parts) { StoreRoutesShorter(parts, {kRouteMark, 0, 1, 0}, {kRouteMark, 0, 0}); }},
        {"RoutesOfOneArgumentCommands", [] { GiveEveryCharacterLongRoutes(MoveCommand(kRouteMark, {0})); }, nullptr,
         9,
         [](std::vector<uint8_t>& parts) {
             StoreRoutesShorter(parts, {kRouteMark, 1, 0, 0, 0, 0, 1, 0}, {kRouteMark, 1, 0, 0, 0, 0, 0});
         }},
        {"RoutesOfOneCharacterTextCommands", [] { GiveEveryCharacterLongRoutes(MoveCommand(kRouteMark, {}, "a")); },
         nullptr, 12,
         [](std::vector<uint8_t>& parts) {
             StoreRoutesShorter(parts, {kRouteMark, 0, 2, 'a', 0}, {kRouteMark, 0, 1, 'a'});
         }},
        // Shapes, so that the live read loads no image.
        {"Pictures32767",
         [] {
             g_PictureTable.pictures.resize(32767);
             for (size_t i = 0; i < g_PictureTable.pictures.size(); ++i) {
                 Game_Picture& picture = g_PictureTable.pictures[i];
                 picture.number = static_cast<int>(i) + 1;
                 picture.isWindowFrame = true;
                 picture.imageFile = "<";
             }
         },
         nullptr, 7},
    };
    return cases;
}

// Each kind is a row of its own: every one starts the game and loads a save of tens of megabytes
// twice, which beside a full parallel run is best spread over the cores.
class StartUpSaveMemoryTest : public StartUpMemoryTest, public ::testing::WithParamInterface<size_t> {};

// A save the started game wrote with the row's `fill` applied to it, loaded into a fresh start-up:
// the peak of that start-up and load above the same with a save of the game as it starts, and the
// same for a game whose CDataBase.project holds many field names.
TEST_P(StartUpSaveMemoryTest, ASaveLoadedAtStartUpStaysWithinTheBound) {
    if (!dunro_test::AllocationPeakAvailable()) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    const SaveMemoryCase& c = SaveMemoryCases()[GetParam()];
    SetGameFolderForTest(fs::current_path().string() + "/");
    constexpr const char* kSave = "Save/Memory";
    const std::string savePath = SaveManager::SavePath(1, kSave);
    // The peak of a start-up and a load of the save written after `fill`; the save's size in `size`.
    const auto loadPeak = [&](const std::function<void()>& fill, const Craft& craft, int64_t& size) {
        StartUp();
        fill();
        EXPECT_TRUE(g_SaveManager.WriteSaveFile(1, true, kSave));
        if (craft) CraftSave(savePath, craft);
        g_SaveManager.Clear();
        // What the fill made is let go, so that the load's peak counts from a small game. The
        // player is made anew in place, not assigned over: that way no storage of it can stay.
        ReplaceLiveRecords(true);
        std::destroy_at(&g_Player);
        std::construct_at(&g_Player);
        g_PictureTable = PictureTable();
        size = static_cast<int64_t>(fs::file_size(savePath));
        return dunro_test::AllocationPeakOf([&] {
            StartUp();
            EXPECT_TRUE(g_SaveManager.LoadSaveFile(1, true, false, kSave));
        });
    };
    WriteGame();
    const std::string projectPath = "Data/BasicData/CDataBase.project";
    if (c.variantProject) dunro_test::WriteBytesFile(projectPath, ProjectOfFieldNames(1, false));
    int64_t emptySize = 0;
    const int64_t emptyPeak = loadPeak([] {}, nullptr, emptySize);
    int64_t size = 0;
    int64_t peak = 0;
    if (!c.variantProject) {
        peak = loadPeak(c.fill, c.craft, size);
    } else {
        const std::vector<uint8_t> project = c.variantProject();
        dunro_test::WriteBytesFile(projectPath, project);
        size = static_cast<int64_t>(project.size());
        int64_t saveSize = 0;
        peak = loadPeak(c.fill, c.craft, saveSize);
    }
    std::printf("%s: %lld bytes, start-up and load peak %lld above the empty game's %lld (%.1f times)\n", c.row,
                static_cast<long long>(size), static_cast<long long>(peak - emptyPeak),
                static_cast<long long>(emptyPeak), static_cast<double>(peak - emptyPeak) / static_cast<double>(size));
    EXPECT_LE(peak - emptyPeak, c.bound * size) << "peak " << peak << ", empty game " << emptyPeak;
    g_SaveManager = SaveManager();
    g_GameState.g_RestartPending = 0;
}

INSTANTIATE_TEST_SUITE_P(Saves, StartUpSaveMemoryTest, ::testing::Range<size_t>(0, SaveMemoryCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(SaveMemoryCases()[info.param].row);
                         });

// The start map of the game with its events set up and the main interpreter's first pick made.
class MapStartUpMemoryTest : public StartUpMemoryTest {
protected:
    static constexpr char kStartMap[] = "MapData/Demo.mps";

    static void StartUpOnMap() {
        StartUp();
        g_Map.Setup(0);
        ASSERT_EQ(g_GameState.mainLoopState, 1) << "the start map did not load";
        MainInterpreter()->StartNextEvent();
    }

    // The start map, 20 x 15 tiles of no chip, holding `events` events from put.
    static std::vector<uint8_t> StartMapFile(int32_t events, const std::function<void(DataBodyWriter&)>& put) {
        DataBodyWriter out;
        out.Int(0x1234).Byte('e').Int(0).Int(0).Int(20).Int(15).Int(events).Int(-1);
        put(out);
        out.Byte(0x66);
        return dunro_test::BuildDataFile(kMapFileLayout, {}, out.Bytes());
    }

    // Peaks of a start-up on the map `empty`, then on `file`, each above what was held before it.
    static std::pair<int64_t, int64_t> Peaks(const std::vector<uint8_t>& empty, const std::vector<uint8_t>& file) {
        WriteGame();
        const auto peakWith = [&](const std::vector<uint8_t>& map) {
            dunro_test::WriteBytesFile(std::string("Data/") + kStartMap, empty);
            StartUpOnMap();
            dunro_test::WriteBytesFile(std::string("Data/") + kStartMap, map);
            return dunro_test::AllocationPeakOf([] { StartUpOnMap(); });
        };
        const int64_t emptyPeak = peakWith(empty);
        return {emptyPeak, peakWith(file)};
    }
};

// One event whose auto-start page holds the map's bulk: the event, the map and the main interpreter
// that picks the page all run one list.
TEST_F(MapStartUpMemoryTest, AMapOfManyCommandsStartsWithinTheBound) {
    if (!dunro_test::AllocationPeakAvailable()) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    const auto map = [](int32_t commands) {
        return StartMapFile(1, [&](DataBodyWriter& out) {
            PutEventHead(out, 1);
            PutPage(
                out,
                [&](DataBodyWriter& c) {
                    c.Int(commands);
                    for (int32_t i = 0; i < commands; ++i) PutCommand(c);
                },
                1);
            out.Byte(0x70);
        });
    };
    const std::vector<uint8_t> file = map(200000);
    const auto [emptyPeak, peak] = Peaks(map(1), file);
    ASSERT_TRUE(MainInterpreter()->IsRunning()) << "the auto-start page was not picked";
    const int64_t size = static_cast<int64_t>(file.size());
    std::printf("map of many commands: %lld bytes, start-up peak %lld above the empty game's %lld (%.1f times)\n",
                static_cast<long long>(size), static_cast<long long>(peak - emptyPeak),
                static_cast<long long>(emptyPeak), static_cast<double>(peak - emptyPeak) / static_cast<double>(size));
    EXPECT_LE(peak - emptyPeak, kBound * size) << "peak " << peak << ", empty game " << emptyPeak;
}

// Events whose page routes are as long as a route can be, of commands of each kind: a route
// the event has not changed costs nothing beside its page's.
TEST_F(MapStartUpMemoryTest, MapsOfLongRoutesStartWithinTheBound) {
    if (!dunro_test::AllocationPeakAvailable()) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    struct Case {
        const char* name;
        std::vector<uint8_t> command;  // as the map stores it
    };
    const Case cases[] = {
        {"steps", {1, 0, 1, 0}},
        {"one-argument commands", {47, 1, 5, 0, 0, 0, 1, 0}},
        {"one-character-text commands", {1, 0, 2, 'a', 0}},
    };
    constexpr int32_t kEvents = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto map = [&](int32_t commands) {
            return StartMapFile(kEvents, [&](DataBodyWriter& out) {
                for (int32_t i = 0; i < kEvents; ++i) {
                    PutEventHead(out, 1);
                    PutPage(out, PutOneCommandList, 0, CustomRoute(commands, c.command));
                    out.Byte(0x70);
                }
            });
        };
        const std::vector<uint8_t> file = map(MoveRoute::kMaxCommands);
        const auto [emptyPeak, peak] = Peaks(map(1), file);
        ASSERT_EQ(g_Map.events.size(), static_cast<size_t>(kEvents));
        ASSERT_EQ(g_Map.events.back().route.commands.size(), static_cast<size_t>(MoveRoute::kMaxCommands));
        const int64_t size = static_cast<int64_t>(file.size());
        std::printf("map of routes of %s: %lld bytes, start-up peak %lld above the empty game's %lld (%.1f times)\n",
                    c.name, static_cast<long long>(size), static_cast<long long>(peak - emptyPeak),
                    static_cast<long long>(emptyPeak),
                    static_cast<double>(peak - emptyPeak) / static_cast<double>(size));
        EXPECT_LE(peak - emptyPeak, kBound * size) << "peak " << peak << ", empty game " << emptyPeak;
    }
}

// Events of no stored page: each costs its map event and the map file's record of it (with the one
// default page every record has), nothing more.
TEST_F(MapStartUpMemoryTest, EventsOfNoPageCostTheirOwnObjects) {
    if (!dunro_test::AllocationPeakAvailable()) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    const auto map = [](int32_t events) {
        return StartMapFile(events, [&](DataBodyWriter& out) {
            for (int32_t i = 0; i < events; ++i) {
                PutEventHead(out, 0);
                out.Byte(0x70);
            }
        });
    };
    constexpr int32_t kEvents = 50000;
    const std::vector<uint8_t> file = map(kEvents);
    const auto [emptyPeak, peak] = Peaks(map(1), file);
    ASSERT_EQ(g_Map.events.size(), static_cast<size_t>(kEvents));
    const int64_t perEvent = (peak - emptyPeak) / kEvents;
    const int64_t size = static_cast<int64_t>(file.size());
    std::printf("map of page-less events: %lld bytes, %lld bytes per event (%.1f times the file)\n",
                static_cast<long long>(size), static_cast<long long>(perEvent),
                static_cast<double>(peak - emptyPeak) / static_cast<double>(size));
    // Beside the objects: the few bytes of their small lists (arguments, extra bytes) and the map's
    // index of where the events stand.
    const int64_t ownObjects = static_cast<int64_t>(sizeof(Game_Event) + sizeof(MapEventData) + sizeof(EventPage) +
                                                    sizeof(EventCommand)) + 128;
    EXPECT_LE(perEvent, ownObjects);
}

}  // namespace
