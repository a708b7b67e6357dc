// A zip downloaded from a local server and unpacked into the game folder, polled the way the frame
// loop polls: many small entries (the argument gives how many), one file at the bottom of a deep
// chain of folders, or a file at every level of one. The time is the whole request's, as real time; the counters are the longest
// single PollDownload call and the longest path look-up the frame thread makes meanwhile (both the
// frame thread's stalls). The cost per entry should not grow with the entry count.
#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "brief.h"
#include "interpreter/net_download.h"
#include "os/game_folder.h"
#include "os/game_path.h"
#include "services/game_ini.h"
#include "support/http_test_server.h"
#include "support/scratch.h"
#include "text/text_convert.h"

namespace {

// `entries` small files side by side in one folder.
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

// One small file at the bottom of a chain of `depth` folders: a few hundred bytes of archive.
void WriteDeepZip(const std::filesystem::path& path, int depth) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    std::string name;
    for (int i = 0; i < depth; ++i) name += "d/";
    name += "f.txt";
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
    zipWriteInFileInZip(zip, "bottom", 6);
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
}

// A chain of `depth` folders with a small file at every level, the top one included.
void WriteDeepEveryLevelZip(const std::filesystem::path& path, int depth) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    std::string folder;
    for (int i = 0; i <= depth; ++i) {
        const std::string name = folder + "f" + std::to_string(i) + ".txt";
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
        zipWriteInFileInZip(zip, "level", 5);
        zipCloseFileInZip(zip);
        folder += "d/";
    }
    zipClose(zip, nullptr);
}

// A scratch game folder, and a local server that serves "many.zip" as `write` makes it.
class DownloadBench {
public:
    DownloadBench(benchmark::State& state, const std::function<void(const std::filesystem::path&)>& write) {
        root_ = (std::filesystem::temp_directory_path() / "dunro-bench-download-XXXXXX").string();
        if (mkdtemp(root_.data()) == nullptr) {
            root_.clear();
            state.SkipWithError("no scratch folder");
            return;
        }
        dunro_test::SetScratchRoot(root_);
        const std::filesystem::path served = std::filesystem::path(root_) / "served";
        std::filesystem::create_directories(served);
        write(served / "many.zip");
        server_ = std::make_unique<dunro_test::HttpTestServer>(served);
        if (!server_->ok()) {
            state.SkipWithError("no local server");
            return;
        }
        SetGameFolderForTest(root_ + "/game/");
        std::filesystem::create_directories(root_ + "/game");
        if (FILE* keep = std::fopen((root_ + "/game/keep.txt").c_str(), "w")) std::fclose(keep);
        g_ProxyHost = "NO";
        g_TextCodePage = 1;
        ok_ = true;
    }
    ~DownloadBench() {
        server_.reset();
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    bool ok() const { return ok_; }

    // One download of the archive into "z/", polled as the frame loop polls it. False (the row's
    // error said) when a look-up or the download failed: the row ends there.
    bool Run(benchmark::State& state) {
        using Clock = std::chrono::steady_clock;
        int32_t wait = 0;
        bool found = true;
        StartDownload(server_->Url("/files/many.zip"), "z/", false, -2, &wait, false, "", true);
        while (wait != 0) {
            const auto before = Clock::now();
            PollDownload();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
            longestPollMs_ = std::max(longestPollMs_, ms);
            const auto lookup = Clock::now();
            found = found && GamePathExists("KEEP.TXT");
            longestLookupMs_ =
                std::max(longestLookupMs_, std::chrono::duration<double, std::milli>(Clock::now() - lookup).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the rest of a frame
        }
        if (!found || PublishedDownloadValue(48) != 1) {
            state.SkipWithError(found ? "the download failed" : "the look-up failed");
            return false;
        }
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(root_ + "/game/z", ec);
        state.ResumeTiming();
        return true;
    }
    void Report(benchmark::State& state) const {
        state.counters["longest_poll_ms"] = longestPollMs_;
        state.counters["longest_lookup_ms"] = longestLookupMs_;
    }

private:
    std::string root_;
    std::unique_ptr<dunro_test::HttpTestServer> server_;
    bool ok_ = false;
    double longestPollMs_ = 0;
    double longestLookupMs_ = 0;
};

void BM_ZipDownloadPlacement(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    DownloadBench bench(state, [entries](const std::filesystem::path& zip) { WriteZip(zip, entries); });
    if (!bench.ok()) return;
    for (auto _ : state) {
        if (!bench.Run(state)) break;
    }
    bench.Report(state);
}
BENCHMARK(BM_ZipDownloadPlacement)
    ->Arg(bench_brief::Sized(2000, 200))
    ->Arg(bench_brief::Sized(4000, 400))
    ->Iterations(bench_brief::Sized(3, 1))
   ->UseRealTime()->Unit(benchmark::kMillisecond);

// The argument is the depth of the chain. Each folder along it is new to the game, so every path
// look-up of the unpack reads folders nobody has read yet: the cost should grow with the depth, not
// with its cube.
void BM_DeepZipDownloadPlacement(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    DownloadBench bench(state, [depth](const std::filesystem::path& zip) { WriteDeepZip(zip, depth); });
    if (!bench.ok()) return;
    for (auto _ : state) {
        if (!bench.Run(state)) break;
    }
    bench.Report(state);
}
BENCHMARK(BM_DeepZipDownloadPlacement)
    ->Arg(bench_brief::Sized(1000, 100))
    ->Arg(bench_brief::Sized(2000, 200))
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same chain with a file at every level: each file's look-ups walk its own depth, so the whole
// unpack should cost about the square of the depth, not its cube.
void BM_DeepEveryLevelZipDownloadPlacement(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    DownloadBench bench(state, [depth](const std::filesystem::path& zip) { WriteDeepEveryLevelZip(zip, depth); });
    if (!bench.ok()) return;
    for (auto _ : state) {
        if (!bench.Run(state)) break;
    }
    bench.Report(state);
}
BENCHMARK(BM_DeepEveryLevelZipDownloadPlacement)
    ->Arg(bench_brief::Sized(2000, 200))
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
