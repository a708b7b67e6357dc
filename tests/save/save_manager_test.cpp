#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "data/files/data_file_header.h"
#include "data/save/save_buffer.h"
#include "input/input_replay.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "map/game_map.h"
#include "os/game_folder.h"
#include "os/path_resolver.h"
#include "save/save_manager.h"
#include "services/startup_state.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/common_event_writer.h"
#include "support/data_file_writer.h"
#include "support/database_files.h"
#include "support/save_file_writer.h"
#include "text/text_convert.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::BuildSaveFile;
using dunro_test::ReadFileBytes;
using dunro_test::SaveFileSpec;
using dunro_test::WriteFileBytes;

constexpr const char* kTitle = "Test Quest";
constexpr int32_t kVariable0 = 2000000;

uint32_t FixedClock() { return 12345; }
int64_t NoFreeSpace(const std::string&) { return 0; }
bool FailingWriter(const std::string&, std::string_view) { return false; }

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

class SaveManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFileLayerForTest();
        SetGameFolderForTest(fs::current_path().string() + "/");
        g_DataFolderName = "Data/";
        fs::remove_all("Save");
        fs::remove_all("Data");
        // The folders went away behind the path resolver's cached listings.
        InvalidateFolderListingsUnder(g_GameFolder);
        g_BasicData.strings[kBasicTitle] = kTitle;
        g_SaveManager = SaveManager();
        g_ReplayActive = 0;
        g_GameState = GameState();
        g_GameState.mainLoopState = 1;
        SetSaveClockForTest(FixedClock);
        // Reading a save's variable database part reads the game's definitions again.
        dunro_test::DbFileSet system, user, variant;
        // Type 14 sizes the normal variables of a blank game.
        for (int t = 0; t < 16; ++t) {
            dunro_test::AddDbFileType(system, {2, 1}, t == 14 ? 10 : 1, "S" + std::to_string(t), {0, 77});
        }
        dunro_test::AddDbFileType(user, {1}, 2, "U");
        dunro_test::AddDbFileType(variant, {1, 2}, 3, "V0", {5, 0});
        dunro_test::WriteDbFiles("Data/BasicData/SysDataBase", system);
        dunro_test::WriteDbFiles("Data/BasicData/DataBase", user);
        dunro_test::WriteDbFiles("Data/BasicData/CDataBase", variant);
        LoadAllDatabases(false);
        BuildDbNameIndex();
        g_Variables = VariableStore();
        g_Variables.variableSets.assign(1, std::vector<int32_t>(10, 0));
        g_Variables.stringVariables.assign(5, std::string());
        g_SystemState = SystemState();
    }
    void TearDown() override {
        SetSaveClockForTest(nullptr);
        SetSaveFreeSpaceProbeForTest(nullptr);
        SetSaveWriterForTest(nullptr);
        g_ReplayActive = 0;
        g_GameState = GameState();
        g_SaveManager = SaveManager();
    }
    // Plain body parts of the live game with variable 0 set to value.
    static std::vector<uint8_t> LiveParts(int32_t value) {
        g_Variables.variableSets[0][0] = value;
        SaveRecord record;
        record.variables = g_Variables;
        record.variables.systemState = &record.systemState;
        record.systemState = g_SystemState;
        record.variantDb = g_VariantDb;
        return dunro_test::SavePartsOf(record);
    }
    static SaveFileSpec Spec(int32_t value) {
        SaveFileSpec spec;
        spec.title = kTitle;
        spec.keys = {0x31, 0x07, 0xC2};
        spec.parts = LiveParts(value);
        return spec;
    }
};

