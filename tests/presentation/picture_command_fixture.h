#pragma once
// A picture table and picture image cache for the picture commands without a kit: cached entries
// carry handle numbers that no kit image has, so shows "load" them without files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/files/basic_data.h"
#include "map/game_map.h"
#include "presentation/font_cache.h"
#include "presentation/picture_change.h"
#include "presentation/picture_image_cache.h"
#include "presentation/picture_table.h"
#include "services/debug_log_window.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/picture_records.h"

namespace dunro_test {

inline constexpr int kKeep = picture_change::kKeep;
inline constexpr int kKeepColour = picture_change::kKeepColour;
inline constexpr int kNeutralColour = 100 * 65536 + 100 * 256 + 100;

class PictureCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_PictureTable.Clear(true);
        g_FrameStep = 1;
        g_ScreenScale = 1;
        g_Map.scrollX = g_Map.scrollY = 0;
        g_TestPlay = 0;
        g_DebugText.clear();
        g_GameState.lastErrorText.clear();
        g_GameState.mainLoopState = 1;  // reports are made (headless: acknowledged at once)
        savedBasic_ = g_BasicData;
        g_BasicData.settingShorts[kBasicDataVersion] = 300;
        // 2 x 2 cells of 20 x 10.
        Cache("a.png", 2, 2, 20, 10, 9000);
        Cache("b.png", 1, 1, 40, 40, 9100);
    }
    void TearDown() override {
        g_PictureTable.Clear(true);
        g_FontCache.Flush();  // text pictures measure with real fonts
        g_GameState.mainLoopState = 0;
        g_TestPlay = 0;
        g_DebugText.clear();
        g_Map.scrollX = g_Map.scrollY = 0;
        g_BasicData = savedBasic_;
    }
    static void Cache(const std::string& name, int across, int down, int w, int h, int firstHandle) {
        std::vector<int> handles;
        for (int i = 0; i <= across * down; ++i) handles.push_back(firstHandle + i);
        g_PictureImageCache.entries.push_back(PictureImageEntry{name, across, down, across, down, w, h, 0, handles});
    }
    static Game_Picture& Add(int number) {
        Game_Picture p;
        p.number = number;
        g_PictureTable.pictures.push_back(p);
        return g_PictureTable.pictures.back();
    }
    // A plain show: no delay, not relative, neutral colour.
    static void Show(Game_Picture& p, const std::string& name, int x, int y, int duration, int anchor = 0,
                     int pattern = 1, int opacity = 255) {
        p.ShowFromFile(ShowRecord(2, 2, x, y, pattern, opacity, 0, duration, 100, 100, 0, anchor, kNeutralColour, 0, false), 0,
                       name);
    }
    static void MoveTo(Game_Picture& p, int x, int y, int duration, bool relative = false, int delay = 0) {
        p.Move(MoveRecord(x, y, kKeep, kKeep, 15, duration, kKeep, kKeep, kKeep, kKeepColour, delay, relative));
    }
    static int Count(const std::string& part) {
        int n = 0;
        for (size_t at = g_DebugText.find(part); at != std::string::npos; at = g_DebugText.find(part, at + 1)) ++n;
        return n;
    }
    // The last report's text (title, message, hint), then forgets it; empty when nothing was reported.
    static std::string TakeReport() {
        std::string text = g_GameState.lastErrorText;
        g_GameState.lastErrorText.clear();
        return text;
    }

    BasicData savedBasic_;
};

}  // namespace dunro_test
