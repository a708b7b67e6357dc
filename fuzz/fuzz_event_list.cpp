// Fuzzes the interpreter on an event list read from the input: the list in its data-file layout
// (the input as the whole list, or edits of a valid one, fuzz_mutate.h), read by the command-list
// reader and run for a bounded number of steps, either as a map event's list or as a common event
// that the accelerator prepared. Any code may stand in the list, the accelerator's internal codes
// included; common events 1 and 2 are there to be called. Every input starts from the same world:
// a fresh game state, variables, databases, common events, map, player and pictures.
//
// Kept out: command 260 (it reaches the network or starts the desktop's browser) becomes a blank
// command, and restarting the program only ends the input's run. Files are served from memory, so
// nothing an event writes is read back; what it writes on disk is removed after each input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/common_event.h"
#include "data/files/data_read_cursor.h"
#include "fuzz_memory_files.h"
#include "fuzz_mutate.h"
#include "fuzz_output.h"
#include "fuzz_seeds.h"
#include "interpreter/common_event_accelerator.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/game_folder.h"
#include "os/path_resolver.h"
#include "presentation/font_cache.h"
#include "presentation/picture_table.h"
#include "save/save_manager.h"
#include "services/debug_log_window.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/database_files.h"
#include "support/event_command_writer.h"
#include "support/save_file_writer.h"