TEST_F(SaveManagerTest, SlotSaveWritesAFramedScrambledFile) {
    g_Variables.variableSets[0][0] = 77;
    ASSERT_TRUE(g_SaveManager.WriteSaveFile(3, true, "Save/SaveData"));
    std::vector<uint8_t> file = ReadFileBytes("Save/SaveData03.sav");
    ASSERT_GT(file.size(), 40u);
    EXPECT_EQ(file[6], 'U');
    EXPECT_EQ(file[8], 0);
    EXPECT_TRUE(file[0] != 0 || file[3] != 0 || file[9] != 0);
    const uint8_t check = file[2];
    dunro_test::DescrambleSaveFile(file);
    EXPECT_EQ(file[20], 0x19);
    EXPECT_EQ(file[21] | (file[22] << 8), static_cast<int>(std::string(kTitle).size() + 1));
    EXPECT_EQ(std::string(file.begin() + 23, file.begin() + 23 + std::string(kTitle).size()), kTitle);
    const size_t versionAt = 23 + std::string(kTitle).size() + 1;
    EXPECT_EQ(file[versionAt] | (file[versionAt + 1] << 8), 139);
    EXPECT_EQ(file.back(), 0x19);
    uint8_t sum = 0;
    for (size_t i = 20; i < file.size(); ++i) sum = static_cast<uint8_t>(sum + file[i]);
    EXPECT_EQ(sum, check);
    // The body between the head and the final byte is exactly the record's parts.
    SaveRecord record;
    record.variables = g_Variables;
    record.variables.systemState = &record.systemState;
    record.systemState = g_SystemState;
    record.variantDb = g_VariantDb;
    EXPECT_EQ(file.size(), versionAt + 2 + dunro_test::SavePartsOf(record).size() + 1);

    g_SaveManager = SaveManager();
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(3, kVariable0, "Save/SaveData"), 77);
}

TEST_F(SaveManagerTest, ZeroKeyFileBuiltFromTheLayoutLoads) {
    SaveFileSpec spec = Spec(31);
    spec.keys = {0, 0, 0};
    spec.checkDelta = 5;  // not tested without keys
    WriteFileBytes("Save/SaveData01.sav", BuildSaveFile(spec));
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(1, kVariable0, "Save/SaveData"), 31);
    EXPECT_EQ(g_SaveManager.cache[SaveManager::SavePath(1, "Save/SaveData")].systemState.savePresent, 1);
}

