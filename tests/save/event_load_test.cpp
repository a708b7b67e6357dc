// A map event's parallel page that loads a save: the rest of the frame's map update is left out,
// and the event whose page ran the load survives its own update.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "input/input_replay.h"
#include "interpreter/game_interpreter.h"
#include "save/save_manager.h"
#include "services/startup_state.h"
#include "support/event_fixture.h"
#include "support/save_game_folder.h"

namespace {

namespace fs = std::filesystem;
using dunro_test::Cmd;
using dunro_test::MakePage;

constexpr int32_t kAdd = 1 << 8;  // variable operation "+="

class EventLoadTest : public dunro_test::EventFixture {
protected:
    void SetUp() override {
        EventFixture::SetUp();
        dunro_test::ResetSaveGameFolder();
        g_BasicData.strings[kBasicTitle] = "Event Load";
        g_SaveManager = SaveManager();
        g_ReplayActive = 0;
        dunro_test::LoadSaveGameDatabases();
        g_Variables.variableSets[0].resize(100);
    }
    void TearDown() override {
        g_LoadedThisFrame = 0;
        g_ReplayActive = 0;
        g_ReplayFinished = 0;
        g_GameState.g_RestartPending = 0;
        g_SaveManager = SaveManager();
        EventFixture::TearDown();
    }
};

TEST_F(EventLoadTest, ParallelPageLoadingASaveEndsTheMapUpdate) {
    Game_Interpreter saver;
    CommandList save = {Cmd(220, {0, 4}), Cmd(-1)};
    saver.Start(&save, -1, -1);
    saver.Update();
    ASSERT_TRUE(fs::exists("Save/SaveData04.sav"));

    // Event 1 loads (the restart form, which parallel pages may run); event 2 counts its frames.
    Game_Event& loader = AddMapEvent(1, 2, 2, {MakePage(2, {Cmd(220, {2, 4})})});
    AddMapEvent(2, 5, 2, {MakePage(2, {Cmd(121, {dunro_test::kVariable0 + 9, 1, 0, kAdd})})});
    const int32_t frame = g_Map.frameCounter;
    g_GameState.commandsPerFrame = 0;
    g_Map.Update();

    EXPECT_EQ(g_LoadedThisFrame, 1);
    EXPECT_EQ(Variable(9), 0) << "the later event was not updated";
    EXPECT_EQ(g_Map.frameCounter, frame);
    // The loader is still a whole object (the sanitizer build checks this read).
    EXPECT_EQ(loader.id, 1);
}

}  // namespace
