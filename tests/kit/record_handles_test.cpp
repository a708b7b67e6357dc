// The state records own the kit images they draw with: replacing a record releases them, a copy
// (a save's snapshot) holds none, and a reset leaves only the images the fresh records made.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "app/main_loop.h"
#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/database/database_loading.h"
#include "kit/handle_table.h"
#include "save/save_manager.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "state/system_state.h"
#include "support/demo_game.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"

namespace dunro_test {
namespace {

int LiveHandles() {
    int total = 0;
    for (int kind = 1; kind < kit::kMaxHandleKinds; ++kind) total += kit::HandleCount(kind);
    return total;
}

// Screen buffers, an effect screen and both screenshots (each a soft image and an image).
void MakeRecordImages(GameState& state, SystemState& system) {
    state.CreateScreenBuffers();
    system.SetScreenEffect(1, 0, 0, 0, 0);
    ASSERT_EQ(system.CaptureScreen(1), 1);
    ASSERT_EQ(system.CaptureScreen(2), 1);
}
constexpr int kRecordHandles = 2 + 1 + 4;

class NoScene : public SceneHooks {
public:
    void OnReset() override {}
    void RunCurrentState() override {}
};

class RecordHandlesTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
    }
    void TearDown() override {
        g_GameState = GameState();
        g_SystemState = SystemState();
        g_SaveManager = SaveManager();
        KitTest::TearDown();
    }
    KitScreen screen_;
};

TEST_F(RecordHandlesTest, ReplacingARecordReleasesItsImagesAndACopyHoldsNone) {
    const int before = LiveHandles();
    GameState state;
    SystemState system;
    MakeRecordImages(state, system);
    ASSERT_EQ(LiveHandles(), before + kRecordHandles);

    const SystemState snapshot = system;
    for (int handle : std::array<int, 5>{snapshot.effectScreen, snapshot.screenshotSoft, snapshot.mapScreenshotSoft,
                                         snapshot.screenshotImage, snapshot.mapScreenshotImage}) {
        EXPECT_EQ(handle, -1);
    }
    SystemState older;
    older.EnsureEffectScreen();
    older = system;  // a slot's record overwritten by a new snapshot
    EXPECT_EQ(older.effectScreen, -1);
    EXPECT_EQ(LiveHandles(), before + kRecordHandles) << "the overwritten record released its own";

    state = GameState();
    system = SystemState();
    EXPECT_EQ(LiveHandles(), before);
}

TEST_F(RecordHandlesTest, AResetLeavesOnlyTheScreenBuffersOfTheFreshGameState) {
    ResetFileLayerForTest();
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    std::filesystem::remove_all("Data");
    ASSERT_TRUE(WriteDemoGame("."));
    LoadAllDatabases(false);
    NoScene scene;
    ResetFlags flags;
    ASSERT_EQ(RunResetSequence(scene, flags), ResetEnd::kDone);
    const int afterFirstReset = LiveHandles();

    // The game ran: the live records made their images and a save took a snapshot.
    MakeRecordImages(g_GameState, g_SystemState);
    g_SaveManager.cache["Save/SaveData01.sav"].systemState = g_SystemState;
    ASSERT_EQ(RunResetSequence(scene, flags), ResetEnd::kDone);

    EXPECT_EQ(LiveHandles(), afterFirstReset);
    EXPECT_EQ(DxGetImageHandleCount(), 2);
    EXPECT_EQ(kit::HandleCount(kit::kKindSoftImage), 0);
    int w = 0, h = 0;
    for (int image : std::array<int, 2>{g_GameState.screenCapture, g_GameState.frozenMapImage}) {
        EXPECT_EQ(DxGetImageSize(image, &w, &h), 0);
        EXPECT_EQ(w, kKitScreenW);
    }
    std::filesystem::remove_all("Data");
    ResetFileLayerForTest();
}

}  // namespace
}  // namespace dunro_test