TEST_F(SaveManagerTest, DamagedBodiesAreRenamedAndLeaveTheGameUntouched) {
    struct Case {
        const char* name;
        int extraBytes;    // after the parts
        bool frameFirst;   // the extra bytes start with the final 0x19
        bool cut;          // the body ends halfway through the parts
        int checkDelta;
        bool loads;
    };
    for (Case c : {Case{"201 left", 201, false, false, 0, false}, Case{"200 left", 200, true, false, 0, true},
                   Case{"cut short", 0, false, true, 0, false}, Case{"bad check", 1, true, false, 1, false},
                   Case{"no final byte", 1, false, false, 0, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all("Save");
        g_SaveManager = SaveManager();
        SaveFileSpec spec = Spec(55);
        if (c.cut) spec.parts.resize(spec.parts.size() / 2);
        spec.tail.assign(static_cast<size_t>(c.extraBytes), 0x42);
        if (c.frameFirst) spec.tail[0] = 0x19;
        spec.checkDelta = c.checkDelta;
        WriteFileBytes("Save/SaveData02.sav", BuildSaveFile(spec));
        g_Variables.variableSets[0][0] = 1;

        const bool loaded = g_SaveManager.LoadSaveFile(2, c.loads ? false : true, false, "Save/SaveData");
        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(g_Variables.variableSets[0][0], 1);
        EXPECT_EQ(g_GameState.mainLoopState, 1);
        EXPECT_EQ(fs::exists("Save/SaveData02.sav.broken"), !c.loads);
        EXPECT_EQ(fs::exists("Save/SaveData02.sav"), c.loads);
        if (!c.loads) {
            EXPECT_EQ(g_SaveManager.cache[SaveManager::SavePath(2, "Save/SaveData")].systemState.savePresent, 0);
        }
    }
}

TEST_F(SaveManagerTest, SavesOfAnotherGameOrANewerVersionAreMovedAside) {
    SaveFileSpec other = Spec(5);
    other.title = "Another Quest";
    WriteFileBytes("Save/SaveData04.sav", BuildSaveFile(other));
    EXPECT_FALSE(g_SaveManager.LoadSaveFile(4, true, false, "Save/SaveData"));
    EXPECT_TRUE(fs::exists("Save/SaveData04.sav.anotherGame"));

    WriteFileBytes("Save/SaveData04.sav", BuildSaveFile(other));
    EXPECT_FALSE(g_SaveManager.LoadSaveFile(4, false, false, "Save/SaveData"));
    EXPECT_TRUE(fs::exists("Save/SaveData04.sav.anotherGamex"));

    SaveFileSpec newer = Spec(5);
    newer.version = 140;
    WriteFileBytes("Save/SaveData06.sav", BuildSaveFile(newer));
    g_Variables.variableSets[0][0] = 0;
    EXPECT_FALSE(g_SaveManager.LoadSaveFile(6, true, false, "Save/SaveData"));
    EXPECT_TRUE(fs::exists("Save/SaveData06.sav.anotherGame"));
    EXPECT_EQ(g_Variables.variableSets[0][0], 0);
}

TEST_F(SaveManagerTest, ALoadWithoutVariableDatabaseIsRefused) {
    g_VariantDb = Database();
    g_VariantDb.kind = 1;
    WriteFileBytes("Save/SaveData07.sav", BuildSaveFile(Spec(9)));
    g_Variables.variableSets[0][0] = 2;
    EXPECT_FALSE(g_SaveManager.LoadSaveFile(7, true, false, "Save/SaveData"));
    EXPECT_EQ(g_Variables.variableSets[0][0], 2);
    EXPECT_TRUE(fs::exists("Save/SaveData07.sav"));
}

TEST_F(SaveManagerTest, ALoadIntoTheGameReplacesItAndEmptiesTheCache) {
    g_VariantDb.SetInt(0, 1, 0, 4321);
    g_SystemState.playTimeSeconds = 99;
    WriteFileBytes("Save/SaveData08.sav", BuildSaveFile(Spec(64)));
    g_SaveManager.ReadSlotVariable(3, kVariable0, "Save/SaveData");
    g_Variables.variableSets[0][0] = 0;
    g_SystemState.playTimeSeconds = 0;
    g_VariantDb.SetInt(0, 1, 0, 1);
    g_Map.parallelCommonEvents.emplace_back(0);  // the live map's holders go with the map reset

    ASSERT_TRUE(g_SaveManager.LoadSaveFile(8, true, false, "Save/SaveData"));
    EXPECT_TRUE(g_Map.parallelCommonEvents.empty());
    EXPECT_EQ(g_Variables.variableSets[0][0], 64);
    EXPECT_EQ(g_SystemState.playTimeSeconds, 99);
    EXPECT_EQ(g_VariantDb.GetInt(0, 1, 0), 4321);
    EXPECT_EQ(g_Variables.systemState, &g_SystemState);
    EXPECT_EQ(g_SaveSlotLoaded, 8);
    EXPECT_TRUE(g_SaveManager.cache.empty());
    g_GameState.g_RestartPending = 0;
}

TEST_F(SaveManagerTest, SlotValuesComeFromTheCache) {
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(5, kVariable0, "Save/SaveData"), 0);
    WriteFileBytes("Save/SaveData05.sav", BuildSaveFile(Spec(12)));
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(5, kVariable0, "Save/SaveData"), 0);
    g_SaveManager.Clear();
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(5, kVariable0, "Save/SaveData"), 12);
    // A code of this event or this common event is refused in a save.
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(5, 1100001, "Save/SaveData"), 0);
    EXPECT_EQ(g_SaveManager.ReadSlotString(5, 1600005, "Save/SaveData"), "");
}

TEST_F(SaveManagerTest, SystemStringsOfASlotAreTheSlotsOwn) {
    const std::pair<int32_t, std::string SystemState::*> strings[] = {
        {26, &SystemState::messagePrefix}, {27, &SystemState::messageSuffix}, {30, &SystemState::farViewFile},
        {31, &SystemState::fogFile},       {33, &SystemState::bgmFileName},   {34, &SystemState::bgsFileName},
        {60, &SystemState::windowTitleOverride}};
    for (const auto& [k, field] : strings) g_SystemState.*field = "SLOT";
    WriteFileBytes("Save/SaveData05.sav", BuildSaveFile(Spec(0)));
    for (const auto& [k, field] : strings) g_SystemState.*field = "LIVE";
    for (const auto& [k, field] : strings) {
        EXPECT_EQ(g_SaveManager.ReadSlotString(5, 9900000 + k, "Save/SaveData"), "SLOT") << k;
    }

    g_SaveManager.WriteSlotString(5, 9900026, "new", "Save/SaveData");
    EXPECT_EQ(g_SystemState.messagePrefix, "LIVE");
    g_SaveManager.Clear();
    EXPECT_EQ(g_SaveManager.ReadSlotString(5, 9900026, "Save/SaveData"), "new");
    EXPECT_EQ(g_SaveManager.ReadSlotString(5, 9900027, "Save/SaveData"), "SLOT");
}

