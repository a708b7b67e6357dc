#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/archive/file_layer.h"
#include "data/database/database_loading.h"
#include "data/database/db_name_index.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "data/files/data_file_header.h"
#include "data/files/map_data.h"
#include "data/save/save_buffer.h"
#include "input/input_replay.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/variables/variable_store.h"
#include "kit/text_input.h"
#include "localisation/localize.h"
#include "map/game_event.h"
#include "map/game_map.h"
#include "map/game_player.h"
#include "os/disk_space.h"
#include "os/game_folder.h"
#include "os/path_resolver.h"
#include "os/stop_signals.h"
#include "save/save_manager.h"
#include "services/random.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/common_event_writer.h"
#include "support/data_file_writer.h"
#include "support/database_builder.h"
#include "support/database_files.h"
#include "support/event_command_writer.h"
#include "support/fifo_deadline.h"
#include "support/memory_limit.h"
#include "support/save_file_writer.h"
#include "support/save_game_folder.h"
#include "support/scratch.h"
#include "text/text_convert.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::BuildSaveFile;
using dunro_test::IntsOf;
using dunro_test::ReadFileBytes;
using dunro_test::SaveFileContents;
using dunro_test::StringsOf;
using dunro_test::WriteFileBytes;

constexpr const char* kTitle = "Test Quest";
constexpr int32_t kVariable0 = 2000000;

uint32_t FixedClock() { return 12345; }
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
        dunro_test::ResetSaveGameFolder();
        g_BasicData.strings[kBasicTitle] = kTitle;
        SetSaveClockForTest(FixedClock);
        // Reading a save's variable database part reads the game's definitions again.
        dunro_test::ResetSaveGameState();
    }
    void TearDown() override {
        SetSaveClockForTest(nullptr);
        SetFreeDiskBytesForTest({});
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
    static SaveFileContents Contents(int32_t value) {
        SaveFileContents contents;
        contents.title = kTitle;
        contents.keys = {0x31, 0x07, 0xC2};
        contents.parts = LiveParts(value);
        return contents;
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

TEST_F(SaveManagerTest, DamagedGameDefinitionsLeaveTheSaveAlone) {
    g_Variables.variableSets[0][0] = 77;
    ASSERT_TRUE(g_SaveManager.WriteSaveFile(3, true, "Save/SaveData"));
    const std::string project = "Data/BasicData/CDataBase.project";
    fs::resize_file(project, fs::file_size(project) - 1);
    ::testing::internal::CaptureStderr();
    g_SaveManager = SaveManager();
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(3, kVariable0, "Save/SaveData"), 77);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists("Save/SaveData03.sav"));
    EXPECT_FALSE(fs::exists("Save/SaveData03.sav.broken"));
}

