/*
 * Drives UpdatePictures over the global picture table and cache. One update removes erased
 * pictures that hold no queued command, services every other picture once, and lets go of cached
 * images that no remaining picture shows. The file also checks how PictureLayerOf maps numbers to
 * layers, how GetPictureSourceText finds a number, and how FormatPictureWatchLine builds debug
 * lines. The fixture clears the table together with the image cache around each test, so cache
 * state cannot carry over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/game_interpreter.h"
#include "localisation/localize.h"
#include "presentation/picture_image_cache.h"
#include "presentation/picture_table.h"
#include "services/debug_log_window.h"
#include "services/execution_position.h"
#include "services/startup_state.h"
#include "support/picture_records.h"

namespace {

class PictureUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_PictureTable.Clear(true);
        g_FrameStep = 1;
    }
    void TearDown() override {
        g_PictureTable.Clear(true);
        g_PictureWatchList.clear();
        g_DebugWindowOpen = 0;
    }
    // Add pushes onto the global table and returns a reference to its last element. A later push
    // can reallocate and leave that reference dangling, so each reference is used before the next
    // Add.
    static Game_Picture& Add(int number, const std::string& file) {
        Game_Picture p;
        p.number = number;
        p.imageFile = file;
        p.blank = false;
        g_PictureTable.pictures.push_back(p);
        return g_PictureTable.pictures.back();
    }
    // A cache entry as loading makes it; the handles are numbers no kit image carries.
    static void Cache(const std::string& name, int across, int down) {
        g_PictureImageCache.entries.push_back(PictureImageEntry{
            name, across, down, across, down, 1, 1, 0, std::vector<int>(static_cast<size_t>(1 + across * down), -1)});
    }
    static std::vector<std::string> CachedNames() { return g_PictureImageCache.Names(); }
};

// Pictures 0 and 11 each drop from 5 to 4 frames left in the single update. The run 1 to 10 and
// picture 12 are all removed in the same update. Picture 13 is erased but still queued, so it
// stays, leaving 3 pictures.
TEST_F(PictureUpdateTest, ErasedRunsLeaveInOneFrameAndTheRestIsServicedOnce) {
    Add(0, "a.png").framesLeft = 5;
    for (int n = 1; n <= 10; ++n) Add(n, "a.png").erased = true;
    Add(11, "a.png").framesLeft = 5;
    Add(12, "a.png").erased = true;
    Game_Picture& waiting = Add(13, "a.png");
    waiting.erased = true;
    waiting.delayedCommands = dunro_test::WaitingCommands({3});  // still holds a queued command: stays
    UpdatePictures();
    ASSERT_EQ(g_PictureTable.Count(), 3);
    EXPECT_EQ(g_PictureTable.At(0).framesLeft, 4);
    EXPECT_EQ(g_PictureTable.At(1).number, 11);
    EXPECT_EQ(g_PictureTable.At(1).framesLeft, 4);
    EXPECT_EQ(g_PictureTable.At(2).number, 13);
}

// With one frame left, the erase ends during this update and the picture is removed in that same
// update, not the next.
TEST_F(PictureUpdateTest, AnEraseThatEndsThisFrameRemovesThePictureThisFrame) {
    Game_Picture& p = Add(4, "a.png");
    p.erasing = true;
    p.framesLeft = 1;
    UpdatePictures();
    EXPECT_EQ(g_PictureTable.Count(), 0);
}

TEST_F(PictureUpdateTest, NumbersFallInTheirLayers) {
    struct Case { int number, layer; };
    // Numbers up to -100000 fall in layer -2, -99999 to -1 in layer -1, 0 to 99999 in layer 0, and
    // 100000 upward in layer 1. The int32 extremes land in the outer layers.
    for (Case c : {Case{-100000, -2}, Case{-99999, -1}, Case{-1, -1}, Case{0, 0}, Case{99999, 0}, Case{100000, 1},
                   Case{INT32_MIN, -2}, Case{INT32_MAX, 1}}) {
        EXPECT_EQ(PictureLayerOf(c.number), c.layer) << c.number;
    }
}

TEST_F(PictureUpdateTest, ImagesGoOnlyOnceNoOtherPictureShowsThem) {
    Cache("A.png", 1, 1);
    Cache("A.png", 2, 2);
    Cache("B.png", 1, 1);
    Add(1, "B.png");  // changed from A to B
    Add(2, "A.png");
    RegisterPictureImageName(0, 1, "A.png");
    RegisterPictureImageName(-1, 1, "B.png");
    // Picture 2 still shows A, so both A entries (one and four divisions) are kept along with B.
    UpdatePictures();
    EXPECT_EQ(CachedNames(), (std::vector<std::string>{"A.png", "A.png", "B.png"}));

    // Picture 2 is erased: its own name does not keep A, and both division variants go.
    g_PictureTable.At(1).ReleaseNow();
    EXPECT_EQ(g_PictureTable.At(1).imageFile, "A.png");
    UpdatePictures();
    EXPECT_EQ(CachedNames(), (std::vector<std::string>{"B.png"}));
    EXPECT_TRUE(g_PictureImageCache.releaseCandidates.empty());

    // A name given up and taken again in the same frame stays.
    RegisterPictureImageName(1, 0, "B.png");
    RegisterPictureImageName(-1, 0, "B.png");
    g_PictureTable.pictures.clear();
    UpdatePictures();
    EXPECT_EQ(CachedNames(), (std::vector<std::string>{"B.png"}));
    // The reuse compares names exactly.
    EXPECT_EQ(g_PictureImageCache.Find("b.png", 1, 1), -1);
    EXPECT_EQ(g_PictureImageCache.Find("B.png", 1, 1), 0);
}

// A text picture answers with its source text, and an erased picture still answers with its file
// name. Number 4 lies between existing numbers and 6 lies past the end; both give the not-found
// marker.
TEST_F(PictureUpdateTest, SourceTextOfANumber) {
    Game_Picture& text = Add(3, "");
    text.isText = true;
    text.text.sourceText = "\\v[1] apples";
    Game_Picture& gone = Add(5, "gone.png");
    gone.erased = true;
    EXPECT_EQ(GetPictureSourceText(3), "\\v[1] apples");
    EXPECT_EQ(GetPictureSourceText(5), "gone.png");
    EXPECT_EQ(GetPictureSourceText(4), "<<NotFound>>");
    EXPECT_EQ(GetPictureSourceText(6), "<<NotFound>>");
}

// A line is produced only for a number in g_PictureWatchList while the debug window is open. The
// second argument selects the label, and g_UiLanguage selects the wording. An event id of -1
// leaves out the map-event part. Globals are restored at the end because other tests read them.
TEST_F(PictureUpdateTest, WatchLinesOnlyForWatchedNumbersWithTheWindowOpen) {
    Game_Picture p;
    p.number = 5;
    g_CurrentEventId = -1;
    g_CurrentCommonEventId = 3;
    g_CurrentLine = 12;
    g_DebugWindowOpen = 1;
    const int language = g_UiLanguage;
    g_UiLanguage = 0;
    EXPECT_EQ(FormatPictureWatchLine(p, 1), "");
    g_PictureWatchList[5] = 1;
    EXPECT_EQ(FormatPictureWatchLine(p, 1), "# PictureWatch=> 5 <Move/D>\r\n     -->[ｺﾓﾝ3/12行]");
    g_CurrentEventId = 7;
    EXPECT_EQ(FormatPictureWatchLine(p, 0), "# PictureWatch=> 5 <New/D>\r\n     -->[MapEv7/ｺﾓﾝ3/12行]");
    g_DebugWindowOpen = 0;
    EXPECT_EQ(FormatPictureWatchLine(p, 2), "");
    g_UiLanguage = 1;
    g_DebugWindowOpen = 1;
    EXPECT_EQ(FormatPictureWatchLine(p, 2), "# PictureWatch=> 5 <Delete/D>\r\n     -->[MapEv7/Common3/12line]");
    g_UiLanguage = language;
    g_CurrentEventId = g_CurrentCommonEventId = -1;
    g_CurrentLine = 0;
}

}  // namespace