TEST_F(SaveManagerTest, WritingAValueIntoAnEmptySlotCreatesItsFile) {
    g_Variables.variableSets[0][0] = 500;  // the live game is not what the slot gets
    g_SaveManager.WriteSlotVariable(9, kVariable0 + 1, 808, "Save/SaveData");
    ASSERT_TRUE(fs::exists("Save/SaveData09.sav"));
    g_SaveManager.Clear();
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(9, kVariable0 + 1, "Save/SaveData"), 808);
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(9, kVariable0, "Save/SaveData"), 0);
    EXPECT_EQ(g_SaveManager.cache[SaveManager::SavePath(9, "Save/SaveData")].systemState.savePresent, 1);
}

TEST_F(SaveManagerTest, RefusedWritesLeaveNoFile) {
    g_ReplayActive = 1;
    EXPECT_TRUE(g_SaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    g_ReplayActive = 0;
    EXPECT_FALSE(g_SaveManager.WriteSaveFile(-1, true, "Save/SaveData"));
    g_SaveManager.WriteSlotVariable(-2, kVariable0, 1, "Save/SaveData");
    EXPECT_FALSE(g_SaveManager.LoadSaveFile(-1, false, false, "Save/SaveData"));
    EXPECT_FALSE(g_SaveManager.WriteSaveFile(0, true, "Save/../x.sav"));
    EXPECT_FALSE(fs::exists("Save"));
    EXPECT_FALSE(fs::exists("x.sav"));
}

TEST_F(SaveManagerTest, AFailedWriteKeepsTheOldSave) {
    g_Variables.variableSets[0][0] = 1;
    ASSERT_TRUE(g_SaveManager.WriteSaveFile(2, true, "Save/SaveData"));
    const std::vector<uint8_t> before = ReadFileBytes("Save/SaveData02.sav");
    g_Variables.variableSets[0][0] = 2;

    SetSaveWriterForTest(FailingWriter);
    EXPECT_FALSE(g_SaveManager.WriteSaveFile(2, true, "Save/SaveData"));
    SetSaveWriterForTest(nullptr);
    SetSaveFreeSpaceProbeForTest(NoFreeSpace);
    EXPECT_FALSE(g_SaveManager.WriteSaveFile(2, true, "Save/SaveData"));
    SetSaveFreeSpaceProbeForTest(nullptr);

    EXPECT_EQ(ReadFileBytes("Save/SaveData02.sav"), before);
    EXPECT_EQ(FolderNames("Save"), std::vector<std::string>{"SaveData02.sav"});
}

// A save cut short by a kill leaves its temporary file: the game's listing and existence query do
// not see it, and the next save of that slot clears it. Another slot's leftover waits for its own.
TEST_F(SaveManagerTest, TemporariesLeftByAKilledSaveAreHiddenAndClearedByTheNextSave) {
    ASSERT_TRUE(g_SaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    WriteFileBytes("Save/.SaveData01.sav.tmp-Ab12Cd", {1, 2, 3});
    WriteFileBytes("Save/.SaveData02.sav.tmp-Zz09yY", {4});
    InvalidateFolderListingsUnder(g_GameFolder);  // made behind the resolver's back, as by a crash

    Game_Interpreter interpreter;
    interpreter.Setup(false);
    auto stringOperation = [&interpreter](int32_t operation, const std::string& text) {
        EventCommand cmd;
        cmd.args = {122, 3000001, operation, 0};
        cmd.texts = {text};
        interpreter.currentCommand = &cmd;
        interpreter.CommandStringOperation();
        return g_Variables.stringVariables[1];
    };
    EXPECT_EQ(stringOperation(0x700, "Save"), "SaveData01.sav");
    EXPECT_EQ(stringOperation(0x500, "<<GET_FILE_EXIST>>Save/.SaveData01.sav.tmp-Ab12Cd"), "0");
    EXPECT_EQ(stringOperation(0x500, "<<GET_FILE_EXIST>>Save/SaveData01.sav"), "1");

    ASSERT_TRUE(g_SaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    std::vector<std::string> names = FolderNames("Save");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".SaveData02.sav.tmp-Zz09yY", "SaveData01.sav"}));
}