TEST_F(SaveManagerTest, ZeroKeyFileBuiltFromTheLayoutLoads) {
    SaveFileContents contents = Contents(31);
    contents.keys = {0, 0, 0};
    contents.checkDelta = 5;  // not tested without keys
    WriteFileBytes("Save/SaveData01.sav", BuildSaveFile(contents));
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
        SaveFileContents contents = Contents(55);
        if (c.cut) contents.parts.resize(contents.parts.size() / 2);
        contents.tail.assign(static_cast<size_t>(c.extraBytes), 0x42);
        if (c.frameFirst) contents.tail[0] = 0x19;
        contents.checkDelta = c.checkDelta;
        WriteFileBytes("Save/SaveData02.sav", BuildSaveFile(contents));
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

// The fuzzer reads saves from memory: that form finds what the path form acts on, and touches no
// file itself.
TEST_F(SaveManagerTest, PathAndMemoryFormsAgree) {
    const auto file = [](auto edit) {
        SaveFileContents contents = Contents(55);
        edit(contents);
        return BuildSaveFile(contents);
    };
    std::vector<uint8_t> badFrame = file([](SaveFileContents& c) { c.keys = {0, 0, 0}; });
    badFrame[20] = 0x18;
    const std::vector<uint8_t> whole = file([](SaveFileContents&) {});
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        SaveFileCheck check;
        const char* aside;  // the suffix the path form moves the file to
    } cases[] = {
        {"whole", whole, SaveFileCheck::kRead, nullptr},
        {"no body", std::vector<uint8_t>(whole.begin(), whole.begin() + 20), SaveFileCheck::kCut, nullptr},
        {"head cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 24), SaveFileCheck::kCut, nullptr},
        {"frame byte", badFrame, SaveFileCheck::kDamaged, ".broken"},
        {"parts cut", file([](SaveFileContents& c) { c.parts.resize(c.parts.size() / 2); }),
         SaveFileCheck::kDamagedBody, ".broken"},
        {"check byte", file([](SaveFileContents& c) { c.checkDelta = 1; }), SaveFileCheck::kDamagedBody, ".broken"},
        {"other game", file([](SaveFileContents& c) { c.title = "Another Quest"; }), SaveFileCheck::kOtherGame,
         ".anotherGame"},
        {"newer", file([](SaveFileContents& c) { c.version = 140; }), SaveFileCheck::kNewer, ".anotherGame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("Save");
        InvalidateFolderListingsUnder(g_GameFolder);
        g_SaveManager = SaveManager();
        SaveRecord fromMemory;
        const SaveFileRead read = ReadSaveFileBytes(c.bytes, fromMemory, false);
        EXPECT_EQ(read.check, c.check);
        EXPECT_FALSE(fs::exists("Save"));
        EXPECT_TRUE(g_SaveBuffer.empty());
        if (c.check == SaveFileCheck::kOtherGame) {
            EXPECT_EQ(read.title, "Another Quest");
        }

        WriteFileBytes("Save/SaveData03.sav", c.bytes);
        EXPECT_EQ(g_SaveManager.LoadSaveFile(3, false, false, "Save/SaveData"), c.check == SaveFileCheck::kRead);
        EXPECT_EQ(fs::exists("Save/SaveData03.sav"), c.aside == nullptr);
        if (c.aside != nullptr) {
            EXPECT_TRUE(fs::exists(std::string("Save/SaveData03.sav") + c.aside));
        }
        if (c.check == SaveFileCheck::kRead) {
            const SaveRecord& fromPath = g_SaveManager.cache[SaveManager::SavePath(3, "Save/SaveData")];
            EXPECT_EQ(fromMemory.variables.variableSets, fromPath.variables.variableSets);
            EXPECT_EQ(fromMemory.variables.variableSets[0][0], 55);
        }
    }
}

TEST_F(SaveManagerTest, SavesOfAnotherGameOrANewerVersionAreMovedAside) {
    SaveFileContents other = Contents(5);
    other.title = "Another Quest";
    WriteFileBytes("Save/SaveData04.sav", BuildSaveFile(other));
    EXPECT_FALSE(g_SaveManager.LoadSaveFile(4, true, false, "Save/SaveData"));
    EXPECT_TRUE(fs::exists("Save/SaveData04.sav.anotherGame"));

    WriteFileBytes("Save/SaveData04.sav", BuildSaveFile(other));
    EXPECT_FALSE(g_SaveManager.LoadSaveFile(4, false, false, "Save/SaveData"));
    EXPECT_TRUE(fs::exists("Save/SaveData04.sav.anotherGamex"));

    SaveFileContents newer = Contents(5);
    newer.version = 140;
    WriteFileBytes("Save/SaveData06.sav", BuildSaveFile(newer));
    g_Variables.variableSets[0][0] = 0;
    EXPECT_FALSE(g_SaveManager.LoadSaveFile(6, true, false, "Save/SaveData"));
    EXPECT_TRUE(fs::exists("Save/SaveData06.sav.anotherGame"));
    EXPECT_EQ(g_Variables.variableSets[0][0], 0);
}

// A slot whose file is a FIFO is no save: the load fails at once, as for a missing file, never opens
// it (though a writer waits at its other end), and leaves the game and the FIFO as they are.
TEST_F(SaveManagerTest, ASlotThatIsAFifoFailsWithoutWaiting) {
    if (!dunro_test::MakeFifo("Save/SaveData05.sav")) GTEST_SKIP() << "the scratch disk makes no FIFOs";
    g_Variables.variableSets[0][0] = 3;
    {
        const dunro_test::FifoDeadline deadline;
        const dunro_test::FifoPeer writer("Save/SaveData05.sav", dunro_test::FifoPeer::Waits::kForReader);
        EXPECT_FALSE(g_SaveManager.LoadSaveFile(5, true, false, "Save/SaveData"));
        EXPECT_FALSE(writer.Met()) << "the FIFO was opened";
    }
    EXPECT_EQ(g_Variables.variableSets[0][0], 3);
    EXPECT_TRUE(dunro_test::IsFifo("Save/SaveData05.sav"));
}

TEST_F(SaveManagerTest, ALoadWithoutVariableDatabaseIsRefused) {
    g_VariantDb = Database();
    g_VariantDb.kind = 1;
    WriteFileBytes("Save/SaveData07.sav", BuildSaveFile(Contents(9)));
    g_Variables.variableSets[0][0] = 2;
    EXPECT_FALSE(g_SaveManager.LoadSaveFile(7, true, false, "Save/SaveData"));
    EXPECT_EQ(g_Variables.variableSets[0][0], 2);
    EXPECT_TRUE(fs::exists("Save/SaveData07.sav"));
}

TEST_F(SaveManagerTest, ALoadIntoTheGameReplacesItAndEmptiesTheCache) {
    g_VariantDb.SetInt(0, 1, 0, 4321);
    g_SystemState.playTimeSeconds = 99;
    WriteFileBytes("Save/SaveData08.sav", BuildSaveFile(Contents(64)));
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
    ASSERT_EQ(g_VariantDb.typeDefs.size(), 1u);  // the game's definitions, read for the load
    EXPECT_EQ(g_VariantDb.typeDefs[0].typeName, "V0");
    EXPECT_EQ(g_Variables.systemState, &g_SystemState);
    EXPECT_EQ(g_SaveSlotLoaded, 8);
    EXPECT_TRUE(g_SaveManager.cache.empty());
    g_GameState.g_RestartPending = 0;
}

namespace {

// Counts the openings of the variable database's definitions file.
int g_ProjectOpens = 0;
intptr_t CountingOpen(const char* path, int accessThread, int unused, int background) {
    if (std::string_view(path).ends_with("CDataBase.project")) ++g_ProjectOpens;
    return PlainFileStreamFunctions().open(path, accessThread, unused, background);
}

}  // namespace

TEST_F(SaveManagerTest, ALoadParsesTheBodyAndReadsTheDefinitionsOnce) {
    g_VariantDb.SetInt(0, 2, 0, 4321);
    WriteFileBytes("Save/SaveData08.sav", BuildSaveFile(Contents(64)));
    g_VariantDb.SetInt(0, 2, 0, 1);
    SetUseArchives(0);
    StreamFunctions counting = PlainFileStreamFunctions();
    counting.open = CountingOpen;
    // The openings of one read of the definitions: a slot read for its values takes them for its
    // own record.
    g_ProjectOpens = 0;
    SetStreamFunctions(&counting);
    const int32_t value = g_SaveManager.ReadSlotVariable(8, kVariable0, "Save/SaveData");
    SetStreamFunctions(nullptr);
    EXPECT_EQ(value, 64);
    ASSERT_EQ(g_SaveManager.cache[SaveManager::SavePath(8, "Save/SaveData")].variantDb.typeDefs.size(), 1u);
    const int oneRead = g_ProjectOpens;
    ASSERT_GT(oneRead, 0);

    g_ProjectOpens = 0;
    const int64_t partReads = SavePartReadsForTest();
    SetStreamFunctions(&counting);
    const bool loaded = g_SaveManager.LoadSaveFile(8, true, false, "Save/SaveData");
    SetStreamFunctions(nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(SavePartReadsForTest() - partReads, 1);
    EXPECT_EQ(g_ProjectOpens, oneRead);
    EXPECT_EQ(g_Variables.variableSets[0][0], 64);
    EXPECT_EQ(g_VariantDb.GetInt(0, 2, 0), 4321);
    ASSERT_EQ(g_VariantDb.typeDefs.size(), 1u);
    EXPECT_EQ(g_VariantDb.typeDefs[0].typeName, "V0");
    g_GameState.g_RestartPending = 0;
}

TEST_F(SaveManagerTest, SlotValuesComeFromTheCache) {
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(5, kVariable0, "Save/SaveData"), 0);
    WriteFileBytes("Save/SaveData05.sav", BuildSaveFile(Contents(12)));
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
    WriteFileBytes("Save/SaveData05.sav", BuildSaveFile(Contents(0)));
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

// A value is written into a slot's save only when the save was read, or when the slot has no file
// (a blank game then holds the value). A save that is there but was not read keeps its bytes: a
// stop cut its read, it is above the bound, or it is no file that can be read. A damaged one is set
// aside as ".broken", as a read would, and the slot, now without a file, takes a blank game.
TEST_F(SaveManagerTest, AValueIsNeverWrittenOverASaveThatWasNotRead) {
    const std::string slot = "Save/SaveData05.sav";
    const std::string longSave(size_t{3} << 20, 'x');  // read in more than one piece
    struct Case {
        const char* name;
        std::function<bool()> make;
        std::function<void()> write;
        std::function<bool()> kept;
    };
    const auto writeValue = [] { g_SaveManager.WriteSlotVariable(5, kVariable0, 808, "Save/SaveData"); };
    const auto wrote = [&] {
        g_SaveManager.Clear();
        return g_SaveManager.ReadSlotVariable(5, kVariable0, "Save/SaveData") == 808;
    };
    const Case cases[] = {
        {"stopped", [&] { return WriteFileBytes(slot, std::vector<uint8_t>(longSave.begin(), longSave.end())), true; },
         [&] {
             // In a child, where the stop stays seen.
             EXPECT_TRUE(dunro_test::RunsWithinMemory([&] {
                 InstallStopSignalHandlers();
                 raise(SIGTERM);
                 writeValue();
                 const std::vector<uint8_t> now = ReadFileBytes(slot);
                 return StopCutARead() && std::string(now.begin(), now.end()) == longSave;
             }));
         },
         [&] {
             const std::vector<uint8_t> now = ReadFileBytes(slot);
             return std::string(now.begin(), now.end()) == longSave;
         }},
        {"too large", [&] { return dunro_test::MakeSparseFile(slot.c_str(), int64_t{600} << 20, "head"); }, writeValue,
         [&] { return fs::file_size(slot) == uintmax_t{600} << 20; }},
        {"a FIFO", [&] { return dunro_test::MakeFifo(slot); }, writeValue, [&] { return dunro_test::IsFifo(slot); }},
        {"damaged",
         [&] {
             SaveFileContents contents = Contents(55);
             contents.tail.assign(201, 0x42);
             WriteFileBytes(slot, BuildSaveFile(contents));
             return true;
         },
         writeValue, [&] { return fs::exists(slot + ".broken") && fs::exists(slot) && wrote(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("Save");
        g_SaveManager = SaveManager();
        fs::create_directories("Save");
        if (!c.make()) continue;  // no FIFOs or sparse files on this disk
        c.write();
        EXPECT_TRUE(c.kept());
    }
    // With no file at all the value makes one.
    fs::remove_all("Save");
    g_SaveManager = SaveManager();
    writeValue();
    EXPECT_TRUE(wrote());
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

    // The refused ".." or ":" is reported in test play only.
    for (const int testPlay : {1, 0}) {
        g_TestPlay = testPlay;
        g_GameState.lastErrorText.clear();
        EXPECT_FALSE(g_SaveManager.WriteSaveFile(0, true, "a/../b"));
        EXPECT_EQ(g_GameState.lastErrorText.empty(), testPlay == 0) << testPlay;
    }
    g_TestPlay = 0;
}

TEST_F(SaveManagerTest, AFailedWriteKeepsTheOldSave) {
    g_Variables.variableSets[0][0] = 1;
    ASSERT_TRUE(g_SaveManager.WriteSaveFile(2, true, "Save/SaveData"));
    const std::vector<uint8_t> before = ReadFileBytes("Save/SaveData02.sav");
    g_Variables.variableSets[0][0] = 2;

    SetSaveWriterForTest(FailingWriter);
    EXPECT_FALSE(g_SaveManager.WriteSaveFile(2, true, "Save/SaveData"));
    SetSaveWriterForTest(nullptr);
    SetFreeDiskBytesForTest([](const std::string&) -> int64_t { return 0; });
    EXPECT_FALSE(g_SaveManager.WriteSaveFile(2, true, "Save/SaveData"));
    SetFreeDiskBytesForTest({});

    EXPECT_EQ(ReadFileBytes("Save/SaveData02.sav"), before);
    EXPECT_EQ(FolderNames("Save"), std::vector<std::string>{"SaveData02.sav"});
    // A value read from the slot is the one on disk, not the one that failed to reach it: that is
    // how an event learns whether its save worked.
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(2, kVariable0, "Save/SaveData"), 1);
}

// The save asks the disk query about its own folder and is refused only when fewer bytes are free
// than its size less 200; an unknown answer leaves it to the write.
TEST_F(SaveManagerTest, FreeSpaceIsAskedOfTheSaveFolderWithAMarginOf200Bytes) {
    ASSERT_TRUE(g_SaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    const int64_t size = static_cast<int64_t>(ReadFileBytes("Save/SaveData01.sav").size());
    const std::string shortOfSpace = LocalizeText("セーブ処理エラー：ハードディスク容量が足りませんでした");
    struct Case {
        int64_t free;
        bool written;
    } cases[] = {{-1, true}, {size - 200, true}, {size - 201, false}, {0, false}};
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        SetFreeDiskBytesForTest([&asked, &c](const std::string& folder) {
            asked.push_back(folder);
            return c.free;
        });
        fs::remove("Save/SaveData02.sav");
        g_GameState.lastErrorText.clear();
        EXPECT_EQ(g_SaveManager.WriteSaveFile(2, true, "Save/SaveData"), c.written) << c.free;
        EXPECT_EQ(fs::exists("Save/SaveData02.sav"), c.written) << c.free;
        EXPECT_EQ(g_GameState.lastErrorText.find(shortOfSpace) != std::string::npos, !c.written) << c.free;
        EXPECT_EQ(asked, std::vector<std::string>{g_GameFolder + "Save/"}) << c.free;
    }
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
    if (!dunro_test::ScratchMakesSymlinks()) GTEST_SKIP() << "the scratch disk makes no symlinks";
    const fs::path outside = fs::temp_directory_path() / ("dunro-save-outside-" + std::to_string(::getpid()));
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_symlink(outside, "Save");
    EXPECT_FALSE(g_SaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    EXPECT_TRUE(FolderNames(outside.string()).empty());
    WriteFileBytes((outside / "SaveData01.sav").string(), BuildSaveFile(Contents(3)));
    EXPECT_EQ(g_SaveManager.ReadSlotVariable(1, kVariable0, "Save/SaveData"), 0);
    fs::remove("Save");
    fs::remove_all(outside);
}

TEST_F(SaveManagerTest, ReplayLoadRestartsWithTheSavedStream) {
    WriteFileBytes("Save/SaveData03.sav", BuildSaveFile(Contents(6)));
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
    // The saved transition setting: no graphic (a fade), 25 frames.
    g_SystemState.transitionGraphic = -1;
    g_SystemState.transitionDuration = 25;
    Game_Interpreter interpreter;
    RunCommand(interpreter, {220, 0, 2});
    g_Variables.variableSets[0][0] = 7;
    g_LoadedThisFrame = 0;

    Game_Interpreter parallel;
    parallel.isParallel = 1;
    EXPECT_TRUE(RunCommand(parallel, {220, 1, 2}));
    EXPECT_EQ(g_LoadedThisFrame, 0);
    EXPECT_EQ(g_Variables.variableSets[0][0], 7);
    EXPECT_EQ(g_GameState.transitionActive, 0);

    EXPECT_TRUE(RunCommand(interpreter, {220, 1, 2}));
    EXPECT_EQ(g_LoadedThisFrame, 1);
    EXPECT_EQ(g_Variables.variableSets[0][0], 42);
    EXPECT_FALSE(g_SystemState.mainInterpreter.IsRunning());
    // The loaded game appears through the saved transition.
    EXPECT_EQ(g_GameState.transitionActive, 1);
    EXPECT_EQ(g_GameState.windowBytes[2], 0);
    EXPECT_EQ(g_GameState.runningTransitionMode, 1);
    EXPECT_EQ(g_GameState.runningTransitionDuration, 25);
    EXPECT_EQ(g_GameState.runningTransitionTimer, 25);
    // A load while it runs leaves it running as it was.
    g_GameState.runningTransitionTimer = 4;
    EXPECT_TRUE(RunCommand(interpreter, {220, 1, 2}));
    EXPECT_EQ(g_GameState.runningTransitionTimer, 4);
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

    // Texts go the same way into and out of a slot's string variables.
    g_Variables.stringVariables[0] = "s";
    RunCommand(interpreter, {222, kString0, 6, kString0 + 2});
    g_SaveManager.Clear();
    RunCommand(interpreter, {221, kString0 + 1, 6, kString0 + 2});
    EXPECT_EQ(g_Variables.stringVariables[1], "s");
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

// A load made by a map event's page, run by the main interpreter or called by another event's
// page: what ran the load (the lists and the records of the map the load replaced) is kept while
// the command returns, and let go at the main interpreter's next turn, not kept until another load.
TEST_F(SaveManagerTest, ALoadFromAMapEventLetsGoOfTheOldMapAtTheNextTurn) {
    Game_Interpreter saver;
    RunCommand(saver, {220, 0, 2});
    Game_Interpreter& main = g_SystemState.mainInterpreter;
    for (const bool called : {false, true}) {
        SCOPED_TRACE(called ? "a called page" : "the main interpreter's page");
        MapEventData loader;
        loader.id = 6;
        loader.pages[0].commands = {dunro_test::Cmd(220, {1, 2}), dunro_test::Cmd(-1)};
        MapEventData caller;
        caller.id = 7;
        caller.pages[0].commands = {dunro_test::Cmd(210, {6, 0}), dunro_test::Cmd(-1)};
        g_Map.needsRefresh = 0;
        g_Map.events = {Game_Event(g_Map.mapId, loader), Game_Event(g_Map.mapId, caller)};
        g_Map.events[called ? 1 : 0].starting = true;
        const std::weak_ptr<const MapEventData> ran = g_Map.events[0].data;
        const std::weak_ptr<const MapEventData> calling = g_Map.events[1].data;
        g_GameState.commandsPerFrame = 0;
        main.Update();
        ASSERT_EQ(g_LoadedThisFrame, 1) << "the page made the load";
        // The next frame: the restart completes, then the map and the main interpreter take their
        // turns.
        g_LoadedThisFrame = 0;
        g_GameState.g_RestartPending = 0;
        g_GameState.commandsPerFrame = 0;
        g_Map.Update();
        main.Update();
        EXPECT_TRUE(ran.expired()) << "the loading page's records are still held";
        EXPECT_TRUE(calling.expired()) << "the calling page's records are still held";
    }
}

// A load made while a called event waits in a name entry: the call is kept aside, but its box
// closes, and its old text goes to the store that is replaced, not to the loaded game.
TEST_F(SaveManagerTest, ALoadClosesTheNameEntryOfAKeptAsideCall) {
    constexpr int32_t kName = 3000000;
    WriteFileBytes("Save/SaveData02.sav", BuildSaveFile(Contents(5)));
    Game_Interpreter& called = g_SystemState.mainInterpreter.AddChild();
    const int box = DxCreateTextInput(64, 1, 0, 0, 0, 0);
    ASSERT_GT(box, 0);
    called.textInputHandle = box;
    called.textInputTarget = kName;
    called.textInputText = "Hero";
    ASSERT_TRUE(g_SaveManager.LoadSaveFile(2, true, false, "Save/SaveData"));
    EXPECT_EQ(DxGetTextInputState(box), -1);
    EXPECT_EQ(g_Variables.GetString(kName), "");
    EXPECT_EQ(g_Variables.variableSets[0][0], 5);
    g_GameState.g_RestartPending = 0;
}

TEST_F(SaveManagerTest, TextsOfACodePageSaveAreConverted) {
    const int codePage = g_TextCodePage;
    g_TextCodePage = 1;  // code page 932
    g_SystemState.messagePrefix = "\x82\xa0";  // as the older save stored it
    for (bool utf8 : {false, true}) {
        SaveFileContents contents = Contents(1);
        contents.utf8 = utf8;
        WriteFileBytes("Save/SaveData01.sav", BuildSaveFile(contents));
        g_SaveManager.Clear();
        ASSERT_TRUE(g_SaveManager.LoadSaveFile(1, false, false, "Save/SaveData"));
        EXPECT_EQ(g_SaveManager.cache[SaveManager::SavePath(1, "Save/SaveData")].systemState.messagePrefix,
                  utf8 ? "\x82\xa0" : "\xe3\x81\x82");
    }
    g_TextCodePage = codePage;
}

// Little-endian bytes for a hand-made file, one field a call.
struct Bytes {
    std::vector<uint8_t> out;
    Bytes& U8(int v) {
        out.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& I16(int v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    Bytes& I32(int32_t v) { return I16(v & 0xFFFF).I16((v >> 16) & 0xFFFF); }
    Bytes& F32(float v) {
        int32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return I32(bits);
    }
    // A u16 or i32 length that counts the terminating zero, the bytes, the zero.
    Bytes& ShortText(const std::string& text) {
        I16(static_cast<int>(text.size()) + 1);
        out.insert(out.end(), text.begin(), text.end());
        return U8(0);
    }
    Bytes& LongText(const std::string& text) {
        I32(static_cast<int32_t>(text.size()) + 1);
        out.insert(out.end(), text.begin(), text.end());
        return U8(0);
    }
};

// A save file laid field by field from the layout, every field a value of its own: two fields of
// one width swapped in both the writer and the reader would pass a round trip, not this.

void LayFileStart(Bytes& b) {
    for (int i = 0; i < 20; ++i) b.U8(i == 6 ? 'U' : 0);  // header: no keys, UTF-8 texts
    b.U8(0x19);                                         // frame byte
    b.ShortText(kTitle);                                // body head: the game's title,
    b.I16(139);                                         // the save version
}

// The map before any map was loaded: id -1 (the load sets nothing up), its scroll, a 1 x 1 size with
// the layers left out, 32 empty names, no attributes or events, the zoom at rest, no extras.
void LayMap(Bytes& b) {
    b.I32(-1);                                  // map id
    b.I32(7).I32(-8);                           // scroll x, y
    b.I32(1).I32(1);                            // width, height
    b.I32(-1);                                  // layers not saved
    for (int i = 0; i < 32; ++i) b.I32(1).U8(0);  // names: long texts holding only their zero
    b.I32(0);                                   // chip attributes
    b.I32(0);                                   // events
    for (int i = 0; i < 4; ++i) b.I32(0);       // zoom: centre and frames
    b.I32(100).I32(100);                        // zoom: start and target percent
    for (int i = 0; i < 4; ++i) b.I32(0);
    b.I32(100);                                 // zoom: the percent shown
    b.I32(0);                                   // extras
}

void LaySystemState(Bytes& b) {
    b.U8(0xA1).U8(0xA2);                        // the two head bytes
    b.I32(3661);                                // play time
    b.I32(-5005);                               // the kept value
    b.I32(17).I32(18);                          // current BGM and BGS rows
    b.F32(0.25f);                               // speed factor
    b.I32(2);                                   // speed mode
    b.I32(901).I32(902).I32(903).I32(904).I32(905);  // face, message window X Y, choice window X Y
    b.I32(1401).I32(1402).I32(1403);            // choice sounds: decide, cursor, cancel
    b.I32(1700);                                // first cursor of the next choice
    b.I16(-11).I16(12).I16(-13);                // tone now
    b.I16(21).I16(-22).I16(23);                 // tone target
    b.I16(31).I16(32).I16(-33);                 // tone start
    b.I16(41).I16(42);                          // tone frames left, duration
    b.I16(301).I16(302).I16(303);               // flash colour
    b.I16(43).I16(44);                          // flash frames left, duration
    b.I32(19);                                  // base font size
    b.I32(2701).I32(2702).I32(2703);            // far view: image, X speed, Y speed
    b.I32(3001).I32(3002).I32(3003).I32(3004).I32(3005);  // fog: image, X, Y speeds, mode, opacity
    b.U8(0xA3);                                 // autonomous moves while events run
    b.I16(45);                                  // player's shadow
    b.I32(3700).I32(3800);                      // direction repeat: first wait, next wait
    b.I16(46).I16(47);                          // pause cursor X, Y
    b.I16(48).I16(49);                          // text-input box X, Y
    b.I32(4300).I32(4400).I32(4500);            // message speed, picture text speed, message wait
    b.U8(0xA4);                                 // choice window shown
    b.I32(4700);                                // screen scroll
    b.I32(4800).I32(4900);                      // text shadow, mouse input in messages
    b.I32(-1).I32(5100).U8(0xA5);               // transition: no graphic (the load would open it), duration, flag
    b.I32(2).LongText("party one").LongText("party two");  // party texts
    b.I32(3).I32(5401).I32(5402).I32(5403);     // follower shadows
    b.I32(5500);                                // choice cursor drawing
    b.I32(5600).I32(5700);                      // far-view value, fog value
    b.I32(5800).I32(5900);                      // decide and cancel repeats in key waits
    b.I32(28).I32(0x100);                       // keys: decide key, pad mask
    b.I32(1).I32(0x200);                        //       cancel key, pad mask
    b.I32(57).I32(0x400);                       //       sub key, pad mask
    b.I16(50);                                  // party separation
    b.ShortText("<<").ShortText(">>");          // texts before and after messages
    b.I32(6900);                                // frame counter
    b.I32(70).I32(71).I32(72);                  // master volumes: BGM, BGS, SE
    b.ShortText("BGM/theme.ogg").I32(74).I32(7500).I32(7600);  // playing BGM: file, volume, pitch, loop
    b.ShortText("BGS/rain.ogg").I32(78).I32(7900).I32(8000);   // playing BGS likewise
    b.ShortText("Far/sky.png").ShortText("Fog/mist.png");      // far-view and fog files
    b.U8(0);                                    // mouse pointer shown
    b.U8(0xA7);                                 // party display
    b.ShortText("extra one").ShortText("extra two").ShortText("extra three");
    b.I32(8800);                                // character drawing offset
    b.I32(8900);                                // text-input antialiasing
    b.I32(9000);                                // move-route option
    b.I32(9100);                                // ruby font size
    b.I32(9200);                                // tile rendering
    b.I32(9300);                                // next picture without smoothing
    b.I32(9400);                                // font thickness
    b.I32(9500);                                // map-drawing option
    b.I32(9600);                                // map tiles left out of saves
    b.I32(9700).I32(9800);                      // diagonal-move corrections X, Y
    b.I32(9900).I32(10000);                     // player centring corrections X, Y
    b.U8(0xA8).U8(0xA9);                        // POV hat and left stick give directions
    b.I32(10300);                               // extended drawing when zoomed out
    b.I32(10400).I32(10500).I32(10600);         // effects active, layer A mode, layer B mode
    for (int32_t layer : {10700, 10706}) {      // targets, layer A then B: hue, saturation,
        for (int32_t k = 1; k <= 6; ++k) b.I32(layer + k);  // brightness, blur, frames left, blur frames left
    }
    for (int32_t layer : {10800, 10806}) {      // starts likewise, with the durations
        for (int32_t k = 1; k <= 6; ++k) b.I32(layer + k);
    }
    b.I32(10900);                               // effect value
    b.I32(11000).I32(11100);                    // choice margins X, Y
    b.I32(7);                                   // interface language override
    b.LongText("Window Title");                 // window title override
    b.I32(2).LongText("Face One").LongText("Face Two");  // font slots' face names
}

void LayVariables(Bytes& b) {
    b.I32(424242);                              // random seed
    b.I32(2);                                   // maps with self variables
    b.I32(1).U8(2).I32(31).I32(32);             //   map 0: one event, two values
    b.I32(2).U8(0).U8(1).I32(33);               //   map 1: an event without values, one with one
    b.I32(10);                                  // variable sets
    b.I32(3).I32(5).I32(6).I32(7);              //   normal variables
    b.I32(1).I32(8);                            //   spare set 1
    for (int set = 2; set < 10; ++set) b.I32(0);  //   spare sets 2-9, empty
    b.I32(2).LongText("first").LongText("second");  // string variables
    b.I32(2);                                   // common-event self variable rows
    b.U8(3).I32(41).I32(42).I32(43);
    b.U8(2).I32(44).I32(45);
    b.I32(2);                                   // common-event self string rows
    b.U8(2).LongText("self a").LongText("self b");
    b.U8(1).LongText("self c");
}

// One character block with its own id, cell and direction; every other field at rest.
void LayCharacter(Bytes& b, int32_t id, int32_t x, int32_t y, int direction) {
    b.I32(id).I32(x).I32(y);
    b.I32(0).U8(0);                             // height, erased
    b.I32(-1);                                  // tile id: drawn from the file
    b.ShortText(id == -2 ? "CharaChip/Hero.png" : "");
    b.I16(255).I16(0).I16(direction).I16(1);    // opacity, blend, direction, pattern
    b.U8(0).U8(id == -2 ? 0 : 1);               // forced route, through
    for (int route = 0; route < 2; ++route) {   // active and saved route: settings bytes, no commands
        b.U8(2).U8(3).U8(6).U8(0).U8(0).U8(0).I32(0);
    }
    b.I16(0).I16(3).I16(6).I16(2);              // move type, speed, frequency, animation speed
    b.I16(0).I16(0);                            // route positions
    b.U8(0).U8(0).U8(0);                        // direction fix, on top, turned to the player
    b.I32(0);                                   // reserved list
    b.U8(1).U8(0);                              // walk and idle animation
    for (int i = 0; i < 4; ++i) b.I32(0);       // flash
    b.I32(1);                                   // step width
    for (int i = 0; i < 3; ++i) b.I32(0);       // opacity fade
    b.I16(0);                                   // overlays
    b.I32(0).U8(0).I32(0).I32(0);               // fixed cell, masked, pixel offsets
    b.I32(0);                                   // animate in place
}

void LayParty(Bytes& b) {
    LayCharacter(b, -2, 14, 9, 4);              // the player
    b.I32(5);                                   // followers
    for (int i = 0; i < 5; ++i) LayCharacter(b, -3 - i, 15 + i, 9, 6);
    b.U8(1);                                    // followers step together
    b.U8(1);                                    // a step recorded
    b.I32(2).I32(8).I32(2);                     // step history, newest first
    b.I32(1).I32(3).I32(-4);                    // pixel histories: one (x, y) pair
}

void LayVariableDatabase(Bytes& b) {
    b.U8(0x6F);                                 // marker
    b.I32(1);                                   // types
    b.I32(-2).I32(2);                           //   the record form with a data-name mode, the mode
    b.I32(3).I32(1000).I32(2000).I32(1001);     //   fields: int slot 0, string slot 0, int slot 1
    b.I32(4);                                   //   rows: the ints, then the string
    b.I32(4301).I32(4302).LongText("row zero");
    b.I32(4311).I32(4312).LongText("row one");
    b.I32(4321).I32(4322).LongText("row two");
    b.I32(4331).I32(4332).LongText("row three");
}

void LayReplay(Bytes& b) {
    b.U8(1).I32(3);                             // a stream of three entries
    b.U8(5).U8(0x12);                           //   a run of five frames of one button byte
    b.U8(250).I32(777777);                      //   a seed marker
    b.U8(240).U8(0x81);                         //   a full run
}

void ExpectSystemState(const SystemState& s) {
    EXPECT_EQ(s.headBytes, (std::array<uint8_t, 2>{0xA1, 0xA2}));
    EXPECT_EQ(s.playTimeSeconds, 3661);
    EXPECT_EQ(s.keptValue, -5005);
    EXPECT_EQ(s.currentBgm, 17);
    EXPECT_EQ(s.currentBgs, 18);
    EXPECT_EQ(s.speedFactor, 0.25f);
    EXPECT_EQ(s.speedMode, 2);
    EXPECT_EQ(s.messageLayout, (std::array<int, 5>{901, 902, 903, 904, 905}));
    EXPECT_EQ(s.choiceSounds, (std::array<int, 3>{1401, 1402, 1403}));
    EXPECT_EQ(s.choiceInitialCursor, 1700);
    EXPECT_EQ(s.toneCurrent, (std::array<int16_t, 3>{-11, 12, -13}));
    EXPECT_EQ(s.toneTarget, (std::array<int16_t, 3>{21, -22, 23}));
    EXPECT_EQ(s.toneStart, (std::array<int16_t, 3>{31, 32, -33}));
    EXPECT_EQ(s.toneFramesLeft, 41);
    EXPECT_EQ(s.toneDuration, 42);
    EXPECT_EQ(s.flashColour, (std::array<int16_t, 3>{301, 302, 303}));
    EXPECT_EQ(s.flashFramesLeft, 43);
    EXPECT_EQ(s.flashDuration, 44);
    EXPECT_EQ(s.baseFontSize, 19);
    EXPECT_EQ(s.farView, (std::array<int, 3>{2701, 2702, 2703}));
    EXPECT_EQ(s.fog, (std::array<int, 5>{3001, 3002, 3003, 3004, 3005}));
    EXPECT_EQ(s.autoMoveWhileEvents, 0xA3);
    EXPECT_EQ(s.playerShadow, 45);
    EXPECT_EQ(s.keyRepeatFirst, 3700);
    EXPECT_EQ(s.keyRepeatNext, 3800);
    EXPECT_EQ(s.pauseCursorX, 46);
    EXPECT_EQ(s.pauseCursorY, 47);
    EXPECT_EQ(s.textInputX, 48);
    EXPECT_EQ(s.textInputY, 49);
    EXPECT_EQ(s.messageSpeed, 4300);
    EXPECT_EQ(s.pictureTextSpeed, 4400);
    EXPECT_EQ(s.messageWait, 4500);
    EXPECT_EQ(s.choiceShown, 0xA4);
    EXPECT_EQ(s.screenScroll, 4700);
    EXPECT_EQ(s.textShadow, 4800);
    EXPECT_EQ(s.messageMouseInput, 4900);
    EXPECT_EQ(s.transitionGraphic, -1);
    EXPECT_EQ(s.transitionDuration, 5100);
    EXPECT_EQ(s.transitionFlag, 0xA5);
    EXPECT_EQ(s.partyTexts, (std::vector<std::string>{"party one", "party two"}));
    EXPECT_EQ(s.followerShadows, (std::vector<int>{5401, 5402, 5403}));
    EXPECT_EQ(s.choiceCursorDrawing, 5500);
    EXPECT_EQ(s.farViewValue, 5600);
    EXPECT_EQ(s.fogValue, 5700);
    EXPECT_EQ(s.decideKeyRepeat, 5800);
    EXPECT_EQ(s.cancelKeyRepeat, 5900);
    EXPECT_EQ(s.keyConfig.keyDecision, 28);
    EXPECT_EQ(s.keyConfig.padDecision, 0x100);
    EXPECT_EQ(s.keyConfig.keyCancel, 1);
    EXPECT_EQ(s.keyConfig.padCancel, 0x200);
    EXPECT_EQ(s.keyConfig.keySub, 57);
    EXPECT_EQ(s.keyConfig.padSub, 0x400);
    EXPECT_EQ(s.partySeparation, 50);
    EXPECT_EQ(s.messagePrefix, "<<");
    EXPECT_EQ(s.messageSuffix, ">>");
    EXPECT_EQ(s.frameCounter, 6900);
    EXPECT_EQ(s.masterVolumes, (std::array<int, 3>{70, 71, 72}));
    EXPECT_EQ(s.bgmFileName, "BGM/theme.ogg");
    EXPECT_EQ(s.bgmEntryVolume, 74);
    EXPECT_EQ(s.bgmEntryPitch, 7500);
    EXPECT_EQ(s.bgmEntryLoopMs, 7600);
    EXPECT_EQ(s.bgsFileName, "BGS/rain.ogg");
    EXPECT_EQ(s.bgsEntryVolume, 78);
    EXPECT_EQ(s.bgsEntryPitch, 7900);
    EXPECT_EQ(s.bgsEntryLoopMs, 8000);
    EXPECT_EQ(s.farViewFile, "Far/sky.png");
    EXPECT_EQ(s.fogFile, "Fog/mist.png");
    EXPECT_EQ(s.cursorShown, 0);
    EXPECT_EQ(s.partyDisplay, 0xA7);
    ASSERT_GE(s.extraTexts.size(), 3u);
    EXPECT_EQ(s.extraTexts[0], "extra one");
    EXPECT_EQ(s.extraTexts[1], "extra two");
    EXPECT_EQ(s.extraTexts[2], "extra three");
    EXPECT_EQ(s.characterDrawOffset, 8800);
    EXPECT_EQ(s.textInputAntialias, 8900);
    EXPECT_EQ(s.moveRouteOption, 9000);
    EXPECT_EQ(s.rubyFontSize, 9100);
    EXPECT_EQ(s.tileRendering, 9200);
    EXPECT_EQ(s.systemValue123, 9300);
    EXPECT_EQ(s.fontThickness, 9400);
    EXPECT_EQ(s.systemValue122, 9500);
    EXPECT_EQ(s.mapTilesNotSaved, 9600);
    EXPECT_EQ(s.diagonalMoveFix, (std::array<int, 2>{9700, 9800}));
    EXPECT_EQ(s.playerCentreFix, (std::array<int, 2>{9900, 10000}));
    EXPECT_EQ(s.povHatDirection, 0xA8);
    EXPECT_EQ(s.leftStickDirection, 0xA9);
    EXPECT_EQ(s.extendedZoomDrawing, 10300);
    EXPECT_EQ(s.effectsActive, 10400);
    EXPECT_EQ(s.layerA.mode, 10500);
    EXPECT_EQ(s.layerB.mode, 10600);
    for (const auto& [layer, first] : {std::pair{&s.layerA, 10700}, std::pair{&s.layerB, 10706}}) {
        EXPECT_EQ(layer->target, (std::array<int, 3>{first + 1, first + 2, first + 3}));
        EXPECT_EQ(layer->blurTarget, first + 4);
        EXPECT_EQ(layer->framesLeft, first + 5);
        EXPECT_EQ(layer->blurFramesLeft, first + 6);
    }
    for (const auto& [layer, first] : {std::pair{&s.layerA, 10800}, std::pair{&s.layerB, 10806}}) {
        EXPECT_EQ(layer->start, (std::array<int, 3>{first + 1, first + 2, first + 3}));
        EXPECT_EQ(layer->blurStart, first + 4);
        EXPECT_EQ(layer->duration, first + 5);
        EXPECT_EQ(layer->blurDuration, first + 6);
    }
    EXPECT_EQ(s.effectValue, 10900);
    EXPECT_EQ(s.choiceMarginX, 11000);
    EXPECT_EQ(s.choiceMarginY, 11100);
    EXPECT_EQ(s.uiLanguageOverride, 7);
    EXPECT_EQ(s.windowTitleOverride, "Window Title");
    ASSERT_GE(s.fontFaceNames.size(), 2u);
    EXPECT_EQ(s.fontFaceNames[0], "Face One");
    EXPECT_EQ(s.fontFaceNames[1], "Face Two");
}

void ExpectVariables(const VariableStore& v) {
    ASSERT_EQ(v.selfVariables.size(), 2u);
    ASSERT_EQ(v.selfVariables[0].EventCount(), 1u);
    EXPECT_EQ(std::vector<int32_t>(v.selfVariables[0].Values(0).begin(), v.selfVariables[0].Values(0).end()),
              (std::vector<int32_t>{31, 32}));
    ASSERT_EQ(v.selfVariables[1].EventCount(), 2u);
    EXPECT_TRUE(v.selfVariables[1].Values(0).empty());
    EXPECT_EQ(v.selfVariables[1].Get(1, 0), 33);
    EXPECT_EQ(v.selfVariables[1].Values(1).size(), 1u);
    ASSERT_EQ(v.variableSets.size(), 10u);
    ASSERT_GE(v.variableSets[0].size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(v.variableSets[0].begin(), v.variableSets[0].begin() + 3),
              (std::vector<int32_t>{5, 6, 7}));
    ASSERT_GE(v.variableSets[1].size(), 1u);
    EXPECT_EQ(v.variableSets[1][0], 8);
    ASSERT_GE(v.stringVariables.size(), 2u);
    EXPECT_EQ(v.stringVariables[0], "first");
    EXPECT_EQ(v.stringVariables[1], "second");
    EXPECT_EQ(v.commonSelfValues, (std::vector<std::vector<int32_t>>{{41, 42, 43}, {44, 45}}));
    EXPECT_EQ(v.commonSelfStrings, (std::vector<std::vector<std::string>>{{"self a", "self b"}, {"self c"}}));
}

void ExpectVariableDatabase(const Database& db) {
    ASSERT_EQ(db.types.size(), 1u);
    const DbType& type = db.types[0];
    EXPECT_EQ(type.dataNameMode, 2);
    EXPECT_EQ(type.fieldKinds, (std::vector<int32_t>{1000, 2000, 1001}));
    ASSERT_EQ(type.rows.size(), 4u);
    const char* texts[] = {"row zero", "row one", "row two", "row three"};
    for (int32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(IntsOf(type.rows[r]), (std::vector<int32_t>{4301 + 10 * r, 4302 + 10 * r})) << r;
        EXPECT_EQ(StringsOf(type.rows[r]), std::vector<std::string>{texts[r]}) << r;
    }
}

TEST_F(SaveManagerTest, HandLaidSaveLoadsEveryFieldIntoTheGame) {
    const int language = g_UiLanguage;
    g_CommonEvents = CommonEventList();  // fewer than the saved self-variable rows
    Bytes b;
    LayFileStart(b);
    LayMap(b);
    LaySystemState(b);
    LayVariables(b);
    LayParty(b);
    b.I16(0);  // no pictures
    LayVariableDatabase(b);
    LayReplay(b);
    b.U8(0x19);
    WriteFileBytes("Save/SaveData01.sav", b.out);

    ASSERT_TRUE(g_SaveManager.LoadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_EQ(g_Map.mapId, -1);
    EXPECT_EQ(g_Map.scrollX, 7);
    EXPECT_EQ(g_Map.scrollY, -8);
    ExpectSystemState(g_SystemState);
    EXPECT_EQ(g_UiLanguage, 1);  // the override asks for English
    EXPECT_EQ(NextRandom(1), 424242);
    ExpectVariables(g_Variables);
    EXPECT_EQ(g_Player.x, 14);
    EXPECT_EQ(g_Player.direction, 4);
    EXPECT_EQ(g_Player.charaChipFile, "CharaChip/Hero.png");
    EXPECT_EQ(g_Player.followers[4].x, 19);
    EXPECT_EQ(g_Player.followers[4].direction, 6);
    EXPECT_EQ(g_Player.alliesStepTogether, 1);
    EXPECT_EQ(g_Player.stepHistory, (std::vector<int32_t>{8, 2}));
    EXPECT_EQ(g_Player.pixelHistoryX, std::vector<int32_t>{3});
    EXPECT_EQ(g_Player.pixelHistoryY, std::vector<int32_t>{-4});
    EXPECT_EQ(g_Player.extraBytes.at(0), 45) << "the shadow follows the loaded system value";
    ExpectVariableDatabase(g_VariantDb);
    EXPECT_EQ(g_ReplayRecorder.codes, (std::vector<uint8_t>{5, 250, 240}));
    EXPECT_EQ(g_ReplayRecorder.values, (std::vector<int32_t>{0x12, 777777, 0x81}));

    g_UiLanguage = language;
    g_ReplayRecorder = ReplayRecorder();
    g_CommonEvents = CommonEventList();
    g_Player = Game_Player();
    g_GameState.g_RestartPending = 0;
}

TEST_F(SaveManagerTest, ThePartyComesBackWithAWholeSave) {
    SaveRecord record;
    record.variables = g_Variables;
    record.variables.systemState = &record.systemState;
    record.variantDb = g_VariantDb;
    record.systemState.playerShadow = 0x107;
    record.player.x = 12;
    record.player.y = 6;
    record.player.followers[2].x = 30;
    record.player.stepHistory = {4, 4, 2};
    record.player.pixelHistoryX = {1};
    record.player.pixelHistoryY = {2};
    record.player.extraBytes[0] = 0;
    SaveFileContents contents;
    contents.title = kTitle;
    contents.parts = dunro_test::SavePartsOf(record);
    WriteFileBytes("Save/SaveData02.sav", BuildSaveFile(contents));
    g_Player = Game_Player();

    ASSERT_TRUE(g_SaveManager.LoadSaveFile(2, true, false, "Save/SaveData"));
    EXPECT_EQ(g_Player.x, 12);
    EXPECT_EQ(g_Player.y, 6);
    EXPECT_EQ(g_Player.realX, 12 * g_TileSize * 2) << "standing on its cell";
    EXPECT_EQ(g_Player.followers[2].x, 30);
    EXPECT_EQ(g_Player.followers[2].id, -5);
    EXPECT_EQ(g_Player.stepHistory, (std::vector<int32_t>{4, 4, 2}));
    EXPECT_EQ(g_Player.pixelHistoryY, std::vector<int32_t>{2});
    EXPECT_EQ(g_Player.extraBytes[0], 7) << "the low byte of the loaded shadow value";
    g_Player = Game_Player();
    g_GameState.g_RestartPending = 0;
}

TEST_F(SaveManagerTest, OnlyATestPlayLoadReadsTheCommonEventsAgain) {
    WriteFileBytes("Save/SaveData01.sav", BuildSaveFile(Contents(1)));
    const std::vector<uint8_t> body =
        dunro_test::CommonEventDatBody({dunro_test::NamedCommonEvent("first"), dunro_test::NamedCommonEvent("second")});
    WriteFileBytes("Data/BasicData/CommonEvent.dat", dunro_test::BuildDataFile(kCommonEventLayout, {}, body));
    const CommonEventList kept = g_CommonEvents;
    const size_t saved = g_Variables.commonSelfValues.size();
    for (int testPlay : {0, 1}) {
        g_TestPlay = testPlay;
        g_CommonEvents.Resize(1);
        ASSERT_TRUE(g_SaveManager.LoadSaveFile(1, true, false, "Save/SaveData"));
        EXPECT_EQ(g_CommonEvents.size(), testPlay != 0 ? 2 : 1);
        // The saved rows of common self variables, then blank rows for the common events held now.
        const size_t rows = std::max<size_t>(saved, static_cast<size_t>(g_CommonEvents.size()));
        ASSERT_EQ(g_Variables.commonSelfValues.size(), rows) << testPlay;
        ASSERT_EQ(g_Variables.commonSelfStrings.size(), rows) << testPlay;
        for (size_t j = saved; j < rows; ++j) {
            EXPECT_EQ(g_Variables.commonSelfValues[j], std::vector<int32_t>(100, 0)) << j;
            EXPECT_EQ(g_Variables.commonSelfStrings[j], std::vector<std::string>(5)) << j;
        }
        g_GameState.g_RestartPending = 0;
    }
    g_TestPlay = 0;
    g_CommonEvents = kept;
}

}  // namespace