namespace {

using dunro_test::Cmd;

// Steps per frame and frames per input: enough for loops, calls and waits to turn over, few enough
// that an endless loop costs little. Every frame that uses up its steps ends with the runaway
// report and its wait, as in the game.
constexpr int kStepsPerFrame = 400;
constexpr int kFrames = 6;
constexpr int32_t kDownload = 260;
constexpr int kCalledEvents = 3;  // 0 empty, 1 and 2 with lists of their own

std::string g_Folder;

// The world every input starts from, taken once the game is set up.
struct World {
    VariableStore variables;
    CommonEventList commonEvents;
    Database systemDb, userDb, variantDb;
};
World* g_World = nullptr;

void NoShutdown() {}
bool WorkersEnded() { return true; }
void NoReplace(const char*, char* const[]) {}
// A restart ends the process; here it ends the input's run.
void EndRun(int) { g_GameState.mainLoopState = -1; }
constexpr RestartProgramHooks kRestartHooks{NoShutdown, NoShutdown, WorkersEnded, NoReplace, EndRun, EndRun};

// Common events 1 and 2: a counted loop over a variable operation and a branch, and a string
// operation that returns a value; the accelerator rewrites both.
CommonEventList CalledEvents() {
    CommonEventList events;
    events.Resize(kCalledEvents);
    events[1].name = "count";
    events[1].commands = {Cmd(179, {3}),
                          Cmd(121, {2000001, 2000001, 1, 0x100}, {}, 1),
                          Cmd(111, {1, 2000001, 2, 0x10 | 1}, {}, 1),
                          Cmd(401, {1}, {}, 2),
                          Cmd(171, {}, {}, 3),
                          Cmd(499, {}, {}, 2),
                          Cmd(498, {}, {}, 1),
                          Cmd(-1)};
    events[2].name = "text";
    events[2].commands = {Cmd(122, {3000000, 0, 0}, {"called"}), Cmd(250, {0, 1, 0, 1100000000, 0}), Cmd(-1)};
    events[2].returnSelfIndex = 1;
    return events;
}

std::vector<uint8_t> ListBytes(const CommandList& list) {
    dunro_test::DataBodyWriter out;
    dunro_test::WriteCommandList(out, list);
    return out.Bytes();
}

// Flow: variables, strings, branches, loops, labels, calls, waits and databases.
CommandList FlowList() {
    return {Cmd(121, {2000000, 5, 0, 0}),
            Cmd(121, {2000002, 2000000, 3, 0x200}),
            Cmd(122, {3000001, 0, 0}, {"text\\v[0]"}),
            Cmd(111, {2, 2000000, 5, 0x10 | 2, 2000002, 0, 0}),
            Cmd(401, {1}, {}, 1),
            Cmd(124, {2000003, 0, 0}, {}, 1),
            Cmd(401, {2}, {}, 1),
            Cmd(420, {0}, {}, 1),
            Cmd(499, {}, {}, 0),
            Cmd(112, {1, 3000001, 0}, {"text"}),
            Cmd(402, {1}, {}, 1),
            Cmd(499, {}, {}, 0),
            Cmd(170, {}),
            Cmd(121, {2000004, 1, 0, 0x100}, {}, 1),
            Cmd(176, {}, {}, 1),
            Cmd(171, {}, {}, 1),
            Cmd(498, {}, {}, 0),
            Cmd(212, {}, {"L"}),
            Cmd(210, {1, 0}),
            Cmd(210, {2, 0x1000000, 2000005}, {"text"}),
            Cmd(211, {1}),
            Cmd(250, {0, 1, 0, 1100000000, 0}),
            Cmd(250, {2000006, 0, 0, 1100000100, 1}),
            Cmd(252, {0, 1, 0}),
            Cmd(180, {1}),
            Cmd(106, {}, {"trace \\v[0]"}),
            Cmd(107, {}),
            Cmd(213, {}, {"M"}),
            Cmd(1002, {}),
            Cmd(-1)};
}

// The world around: pictures, sounds, screen, characters, transfers, saves, files and windows.
CommandList WorldList() {
    return {Cmd(150, {0, 1, 0, 1, 1, 1, 255, 8, 10, 100, 0, 0}, {"Picture/P.png"}),
            Cmd(150, {2, 1}),
            Cmd(140, {0, 1, 0}),
            Cmd(151, {0, 100, 100, 100, 10}),
            Cmd(160, {1, 0}),
            Cmd(161, {}),
            Cmd(162, {0, 10}),
            Cmd(280, {5, 5, 10}),
            Cmd(281, {0, 1, 1}),
            Cmd(290, {1 << 4, 10, 1, 1, 5, 5, 5}),
            Cmd(201, {-2}),
            Cmd(202, {}),
            Cmd(270, {2, 2, 0}, {"CharaChip/F.png"}),
            Cmd(230, {}),
            Cmd(231, {}),
            Cmd(240, {0, 1}),
            Cmd(241, {1}),
            Cmd(242, {0, 0, 0, 1, 1, 0}),
            Cmd(130, {-1, 3, 4, 1}),
            Cmd(123, {2000000, 0}),
            Cmd(125, {0, 10}),
            Cmd(126, {1}),
            Cmd(220, {0, 1}),
            Cmd(221, {2000001, 1, 2000000, 0}),
            Cmd(222, {2000001, 1, 2000000, 0}),
            Cmd(251, {0, 1, 0}, {"out.csv"}),
            Cmd(1000, {0}, {"Save/shot.png"}),
            Cmd(10001, {16}, {"Made"}),
            Cmd(300, {}, {"missing.common"}),
            Cmd(177, {}),
            Cmd(178, {}),
            Cmd(173, {}),
            Cmd(101, {}, {"hello \\v[0]"}),
            Cmd(102, {0x10 | 2}, {"one", "two"}),
            Cmd(104, {}),
            Cmd(105, {}),
            Cmd(172, {}),
            Cmd(-1)};
}

// Internal codes stored in the data, as only the accelerator may write them: each must run as an
// unknown code does.
CommandList InternalCodesList() {
    CommandList list;
    for (int32_t code : {103000, 111000, 111002, 171000, 176000, 179000, 210000, 210010, 250100, 250101, 420000,
                         498000, 498001}) {
        list.push_back(Cmd(code, {1, 2, 3}));
    }
    list.push_back(Cmd(-1));
    return list;
}

void PutDatabases() {
    dunro_test::DbFileSet system, user, variant;
    for (int t = 0; t < 16; ++t) dunro_test::AddDbFileType(system, {2, 1}, t == 14 ? 10 : 2, "S", {0, 7});
    dunro_test::AddDbFileType(user, {1, 2}, 2, "U");
    dunro_test::AddDbFileType(variant, {1, 2}, 3, "V0", {5, 0});
    dunro_test::WriteDbFiles("Data/BasicData/SysDataBase", system);
    dunro_test::WriteDbFiles("Data/BasicData/DataBase", user);
    dunro_test::WriteDbFiles("Data/BasicData/CDataBase", variant);
    // Served from memory: an event may delete the files on disk, and a load reads the databases again.
    for (const char* stem : {"SysDataBase", "DataBase", "CDataBase"}) {
        for (const char* ext : {".dat", ".project"}) {
            const std::string path = std::string("Data/BasicData/") + stem + ext;
            fuzz_memory::Put(path.c_str(), dunro_test::ReadFileBytes(path));
        }
    }
}

// Back to the world every input starts from.
void ResetWorld() {
    g_GameState = GameState();
    g_GameState.mainLoopState = 1;
    g_LoadedThisFrame = 0;
    g_SystemState = SystemState();
    g_SystemDb = g_World->systemDb;
    g_UserDb = g_World->userDb;
    g_VariantDb = g_World->variantDb;
    // Linked as the reset links them, for the data-name modes.
    for (Database* db : {&g_SystemDb, &g_UserDb, &g_VariantDb}) {
        db->systemDb = &g_SystemDb;
        db->userDb = &g_UserDb;
        db->variantDb = &g_VariantDb;
    }
    g_Variables = g_World->variables;
    g_CommonEvents = g_World->commonEvents;
    g_Map = Game_Map();
    g_Map.mapId = 1;
    g_Player = Game_Player();
    g_PictureTable.Clear(true);
    // Fonts a text made live in the kit's handle table, which the game empties at its shut-down.
    if (g_FontCache.createdCount > 0) g_FontCache.Flush();
    g_SaveManager.Clear();
    g_DebugText.clear();
    g_ValWatchList.clear();
    g_PictureWatchList.clear();
    NoteCellLayoutChanged();
}

// Removes what events wrote into the game folder; the databases stay.
void RemoveWrittenFiles() {
    std::error_code ec;
    bool removed = false;
    for (const auto& entry : std::filesystem::directory_iterator(g_Folder, ec)) {
        if (entry.path().filename() == "Data") continue;
        std::filesystem::remove_all(entry.path(), ec);
        removed = true;
    }
    if (removed) InvalidateFolderListingsUnder(g_GameFolder);
}

bool Run(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> fixture = ListBytes(FlowList());
    static FuzzOutput input(fixture.size());
    size_t bytes = 0;
    const uint8_t* list = FuzzBytesInto(input, data, size, fixture, bytes);
    SetReadBuffer(std::vector<uint8_t>(list, list + bytes));
    g_ReadTextIsUtf8 = 1;
    CommandList commands;
    const bool read = ReadCommandList(commands);
    FreeReadBuffer();
    if (!read) return false;
    for (EventCommand& command : commands) {
        if (command.args[0] == kDownload) command.args[0] = 0;
    }

    ResetWorld();
    Game_Interpreter& interp = g_SystemState.mainInterpreter;
    interp.Setup(true);
    if ((FuzzChoice(data, size) & 1) != 0) {
        // A common event: the main interpreter picks it up as a reserved one, accelerated.
        const int id = g_CommonEvents.size();
        g_CommonEvents.Resize(id + 1);
        g_CommonEvents[id].commands = std::move(commands);
        AccelerateCommonEvents();
        g_GameState.reservedCommonEvent = id;
    } else {
        AccelerateCommonEvents();
        interp.localCommands = std::move(commands);
        interp.Start(&interp.localCommands, 1, -1);
    }
    for (int frame = 0; frame < kFrames && g_GameState.mainLoopState > 0; ++frame) {
        g_GameState.commandsPerFrame = GameState::kStepBudget - kStepsPerFrame;
        g_LoadedThisFrame = 0;
        interp.Update();
    }
    // Back to the start state: what a run keeps alive would look like a leak.
    g_SystemState = SystemState();
    g_CommonEvents = g_World->commonEvents;
    g_PictureTable.Clear(true);
    // Fonts a text made live in the kit's handle table, which the game empties at its shut-down.
    if (g_FontCache.createdCount > 0) g_FontCache.Flush();
    g_SaveManager.Clear();
    g_DebugText.clear();
    RemoveWrittenFiles();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string seedFolder = fuzz_seeds::RequestedFolder(*argc, *argv);
    setenv("DUNRO_NONINTERACTIVE", "1", 1);
    g_Folder = (std::filesystem::temp_directory_path() / "dunro-fuzz-events-XXXXXX").string();
    if (mkdtemp(g_Folder.data()) == nullptr || chdir(g_Folder.c_str()) != 0) std::abort();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_Folder, ec);
    });
    SetGameFolderForTest(g_Folder + "/");
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    SetRestartProgramHooksForTest(&kRestartHooks);
    PutDatabases();
    fuzz_memory::Install();
    LoadAllDatabases(false);
    BuildDbNameIndex();
    g_CommonEvents = CalledEvents();
    RebuildCommonEventNameIndex();
    static World world;
    world.commonEvents = g_CommonEvents;
    world.variables = VariableStore();
    world.systemDb = g_SystemDb;
    world.userDb = g_UserDb;
    world.variantDb = g_VariantDb;
    g_World = &world;
    RemoveWrittenFiles();

    // Every seed must itself be a list the reader takes, or the edits explore nothing.
    const fuzz_seeds::Seeds seeds{AsFixture(),
                                  AsFixture(1),
                                  AsFile(ListBytes(FlowList())),
                                  AsFile(ListBytes(FlowList()), 1),
                                  AsFile(ListBytes(WorldList())),
                                  AsFile(ListBytes(WorldList()), 1),
                                  AsFile(ListBytes(InternalCodesList())),
                                  AsFile(ListBytes(InternalCodesList()), 1)};
    for (const auto& seed : seeds) {
        if (!Run(seed.data(), seed.size())) std::abort();
    }
    if (!seedFolder.empty()) fuzz_seeds::WriteAndExit(seedFolder, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