TEST_F(SaveManagerTest, ASaveFolderLinkedOutsideIsNeverWritten) {
    const fs::path outside = fs::temp_directory_path() / ("dunro-save-outside-" + std::to_string(::getpid()));
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_symlink(outside, "Save");
    EXPECT_FALSE(g_SaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    EXPECT_TRUE(FolderNames(outside.string()).empty());
    WriteFileBytes((outside / "SaveData01.sav").string(), BuildSaveFile(Spec(3)));
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(1, kVariable0, "Save/SaveData"), 0);
    fs::remove("Save");
    fs::remove_all(outside);
}

TEST_F(SaveManagerTest, ReplayLoadRestartsWithTheSavedStream) {
    WriteFileBytes("Save/SaveData03.sav", BuildSaveFile(Spec(6)));
    g_Variables.variableSets[0][0] = 1;
    ASSERT_TRUE(g_SaveManager.LoadSaveFile(3, false, true, "Save/SaveData"));
    EXPECT_EQ(g_GameState.mainLoopState, 0);
    EXPECT_EQ(g_ReplayActive, 1);
    EXPECT_EQ(g_SaveManager.cache[SaveManager::SavePath(3, "Save/SaveData")].variables.variableSets[0][0], 6);
    g_GameState.g_RestartPending = 0;
}

// Commands 220-222 run through an interpreter on one command.
bool RunCommand(Game_Interpreter& interpreter, std::vector<int32_t> args) {
    EventCommand cmd;
    cmd.args = std::move(args);
    interpreter.currentCommand = &cmd;
    switch (cmd.args[0]) {
        case 220: return interpreter.CommandSaveLoad();
        case 221: return interpreter.CommandLoadSaveValue();
        default: return interpreter.CommandSaveSaveValue();
    }
}

constexpr int32_t kString0 = 3000000;

TEST_F(SaveManagerTest, SaveCommandNamesASlotOrAFile) {
    Game_Interpreter interpreter;
    EXPECT_TRUE(RunCommand(interpreter, {220, 0, 3}));
    EXPECT_TRUE(fs::exists("Save/SaveData03.sav"));

    struct Case {
        std::string text;
        const char* file;
    };
    for (const Case& c : {Case{"Save/x.sav", "Save/x.sav"}, Case{"Save\\\\y.sav", "Save/y.sav"},
                          Case{std::string("Save\x01\x02\x01z.sav"), "Save/z.sav"}}) {
        g_Variables.stringVariables[0] = c.text;
        RunCommand(interpreter, {220, 0, kString0});
        EXPECT_TRUE(fs::exists(c.file)) << c.text;
    }
    g_Variables.stringVariables[0] = "../x.sav";
    RunCommand(interpreter, {220, 0, kString0});
    EXPECT_FALSE(fs::exists("../x.sav"));
    EXPECT_EQ(FolderNames("Save").size(), 4u);
}

TEST_F(SaveManagerTest, LoadCommandReplacesTheGameOnlyOutsideParallelEvents) {
    g_Variables.variableSets[0][0] = 42;
    Game_Interpreter interpreter;
    RunCommand(interpreter, {220, 0, 2});
    g_Variables.variableSets[0][0] = 7;
    g_LoadedThisFrame = 0;

    Game_Interpreter parallel;
    parallel.isParallel = 1;
    EXPECT_TRUE(RunCommand(parallel, {220, 1, 2}));
    EXPECT_EQ(g_LoadedThisFrame, 0);
    EXPECT_EQ(g_Variables.variableSets[0][0], 7);

    EXPECT_TRUE(RunCommand(interpreter, {220, 1, 2}));
    EXPECT_EQ(g_LoadedThisFrame, 1);
    EXPECT_EQ(g_Variables.variableSets[0][0], 42);
    EXPECT_FALSE(g_SystemState.mainInterpreter.IsRunning());
    g_LoadedThisFrame = 0;
    g_GameState.g_RestartPending = 0;
}

