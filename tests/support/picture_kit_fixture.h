// Kit tests of pictures: a scratch data folder that the file layer reads, and an empty picture
// table before and after each test.
#pragma once
#include <string>

#include "data/archive/file_layer.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "support/kit_fixture.h"
#include "support/kit_screen.h"

namespace dunro_test {

class PictureKitTest : public KitTest {
protected:
    explicit PictureKitTest(const std::string& folderStem) : folder_(folderStem, true) {}

    void SetUp() override {
        KitTest::SetUp();
        ResetFileLayerForTest();
        g_PictureTable.Clear(true);
    }
    void TearDown() override {
        g_PictureTable.Clear(true);
        ResetFileLayerForTest();
        KitTest::TearDown();
    }

    ScratchDataFolder folder_;
};

}  // namespace dunro_test
