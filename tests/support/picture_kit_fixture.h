// Kit tests of pictures: a scratch data folder that the file layer reads, and an empty picture
// table before and after each test.
#pragma once
#include <filesystem>
#include <string>
#include <utility>

#include "data/archive/file_layer.h"
#include "presentation/picture_table.h"
#include "services/startup_state.h"
#include "support/kit_fixture.h"
#include "support/scratch.h"

namespace dunro_test {

class PictureKitTest : public KitTest {
protected:
    explicit PictureKitTest(std::string folderStem) : folderStem_(std::move(folderStem)) {}

    void SetUp() override {
        KitTest::SetUp();
        data_ = MakeScratchDir(folderStem_);
        savedName_ = g_DataFolderName;
        savedPath_ = g_DataFolderPath;
        g_DataFolderName = data_.filename().string() + "/";
        g_DataFolderPath = g_DataFolderName;
        ResetFileLayerForTest();
        g_PictureTable.Clear(true);
    }
    void TearDown() override {
        g_PictureTable.Clear(true);
        g_DataFolderName = savedName_;
        g_DataFolderPath = savedPath_;
        ResetFileLayerForTest();
        KitTest::TearDown();
    }

    std::filesystem::path data_;

private:
    std::string folderStem_;
    std::string savedName_;
    std::string savedPath_;
};

}  // namespace dunro_test
