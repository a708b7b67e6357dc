// A zip of small entries (the argument gives how many) downloaded from a local server and unpacked
// into the game folder, polled the way the frame loop polls. The time is the whole request's, as real
// time; the counters are the longest single PollDownload call and the longest path look-up the frame
// thread makes meanwhile (both the frame thread's stalls). The cost per entry should not grow with
// the entry count.
#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "interpreter/net_download.h"
#include "os/game_folder.h"
#include "os/game_path.h"
#include "services/game_ini.h"
#include "support/http_test_server.h"
#include "support/scratch.h"
#include "text/text_convert.h"

namespace {

void WriteZip(const std::filesystem::path& path, int entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (int i = 0; i < entries; ++i) {
        const std::string name = "e/" + std::to_string(i) + ".txt";
        const std::string bytes(1024, static_cast<char>('a' + i % 26));
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
        zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

void BM_ZipDownloadPlacement(benchmark::State& state) {
    std::string root = (std::filesystem::temp_directory_path() / "dunro-bench-download-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    dunro_test::SetScratchRoot(root);
    const std::filesystem::path served = std::filesystem::path(root) / "served";
    std::filesystem::create_directories(served);
    WriteZip(served / "many.zip", static_cast<int>(state.range(0)));
    dunro_test::HttpTestServer server(served);
    if (!server.ok()) {
        state.SkipWithError("no local server");
        return;
    }
    SetGameFolderForTest(root + "/game/");
    std::filesystem::create_directories(root + "/game");
    if (FILE* keep = std::fopen((root + "/game/keep.txt").c_str(), "w")) std::fclose(keep);
    g_ProxyHost = "NO";
    g_TextCodePage = 1;

    using Clock = std::chrono::steady_clock;
    double longestPollMs = 0;
    double longestLookupMs = 0;
    for (auto _ : state) {
        int32_t wait = 0;
        StartDownload(server.Url("/files/many.zip"), "z/", false, -2, &wait, false, "", true);
        while (wait != 0) {
            const auto before = Clock::now();
            PollDownload();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
            longestPollMs = std::max(longestPollMs, ms);
            const auto lookup = Clock::now();
            if (!GamePathExists("KEEP.TXT")) state.SkipWithError("the look-up failed");
            longestLookupMs =
                std::max(longestLookupMs, std::chrono::duration<double, std::milli>(Clock::now() - lookup).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the rest of a frame
        }
        if (PublishedDownloadValue(48) != 1) state.SkipWithError("the download failed");
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(root + "/game/z", ec);
        state.ResumeTiming();
    }
    state.counters["longest_poll_ms"] = longestPollMs;
    state.counters["longest_lookup_ms"] = longestLookupMs;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_ZipDownloadPlacement)->Arg(2000)->Arg(4000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