TEST_F(SaveManagerTest, ValueCommandsReadAndWriteOneVariableOfASave) {
    Game_Interpreter interpreter;
    // 222 into an empty slot creates it; 221 reads the value back, directly or through a code
    // held in a variable.
    g_Variables.variableSets[0][5] = 808;
    RunCommand(interpreter, {222, kVariable0 + 5, 6, kVariable0 + 3});
    ASSERT_TRUE(fs::exists("Save/SaveData06.sav"));
    g_SaveManager.Clear();
    RunCommand(interpreter, {221, kVariable0 + 1, 6, kVariable0 + 3});
    EXPECT_EQ(g_Variables.variableSets[0][1], 808);
    g_Variables.variableSets[0][2] = kVariable0 + 3;
    RunCommand(interpreter, {221, kVariable0 + 4, 6, kVariable0 + 2, 1});
    EXPECT_EQ(g_Variables.variableSets[0][4], 808);
}

TEST_F(SaveManagerTest, ALoadFromACalledEventKeepsTheCallerAlive) {
    g_Variables.variableSets[0][0] = 42;
    Game_Interpreter saver;
    RunCommand(saver, {220, 0, 2});
    g_Variables.variableSets[0][0] = 7;
    Game_Interpreter& called = g_SystemState.mainInterpreter.AddChild();
    called.line = 17;
    EXPECT_TRUE(RunCommand(called, {220, 1, 2}));
    EXPECT_EQ(g_Variables.variableSets[0][0], 42);
    EXPECT_TRUE(g_SystemState.mainInterpreter.children.empty());
    // The caller's command is still on the stack when the load returns: the object must live on
    // (the sanitizer build checks this read).
    EXPECT_EQ(called.line, 17);
    g_LoadedThisFrame = 0;
    g_GameState.g_RestartPending = 0;
}

TEST_F(SaveManagerTest, TextsOfACodePageSaveAreConverted) {
    const int codePage = g_TextCodePage;
    g_TextCodePage = 1;  // code page 932
    g_SystemState.messagePrefix = "\x82\xa0";  // as the older save stored it
    for (bool utf8 : {false, true}) {
        SaveFileSpec spec = Spec(1);
        spec.utf8 = utf8;
        WriteFileBytes("Save/SaveData01.sav", BuildSaveFile(spec));
        g_SaveManager.Clear();
        ASSERT_TRUE(g_SaveManager.LoadSaveFile(1, false, false, "Save/SaveData"));
        EXPECT_EQ(g_SaveManager.cache[SaveManager::SavePath(1, "Save/SaveData")].systemState.messagePrefix,
                  utf8 ? "\x82\xa0" : "\xe3\x81\x82");
    }
    g_TextCodePage = codePage;
}

