// A 2,000-entry zip downloaded from a local server and unpacked into the game folder, polled the way
// the frame loop polls. Reports the longest single PollDownload call (the frame thread's stall) and
// the whole request's time.
#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "interpreter/net_download.h"
#include "os/game_folder.h"
#include "services/game_ini.h"
#include "support/http_test_server.h"
#include "support/scratch.h"
#include "text/text_convert.h"

namespace {

constexpr int kEntries = 2000;

void WriteZip(const std::filesystem::path& path) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (int i = 0; i < kEntries; ++i) {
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
    WriteZip(served / "many.zip");
    dunro_test::HttpTestServer server(served);
    if (!server.ok()) {
        state.SkipWithError("no local server");
        return;
    }
    SetGameFolderForTest(root + "/game/");
    std::filesystem::create_directories(root + "/game");
    g_ProxyHost = "NO";
    g_TextCodePage = 1;

    using Clock = std::chrono::steady_clock;
    double longestPollMs = 0;
    double requestMs = 0;
    for (auto _ : state) {
        int32_t wait = 0;
        const auto start = Clock::now();
        StartDownload(server.Url("/files/many.zip"), "z/", false, -2, &wait, false, "", true);
        while (wait != 0) {
            const auto before = Clock::now();
            PollDownload();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
            longestPollMs = std::max(longestPollMs, ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the rest of a frame
        }
        requestMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (PublishedDownloadValue(48) != 1) state.SkipWithError("the download failed");
    }
    state.counters["longest_poll_ms"] = longestPollMs;
    state.counters["request_ms"] = requestMs / static_cast<double>(state.iterations());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_ZipDownloadPlacement)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
