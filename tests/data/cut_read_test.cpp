// The readers of start-up, the reset and a map change take a read that a stop cut short for what it
// is: they say kStopped and show nothing, where a file that is not there is reported.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "data/archive/file_layer.h"
#include "data/database/database.h"
#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "data/files/map_data.h"
#include "os/child_run.h"
#include "os/stop_signals.h"
#include "services/startup_state.h"
#include "support/data_file_writer.h"

namespace {

namespace fs = std::filesystem;

struct Reader {
    const char* name;
    const char* file;  // below the data folder
    std::function<DataFileLoad()> read;
    // Game.dat's reader says only false; the stop it took says the rest.
    DataFileLoad whenCut = DataFileLoad::kStopped;
};

TEST(CutRead, ReadersSayStoppedAndShowNothing) {
    ResetFileLayerForTest();
    g_DataFolderName = "Data/";
    FixDataFolderPath();
    const Reader readers[] = {
        {"common events", "BasicData/CommonEvent.dat", [] { return LoadCommonEventFile(); }},
        {"database", "BasicData/DataBase.dat", [] { return Database().Load("BasicData/DataBase"); }},
        {"map", "MapData/Big.mps", [] { return MapData().Load("MapData/Big.mps"); }},
        {"Game.dat", "BasicData/Game.dat",
         [] {
             return LoadBasicData(g_DataFolderPath + "BasicData/Game.dat", true) ? DataFileLoad::kLoaded
                                                                                 : DataFileLoad::kFailed;
         },
         DataFileLoad::kFailed},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        fs::remove_all("Data");
        // A missing file is reported (the database's ends the program).
        const dunro_test::ChildRun missing = dunro_test::RunInChild(dunro_test::AsItIs, [&] {
            return reader.read() != DataFileLoad::kLoaded;
        });
        EXPECT_NE(missing.said, "") << "the missing file is reported";

        // More than one piece of a read, so that the stop cuts it.
        dunro_test::WriteBytesFile(std::string("Data/") + reader.file, std::vector<uint8_t>(size_t{3} << 20, 0x78));
        const dunro_test::ChildRun cut = dunro_test::RunInChild(dunro_test::AsItIs, [&] {
            InstallStopSignalHandlers();
            raise(SIGTERM);
            return reader.read() == reader.whenCut && StopCutARead();
        });
        EXPECT_EQ(cut.exit, 0) << cut.said;
        EXPECT_EQ(cut.said, "");
    }
    fs::remove_all("Data");
}

}  // namespace