// Little-endian bytes for a hand-made file.
struct Bytes {
    std::vector<uint8_t> out;
    Bytes& U8(int v, int times = 1) {
        for (int i = 0; i < times; ++i) out.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& I16(int v, int times = 1) {
        for (int i = 0; i < times; ++i) U8(v & 0xFF).U8((v >> 8) & 0xFF);
        return *this;
    }
    Bytes& I32(int32_t v, int times = 1) {
        for (int i = 0; i < times; ++i) I16(v & 0xFFFF).I16((v >> 16) & 0xFFFF);
        return *this;
    }
    Bytes& ShortText(const std::string& text, int times = 1) {
        for (int i = 0; i < times; ++i) {
            I16(static_cast<int>(text.size()) + 1);
            out.insert(out.end(), text.begin(), text.end());
            U8(0);
        }
        return *this;
    }
};

TEST_F(SaveManagerTest, HandMadeZeroKeySaveLoads) {
    Bytes b;
    b.U8(0, 6).U8('U').U8(0, 13);                   // header: no keys, UTF-8 texts
    b.U8(0x19).ShortText(kTitle).I16(139);          // frame byte and body head
    // Map: no map yet, scroll, a 1 x 1 map without tiles, empty names, no attributes or events.
    b.I32(-1).I32(0, 2).I32(1, 2).I32(-1);
    b.I32(1).U8(0).I32(1).U8(0).I32(1).U8(0).I32(1).U8(0).I32(1).U8(0).I32(1).U8(0).I32(1).U8(0).I32(1).U8(0);
    for (int i = 0; i < 24; ++i) b.I32(1).U8(0);     // 32 texts in all
    b.I32(0).I32(0);                                 // attributes, events
    b.I32(0, 4).I32(100, 2).I32(0, 4).I32(100);      // zoom at rest
    b.I32(0);                                        // no extras
    // System state: fields 1-8.
    b.U8(0, 2).I32(3661).I32(0).I32(-1, 2).I32(0x3F800000).I32(0);
    b.I32(0, 9);                                     // 9-17
    b.I16(0, 9).I16(-1, 2).I16(0, 3).I16(-1, 2);     // 18-25: tone and flash
    b.I32(12).I32(0, 8).U8(0).I16(0).I32(0, 2);      // 26-38
    b.I16(0, 4).I32(0, 3).U8(0);                     // 39-46
    b.I32(0, 5).U8(0);                               // 47-52
    b.I32(0, 2);                                     // 53, 54: empty lists
    b.I32(0, 5).I32(144).I32(16).I32(145).I32(32).I32(146).I32(64);  // 55-65
    b.I16(0).ShortText("", 2).I32(0).I32(100, 3);    // 66-72
    b.ShortText("").I32(0, 3).ShortText("").I32(0, 3).ShortText("", 2);  // 73-82
    b.U8(1).U8(0).ShortText("", 3);                  // 83-87
    b.I32(0, 13).U8(0, 2).I32(0, 4);                 // 88-106
    b.I32(0, 24).I32(0, 3).I32(-1);                  // 107-112
    b.I32(1).U8(0).I32(0);                           // 113 empty long text, 114 empty list
    // Variables: seed, no self variables, set 0 with two values, no texts or common-event rows.
    b.I32(1234).I32(0).I32(1).I32(2).I32(5).I32(6).I32(0, 3);
    b.U8(0x6F).I32(0);                               // variable database without types
    b.U8(0);                                         // no replay stream
    b.U8(0x19);
    WriteFileBytes("Save/SaveData01.sav", b.out);

    ASSERT_TRUE(g_SaveManager.LoadSaveFile(1, false, false, "Save/SaveData"));
    const SaveRecord& record = g_SaveManager.cache[SaveManager::SavePath(1, "Save/SaveData")];
    EXPECT_EQ(record.map.mapId, -1);
    EXPECT_EQ(record.systemState.playTimeSeconds, 3661);
    EXPECT_EQ(record.systemState.keyConfig.padCancel, 32);
    ASSERT_GE(record.variables.variableSets[0].size(), 2u);
    EXPECT_EQ(record.variables.variableSets[0][0], 5);
    EXPECT_EQ(record.variables.variableSets[0][1], 6);
}

TEST_F(SaveManagerTest, OnlyATestPlayLoadReadsTheCommonEventsAgain) {
    WriteFileBytes("Save/SaveData01.sav", BuildSaveFile(Spec(1)));
    const std::vector<uint8_t> body =
        dunro_test::CommonEventDatBody({dunro_test::NamedCommonEvent("first"), dunro_test::NamedCommonEvent("second")});
    WriteFileBytes("Data/BasicData/CommonEvent.dat", dunro_test::BuildDataFile(kCommonEventLayout, {}, body));
    const CommonEventList kept = g_CommonEvents;
    for (int testPlay : {0, 1}) {
        g_TestPlay = testPlay;
        g_CommonEvents.Resize(1);
        ASSERT_TRUE(g_SaveManager.LoadSaveFile(1, true, false, "Save/SaveData"));
        EXPECT_EQ(g_CommonEvents.size(), testPlay != 0 ? 2 : 1);
        g_GameState.g_RestartPending = 0;
    }
    g_TestPlay = 0;
    g_CommonEvents = kept;
}

}  // namespace
