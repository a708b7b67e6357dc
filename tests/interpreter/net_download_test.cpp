#include "interpreter/net_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <new>
#include <thread>

#include "interpreter/variables/variable_store.h"
#include "os/code_page.h"
#include "os/disk_space.h"
#include "os/game_path.h"
#include "os/clock.h"
#include "os/placement_kill.h"
#include "os/process_exit.h"
#include "os/journal_fixture.h"
#include "os/scoped_game_folder.h"
#include "os/unpack_steps.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/http_test_server.h"
#include "support/zip_writer.h"
#include "text/text_convert.h"
#include "support/scratch.h"

namespace {

using dunro_test::HttpTestServer;

// What a test allows a worker that should end, or a hold that should be let go, on a loaded machine:
// far more than they take, so that only one that never comes fails the test.
constexpr int kGenerousMs = 15000;

// Lets `release` go after kGenerousMs, should the call under test wait for it; true when it did.
class ReleaseGuard {
public:
    explicit ReleaseGuard(std::atomic<bool>& release)
        : thread_([this, &release] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
              while (!release && std::chrono::steady_clock::now() < end) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              releasedByGuard_ = !release.exchange(true);
          }) {}
    ~ReleaseGuard() { Join(); }
    bool Join() {
        if (thread_.joinable()) thread_.join();
        return releasedByGuard_;
    }

private:
    std::atomic<bool> releasedByGuard_{false};
    std::thread thread_;
};

class NetDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        served_ = new std::filesystem::path(dunro_test::MakeScratchDir("net_download_served"));
        server_ = new HttpTestServer(*served_);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete served_;
    }
    NetDownloadTest() : game_("net_download") {
        g_ProxyHost = "NO";
        g_TextCodePage = 1;
        g_GameState.mainLoopState = 1;  // the reporter is silent outside the main loop
        g_GameState.lastErrorText.clear();
    }
    ~NetDownloadTest() override {
        AbortDownload();
        g_GameState.mainLoopState = 0;
        g_ProxyHost.clear();
    }

    // Polls as the frame loop does until the waiter is released.
    static void PollUntilDone(const int32_t& wait) {
        for (int i = 0; i < 2000 && wait != 0; ++i) {
            PollDownload();
            if (wait != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(wait, 0);
    }
    bool Get(const std::string& url, const std::string& savePath, int32_t target = 0, bool stringOnly = false,
             bool convert = true) {
        wait_ = 0;
        const bool started = StartDownload(url, savePath, stringOnly, target, &wait_, false, "", convert);
        PollUntilDone(wait_);
        return started;
    }
    static int32_t Value(int32_t k) { return PublishedDownloadValue(k); }
    // Starts the served zip's download into "z/", where only z/f0/x.txt ("old") stands; no wait.
    bool StartUnpackIntoZ(const std::string& zip) {
        std::filesystem::remove_all(game_ / "z");
        WriteFixtureFile(game_ / "z/f0/x.txt", "old");
        wait_ = 0;
        return StartDownload(server_->Url("/files/" + zip), "z/", false, -2, &wait_, false, "", true);
    }

    static std::filesystem::path* served_;
    static HttpTestServer* server_;
    ScopedGameFolder game_;
    int32_t wait_ = 0;
};
std::filesystem::path* NetDownloadTest::served_ = nullptr;
HttpTestServer* NetDownloadTest::server_ = nullptr;

TEST_F(NetDownloadTest, SavesUnderTheUrlNameOrTheGivenPath) {
    ASSERT_TRUE(server_->ok());
    ASSERT_TRUE(Get(server_->Url("/d/f.txt?x=1"), "dl/"));
    EXPECT_EQ(ReadFixtureFile(game_ / "dl/f.txt"), "body of /d/f.txt");
    EXPECT_EQ(Value(48), 1);
    EXPECT_EQ(Value(51), 200);
    EXPECT_EQ(Value(43), 16);
    EXPECT_EQ(Value(44), 16);
    EXPECT_FALSE(std::filesystem::exists(game_ / "f.txt_tmp"));

    Get(server_->Url("/d/"), "dl\\\\");
    EXPECT_EQ(ReadFixtureFile(game_ / "dl/index.htm"), "index body");
    Get(server_->Url("/d/f.txt"), "dl/g.bin");
    EXPECT_EQ(ReadFixtureFile(game_ / "dl/g.bin"), "body of /d/f.txt");
}

TEST_F(NetDownloadTest, FailuresArePublishedNotReported) {
    Get(server_->Url("/nolen/n.txt"), "dl/");
    EXPECT_EQ(Value(48), 1);
    EXPECT_EQ(Value(44), -1);
    EXPECT_EQ(Value(47), 0);

    Get(server_->Url("/404"), "dl/");
    EXPECT_EQ(Value(48), -1);
    EXPECT_EQ(Value(51), 404);
    EXPECT_FALSE(std::filesystem::exists(game_ / "dl/404"));
    EXPECT_FALSE(std::filesystem::exists(game_ / "404_tmp"));

    Get("http://127.0.0.1:" + std::to_string(dunro_test::ClosedLocalPort()) + "/x.txt", "dl/");
    EXPECT_EQ(Value(48), -1);
    EXPECT_EQ(Value(51), -1);
    EXPECT_EQ(g_GameState.lastErrorText, "");
}

TEST_F(NetDownloadTest, TextTargetsConvertUnlessAskedNotTo) {
    const int32_t code = 3000000 + 4;
    Get(server_->Url("/hex?b=82A00041"), "", code, true, true);
    EXPECT_EQ(g_Variables.GetString(code), "\xe3\x81\x82");
    Get(server_->Url("/hex?b=E38182"), "", code, true, false);
    EXPECT_EQ(g_Variables.GetString(code), "\xe3\x81\x82");
    // A large reply without a length is kept whole.
    Get(server_->Url("/big"), "", code, true, false);
    EXPECT_EQ(Value(48), 1);
    EXPECT_EQ(g_Variables.GetString(code).size(), 5000000u);
}

TEST_F(NetDownloadTest, PostSendsTheGivenTypeOrAForm) {
    const int32_t code = 3000000 + 5;
    wait_ = 0;
    StartDownload(server_->Url("/p"), "", true, code, &wait_, true,
                  "<<CONTENT>>application/json<<CONTENT_END>>{\"a\":1}", false);
    PollUntilDone(wait_);
    EXPECT_EQ(g_Variables.GetString(code), "application/json\n{\"a\":1}");
    StartDownload(server_->Url("/p"), "", true, code, &wait_, true, "a=1&b=2", false);
    PollUntilDone(wait_);
    EXPECT_EQ(g_Variables.GetString(code), "application/x-www-form-urlencoded\na=1&b=2");
}

TEST_F(NetDownloadTest, OneRequestAtATimeAndAbortStopsIt) {
    int32_t first = 0;
    ASSERT_TRUE(StartDownload(server_->Url("/slow"), "dl/", false, 0, &first, false, "", true));
    EXPECT_EQ(first, 1);
    int32_t second = 0;
    EXPECT_FALSE(StartDownload(server_->Url("/d/f.txt"), "dl/", false, 0, &second, false, "", true));
    EXPECT_EQ(second, 0);
    PollDownload();
    EXPECT_EQ(first, 1);
    AbortDownload();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(Value(48), -1);
    EXPECT_FALSE(std::filesystem::exists(game_ / "slow_tmp"));
    EXPECT_FALSE(std::filesystem::exists(game_ / "dl/slow"));
}

TEST_F(NetDownloadTest, AForgottenWaiterIsNeverWritten) {
    auto waiter = std::make_unique<int32_t>(0);
    ASSERT_TRUE(StartDownload(server_->Url("/d/f.txt"), "dl/", false, 0, waiter.get(), false, "", true));
    ForgetDownloadWaiter(waiter.get());
    waiter.reset();  // ASan sees any later write
    int i = 0;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        PollDownload();
    } while (Value(48) == 0 && ++i < 2000);
    EXPECT_EQ(Value(48), 1);
}

TEST_F(NetDownloadTest, UnsafeTargetsRequestAndWriteNothing) {
    const std::string url = server_->Url("/d/f.txt");
    struct Case {
        std::string url;
        std::string savePath;
    } cases[] = {
        {url, "/etc/x"}, {url, "//x"}, {url, "../x"}, {url, "..x"},
        {server_->Url("/d/\\..\\..\\x"), "dl/"}, {server_->Url("/d/.."), "dl/"}, {server_->Url("/d/?x=1"), "dl/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " -> " + c.savePath);
        wait_ = 0;
        EXPECT_TRUE(StartDownload(c.url, c.savePath, false, 0, &wait_, false, "", true));
        EXPECT_EQ(wait_, 0);  // refused at once: nobody waits
        PollDownload();
        EXPECT_EQ(Value(48), -1);
    }
    EXPECT_FALSE(std::filesystem::exists("/etc/x"));
    EXPECT_FALSE(std::filesystem::exists(game_.path().parent_path() / "x"));
    for (const auto& entry : std::filesystem::directory_iterator(game_.path())) {
        if (entry.path().filename() != "Game_ErrorLog.txt") ADD_FAILURE() << entry.path();
    }
}

// A save path that names one of the program's own names, or ends in a separator and nothing that
// names a file, could never be placed: it is refused at the request, before any transfer.
TEST_F(NetDownloadTest, SavePathsThatCouldNeverBePlacedAreRefusedAtTheRequest) {
    const std::string url = server_->Url("/d/f.txt");
    struct Case {
        std::string url;
        std::string savePath;
    } cases[] = {
        {url, ".dunro-work.tmp-abcdef/x.txt"}, {url, "dl/.F.TXT.TMP-abc123"}, {url, "dl/.f.tmp-abc12\u212A"},
        {server_->Url("/d/.f.tmp-abc123"), "dl/"}, {url, "dl/ "}, {url, "dl/."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " -> " + c.savePath);
        wait_ = 0;
        EXPECT_TRUE(StartDownload(c.url, c.savePath, false, 0, &wait_, false, "", true));
        EXPECT_EQ(wait_, 0);  // refused at once: nobody waits, nothing is requested
        PollDownload();
        EXPECT_EQ(Value(48), -1);
    }
    for (const auto& entry : std::filesystem::directory_iterator(game_.path())) {
        if (entry.path().filename() != "Game_ErrorLog.txt") ADD_FAILURE() << entry.path();
    }
}

TEST_F(NetDownloadTest, ZipRepliesUnpackAndDamagedOnesFail) {
    // The zip comes from the zip tests' writer shape: made here with the served folder.
    WriteFixtureFile(*served_ / "bad.zip", "not a zip");
    Get(server_->Url("/files/bad.zip"), "z/", -2);
    EXPECT_EQ(Value(48), -1);
    EXPECT_FALSE(std::filesystem::exists(game_ / "bad.zip_tmp"));
}

// A zip of `count` small entries: "e/<i>.txt" holding "entry <i>", or with folderEach "f<i>/x.txt"
// holding "new <i>" (every entry in a folder of its own).
void WriteServedZip(const std::filesystem::path& path, int count, bool folderEach = false) {
    const auto name = [&](int i) {
        return folderEach ? "f" + std::to_string(i) + "/x.txt" : "e/" + std::to_string(i) + ".txt";
    };
    const auto bytes = [&](int i) { return (folderEach ? "new " : "entry ") + std::to_string(i); };
    ASSERT_TRUE(dunro_test::WriteZipFile(path, dunro_test::NumberedZipEntries(count, name, bytes), 1));
}

bool WaitFor(const std::atomic<bool>& flag) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (!flag && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return flag;
}

// Holds the unpack at the first step of one kind: until the stop reaches it, or (ignoringStop)
// until the test lets it go. Says when it has let the worker go and whether the stop did, and
// counts the steps that still run once the stop is set.
class StepHold {
public:
    StepHold(UnpackStep step, bool ignoringStop) {
        SetUnpackStepHookForTest([this, step, ignoringStop](UnpackStep s, const std::atomic<bool>* stop) {
            const auto stopped = [stop] { return stop != nullptr && stop->load(); };
            if (s == step && !held.exchange(true)) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
                while (!(ignoringStop ? release.load() : stopped()) && std::chrono::steady_clock::now() < end) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                letGoByTheStop = !ignoringStop && stopped();
                letGo = true;
                return;
            }
            if (stopped()) ++stepsAfterStop;
        });
    }
    ~StepHold() {
        release = true;
        SetUnpackStepHookForTest({});
    }
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<bool> letGo{false};
    std::atomic<bool> letGoByTheStop{false};
    std::atomic<int> stepsAfterStop{0};
};

TEST_F(NetDownloadTest, ArchivesArePlacedByTheWorkerWhilePollsGoOn) {
    WriteServedZip(*served_ / "many.zip", 300);  // the 2,000-entry case is the benchmark's
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(*served_ / "many.zip"));
    WriteFixtureFile(game_ / "z/e/7.txt", "old 7");
    // Once every byte is in, polls keep returning with status 0 until the worker has placed the
    // archive; they never do the unpacking themselves. The worker waits at its first entry until a
    // poll has seen that, so no machine is too fast or too busy to show it.
    StepHold hold(UnpackStep::kStageEntry, true);
    wait_ = 0;
    ASSERT_TRUE(StartDownload(server_->Url("/files/many.zip"), "z/", false, -2, &wait_, false, "", true));
    bool sawPlacing = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
         !sawPlacing && wait_ != 0 && std::chrono::steady_clock::now() < end;) {
        PollDownload();
        sawPlacing = hold.held && Value(48) == 0 && Value(43) == size && Value(44) == size;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    hold.release = true;
    PollUntilDone(wait_);
    EXPECT_TRUE(sawPlacing);
    EXPECT_EQ(Value(48), 1);
    EXPECT_EQ(ReadFixtureFile(game_ / "z/e/7.txt"), "entry 7");
    for (int i : {0, 1, 150, 299}) EXPECT_EQ(ReadFixtureFile(game_ / ("z/e/" + std::to_string(i) + ".txt")), "entry " + std::to_string(i));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game_ / "z/e"), {}), 300);
    EXPECT_FALSE(std::filesystem::exists(game_ / "many.zip_tmp"));
}

TEST_F(NetDownloadTest, ADamagedArchiveChangesNoExistingFile) {
    WriteServedZip(*served_ / "two.zip", 2);
    std::string bytes = ReadFixtureFile(*served_ / "two.zip");
    bytes[bytes.find("e/1.txt") + 9] ^= 0x55;  // inside the second entry's stored data
    WriteFixtureFile(*served_ / "damaged.zip", bytes);
    WriteFixtureFile(game_ / "z/e/0.txt", "old 0");
    WriteFixtureFile(game_ / "z/e/1.txt", "old 1");
    Get(server_->Url("/files/damaged.zip"), "z/", -5);
    EXPECT_EQ(Value(48), -1);
    EXPECT_EQ(ReadFixtureFile(game_ / "z/e/0.txt"), "old 0");
    EXPECT_EQ(ReadFixtureFile(game_ / "z/e/1.txt"), "old 1");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game_ / "z/e"), {}), 2);
    EXPECT_FALSE(std::filesystem::exists(game_ / "damaged.zip_tmp"));
}

// An archive is unpacked into the folder its save path names, whatever spelling names it (the game
// folder itself included); a save path that ends in no file name is refused only for a reply saved
// as a file. A refused archive leaves none of the folders its save path named.
TEST_F(NetDownloadTest, AnArchiveGoesIntoAnySpellingOfItsFolderAndARefusedOneLeavesNone) {
    struct Case {
        std::string savePath;
        std::string folder;  // where the archive lands, below the game folder
    } cases[] = {{".", ""}, {"", ""}, {"d1/.", "d1"}, {"d2/ ", "d2"}, {"d3\\", "d3"}, {"x/y/kz", "x/y/kz"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.savePath + "\"");
        const std::string inner = "inner" + std::to_string(n++);
        ASSERT_TRUE(dunro_test::WriteZipFile(*served_ / (inner + ".zip"), {{inner + "/note.txt", c.savePath}}));
        Get(server_->Url("/files/" + inner + ".zip"), c.savePath, -2);
        EXPECT_EQ(Value(48), 1);
        EXPECT_EQ(ReadFixtureFile(game_ / c.folder / inner / "note.txt"), c.savePath);
    }
    // A reply saved as a file still needs a name.
    Get(server_->Url("/d/f.txt"), "d1/.", 0);
    PollDownload();
    EXPECT_EQ(Value(48), -1);

    WriteFixtureFile(*served_ / "bad.zip", "not a zip");
    Get(server_->Url("/files/bad.zip"), "q/r/kz", -2);
    EXPECT_EQ(Value(48), -1);
    EXPECT_FALSE(std::filesystem::exists(game_ / "q"));
}

TEST_F(NetDownloadTest, ValuesBeforeTheReplyAndAStalledServer) {
    // A finished request leaves its code behind; the next one starts from all 0 and 51 = -1.
    Get(server_->Url("/404"), "dl/");
    ASSERT_EQ(Value(51), 404);
    SetDownloadStallSeconds(2);
    wait_ = 0;
    ASSERT_TRUE(StartDownload(server_->Url("/stall"), "dl/", false, 0, &wait_, false, "", true));
    for (int i = 0; i < 300 && wait_ != 0; ++i) {
        PollDownload();
        if (wait_ == 0) break;
        SCOPED_TRACE(i);
        EXPECT_EQ(Value(48), 0);
        for (int k : {43, 44, 45, 46, 47}) EXPECT_EQ(Value(k), 0) << k;
        EXPECT_EQ(Value(51), -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The headers said 200, then nothing came: the transfer fails on its own.
    PollUntilDone(wait_);
    SetDownloadStallSeconds(60);
    EXPECT_EQ(Value(48), -1);
    EXPECT_EQ(Value(51), 200);
    EXPECT_FALSE(std::filesystem::exists(game_ / "stall_tmp"));
}

// A reset starts the status and the code over, as it does the game state; the progress lives on
// with the service.
TEST_F(NetDownloadTest, AResetStartsTheStatusAndCodeOverButKeepsTheProgress) {
    Get(server_->Url("/404"), "dl/");
    Get(server_->Url("/nolen/n.txt"), "dl/");
    ASSERT_EQ(Value(48), 1);
    ASSERT_EQ(Value(51), 200);
    const int32_t received = Value(43);
    ASSERT_GT(received, 0);
    ResetPublishedDownloadStatus();
    EXPECT_EQ(Value(48), 0);
    EXPECT_EQ(Value(51), -1);
    EXPECT_EQ(Value(43), received);
    EXPECT_EQ(Value(44), -1);
    PollDownload();  // idle: the status is published again, the code only by the next request
    EXPECT_EQ(Value(48), 1);
    EXPECT_EQ(Value(51), -1);
}

TEST_F(NetDownloadTest, ProgressOfASlowBodyWithALength) {
    wait_ = 0;
    ASSERT_TRUE(StartDownload(server_->Url("/slow"), "dl/", false, 0, &wait_, false, "", true));
    for (int i = 0; i < 1000 && Value(46) < 1; ++i) {
        PollDownload();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(Value(46), 1);
    EXPECT_EQ(Value(44), 10000000);
    EXPECT_GT(Value(43), 0);
    EXPECT_GT(Value(45), 0);
    EXPECT_GT(Value(47), 0);
    EXPECT_EQ(Value(48), 0);
    EXPECT_EQ(Value(51), 200);
    AbortDownload();
    EXPECT_EQ(Value(48), -1);
}

TEST_F(NetDownloadTest, NoTemporaryFileLeavesTheCodeUnknown) {
    if (!dunro_test::ScratchKeepsModes()) GTEST_SKIP() << "the scratch disk keeps no file modes";
    Get(server_->Url("/404"), "dl/");
    ASSERT_EQ(Value(51), 404);
    std::filesystem::permissions(game_.path(), std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                   std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    Get(server_->Url("/d/f.txt"), "dl/");
    std::filesystem::permissions(game_.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(Value(48), -1);
    EXPECT_EQ(Value(51), -1);
    EXPECT_FALSE(std::filesystem::exists(game_ / "dl/f.txt"));
}

// The hidden work folders in the game root (where a reply waits until it is placed).
std::vector<std::string> WorkFolders(const std::filesystem::path& game) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(game)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".dunro-work", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST_F(NetDownloadTest, AFinishedReplySurvivesAnAbortBeforeItsPoll) {
    wait_ = 0;
    ASSERT_TRUE(StartDownload(server_->Url("/d/f.txt"), "dl/", false, 0, &wait_, false, "", true));
    // Nobody polls: the worker places the file on its own, and its work folder goes last.
    const auto placed = [&] { return std::filesystem::exists(game_ / "dl/f.txt") && WorkFolders(game_.path()).empty(); };
    for (int i = 0; i < 2000 && !placed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(placed());
    AbortDownload();
    PollUntilDone(wait_);
    EXPECT_EQ(Value(48), 1);
    EXPECT_EQ(ReadFixtureFile(game_ / "dl/f.txt"), "body of /d/f.txt");
}

constexpr int64_t kRoomy = int64_t{1} << 40;

// A worker that was let go ends on its own; polls join it once it has.
void WaitForWorkFoldersToGo(const std::filesystem::path& game) {
    for (int i = 0; i < 2000 && !WorkFolders(game).empty(); ++i) {
        PollDownload();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PollDownload();
}

// An abort lets a worker that cannot hear it yet (held inside a write here) end on its own: it
// returns while the worker is still held, and the game goes on. The guard only keeps a wrong
// abort, which would wait for the worker, from hanging the test.
TEST_F(NetDownloadTest, AStopDoesNotWaitForABusyWorker) {
    std::atomic<bool> blocked{false};
    std::atomic<bool> release{false};
    // The worker is held inside a write until the test lets it go.
    SetFreeDiskBytesForTest([&](const std::string&) {
        blocked = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return kRoomy;
    });
    wait_ = 0;
    ASSERT_TRUE(StartDownload(server_->Url("/d/f.txt"), "dl/", false, 0, &wait_, false, "", true));
    for (int i = 0; i < 2000 && !blocked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(blocked);
    ReleaseGuard guard(release);
    AbortDownload();
    release = true;
    EXPECT_FALSE(guard.Join()) << "the stop waited for the worker";
    EXPECT_EQ(wait_, 0);
    EXPECT_EQ(Value(48), -1);
    WaitForWorkFoldersToGo(game_.path());
    SetFreeDiskBytesForTest({});
    EXPECT_TRUE(WorkFolders(game_.path()).empty());
    EXPECT_FALSE(std::filesystem::exists(game_ / "dl/f.txt"));
    // The service takes the next request as usual.
    Get(server_->Url("/d/f.txt"), "dl/");
    EXPECT_EQ(Value(48), 1);
    EXPECT_EQ(ReadFixtureFile(game_ / "dl/f.txt"), "body of /d/f.txt");
}

TEST_F(NetDownloadTest, RepliesThatWouldEatTheDiskReserveFail) {
    WriteFixtureFile(*served_ / "two_mb.bin", std::string(2 << 20, 't'));
    for (const char* path : {"/big", "/files/two_mb.bin"}) {  // without and with a length
        SCOPED_TRACE(path);
        // A megabyte beyond the reserve, less what the download has written so far.
        SetFreeDiskBytesForTest([](const std::string& folder) {
            int64_t used = 0;
            for (const auto& e : std::filesystem::directory_iterator(folder)) used += e.file_size();
            return kDiskReserveBytes + (1 << 20) - used;
        });
        Get(server_->Url(path), "dl/");
        SetFreeDiskBytesForTest({});
        EXPECT_EQ(Value(48), -1);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game_ / "dl"), {}), 0);
        EXPECT_TRUE(WorkFolders(game_.path()).empty());
    }
}

TEST_F(NetDownloadTest, AnExceptionOnTheWorkerFailsTheDownloadWithAReport) {
    WriteServedZip(*served_ / "ten.zip", 10);
    struct Case {
        const char* path;
        int32_t target;
        int throwFromCall;  // the download's own checks come first, then the unpack's
    } cases[] = {{"/d/f.txt", 0, 1}, {"/files/ten.zip", -2, 3}};
    g_TestPlay = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        g_GameState.lastErrorText.clear();
        int calls = 0;
        SetFreeDiskBytesForTest([&](const std::string&) -> int64_t {
            if (++calls >= c.throwFromCall) throw std::bad_alloc();
            return kRoomy;
        });
        Get(server_->Url(c.path), "z/", c.target);
        SetFreeDiskBytesForTest({});
        EXPECT_EQ(Value(48), -1);
        EXPECT_NE(g_GameState.lastErrorText, "");
        EXPECT_FALSE(std::filesystem::exists(game_ / "z/f.txt"));
        EXPECT_FALSE(std::filesystem::exists(game_ / "z/e"));
        EXPECT_TRUE(WorkFolders(game_.path()).empty());
    }
    g_TestPlay = 0;
}

TEST_F(NetDownloadTest, TheReplyWaitsHidden) {
    wait_ = 0;
    ASSERT_TRUE(StartDownload(server_->Url("/slow"), "dl/", false, 0, &wait_, false, "", true));
    for (int i = 0; i < 1000 && Value(43) <= 0; ++i) {
        PollDownload();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(Value(43), 0);
    std::vector<GameFolderEntry> entries;
    ASSERT_TRUE(ListGameFolder("", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "dl");
    EXPECT_EQ(WorkFolders(game_.path()).size(), 1u);
    AbortDownload();
    WaitForWorkFoldersToGo(game_.path());
    EXPECT_TRUE(WorkFolders(game_.path()).empty());
}

// Work folders are swept once, as the program starts: a download does not stop the game to read the
// journals of others, which at their size bound took seconds. One left since the start stays as it
// is, and so does what its journal would undo.
TEST_F(NetDownloadTest, ADownloadLeavesOtherWorkFoldersAlone) {
    WriteFixtureFile(game_ / "keep.txt", "the game's");
    struct stat st {};
    ASSERT_EQ(stat((game_ / "keep.txt").c_str(), &st), 0);
    const std::string print = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
                              std::to_string(st.st_mtim.tv_nsec);
    const std::string journal = Journal(JournalFields({"n", "w", "", "keep.txt", print}));
    const std::filesystem::path left = game_ / ".dunro-work.tmp-Ab12Cd";
    WriteFixtureFile(left / "journal", journal);
    ASSERT_TRUE(Get(server_->Url("/d/f.txt"), "dl/"));
    EXPECT_EQ(ReadFixtureFile(game_ / "dl/f.txt"), "body of /d/f.txt");
    EXPECT_EQ(ReadFixtureFile(game_ / "keep.txt"), "the game's");
    EXPECT_EQ(ReadFixtureFile(left / "journal"), journal);
}

TEST_F(NetDownloadTest, ALargeTextReplyConvertsAsAWhole) {
    // Double-byte characters on both sides of every megabyte, with a line break now and then.
    std::string text;
    for (int i = 0; text.size() < (3u << 20); ++i) {
        text += "\x82\xa0\x82\xa2";
        if (i % 500 == 0) text += "\r\n";
    }
    WriteFixtureFile(*served_ / "text.txt", text);
    const int32_t code = 3000000 + 6;
    Get(server_->Url("/files/text.txt"), "", code, true, true);
    EXPECT_EQ(Value(48), 1);
    EXPECT_TRUE(g_Variables.GetString(code) == CodePageToUtf8(text, 932));
}

constexpr int kEntries = 12;

// The archive is whole in the game (each entry new) or not there at all (the one old file kept, no
// folder of the archive left).
void ExpectArchive(const std::filesystem::path& game, bool whole) {
    EXPECT_EQ(ReadFixtureFile(game / "z/f0/x.txt"), whole ? "new 0" : "old");
    for (int i = 1; i < kEntries; ++i) {
        const std::filesystem::path folder = game / ("z/f" + std::to_string(i));
        if (whole) {
            EXPECT_EQ(ReadFixtureFile(folder / "x.txt"), "new " + std::to_string(i));
        } else {
            EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
        }
    }
}

// The program's end finds the worker in any phase, held at that phase's seam until the stop
// reaches it: the worker leaves the phase without one more step of it or of a later phase (not one
// more entry staged, folder made, name checked, file moved or folder synced), ends, and leaves the
// archive whole or not there; before every file is in place nothing stays. How long the end waits
// is not the claim: its generous budget only guards against a worker that never ends.
TEST_F(NetDownloadTest, TheProgramsEndEndsTheWorkerInEveryPhase) {
    WriteServedZip(*served_ / "phases.zip", kEntries, true);
    struct Case {
        UnpackStep step;
        bool placed;
    } cases[] = {{UnpackStep::kReadName, false},    {UnpackStep::kStageEntry, false},
                 {UnpackStep::kFlushStaged, false}, {UnpackStep::kMakeFolder, false},
                 {UnpackStep::kCheckTarget, false}, {UnpackStep::kMoveFile, false},
                 {UnpackStep::kSyncFolder, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        StepHold hold(c.step, false);
        ASSERT_TRUE(StartUnpackIntoZ("phases.zip"));
        ASSERT_TRUE(WaitFor(hold.held));
        EXPECT_TRUE(EndDownloadWorkers(kGenerousMs));
        EXPECT_TRUE(hold.letGoByTheStop);
        EXPECT_EQ(hold.stepsAfterStop, 0);
        EXPECT_EQ(wait_, 0);
        EXPECT_TRUE(WorkFolders(game_.path()).empty());
        ExpectArchive(game_.path(), c.placed);
    }
    // And one still receiving its reply, whose rest would take minutes: only the stop can end it
    // before the guard's budget, and nothing is placed.
    wait_ = 0;
    ASSERT_TRUE(StartDownload(server_->Url("/slow"), "dl/", false, 0, &wait_, false, "", true));
    for (int i = 0; i < 1000 && Value(43) <= 0; ++i) {
        PollDownload();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(Value(43), 0);
    EXPECT_TRUE(EndDownloadWorkers(kGenerousMs));
    EXPECT_TRUE(WorkFolders(game_.path()).empty());
    EXPECT_FALSE(std::filesystem::exists(game_ / "dl/slow"));
}

// The clock the program's end waits on in the tests below, moved by the test alone: by the worker's
// undo steps, or by 100 ms at every read.
std::atomic<uint32_t> g_tick{0};
std::atomic<int> g_tickReads{0};
uint32_t TickMovedBySteps() {
    ++g_tickReads;
    return g_tick.load();
}
uint32_t TickMovedByReads() {
    ++g_tickReads;
    return g_tick += 100;
}

// A worker that a stop set aside, and that will not end: the program's end returns while it is
// still held and says it is still there; it is joined once it has ended.
TEST_F(NetDownloadTest, TheProgramsEndLeavesAStuckWorkerAndSaysSo) {
    WriteServedZip(*served_ / "stuck.zip", kEntries, true);
    StepHold hold(UnpackStep::kMakeFolder, true);
    ASSERT_TRUE(StartUnpackIntoZ("stuck.zip"));
    ASSERT_TRUE(WaitFor(hold.held));
    AbortDownload();  // sets it aside
    EXPECT_EQ(Value(48), -1);
    // On the test's clock the end gives a worker that is not cleaning up no more than the short
    // budget, whatever the machine's load.
    g_tick = 0;
    SetTickSourceForTest(TickMovedByReads);
    testing::internal::CaptureStderr();
    const bool ended = FinishDownloadsForExit();
    const std::string said = testing::internal::GetCapturedStderr();
    const uint32_t waited = g_tick;
    SetTickSourceForTest(nullptr);
    EXPECT_FALSE(hold.letGo) << "the end waited for the worker";
    hold.release = true;
    EXPECT_FALSE(ended);
    EXPECT_EQ(said, std::string(kEndedWithoutCleanUpLine) + "\n");
    EXPECT_GE(waited, static_cast<uint32_t>(kDownloadShutdownBudgetMs));
    EXPECT_LE(waited, static_cast<uint32_t>(kDownloadShutdownBudgetMs) + 200) << "the end overran its budget";
    EXPECT_TRUE(EndDownloadWorkers(kGenerousMs));
    EXPECT_TRUE(WorkFolders(game_.path()).empty());
    ExpectArchive(game_.path(), false);
}

// At the program's end, a worker that is putting back what it did (after an abort set it aside) is
// waited for past the transfer's budget, and one that is still there when the wait runs out is told
// apart: a clean-up still taking steps was cut short (a slow disk), one that took none for the stall
// time did not end. Each says so in its own line on the error output. The program's end runs on a
// clock of the test's, so no machine's load changes what it sees.
TEST_F(NetDownloadTest, TheProgramsEndTellsACleanUpCutShortFromAWorkerThatDidNotEnd) {
    constexpr int kFolders = 40;  // each an undo step
    WriteServedZip(*served_ / "undo40.zip", kFolders, true);
    enum class Undo { kEndsWithinTheWait, kStillMovingAtTheEnd, kTakesNoStep };
    struct Case {
        Undo undo;
        bool ended;
        std::string line;
    } cases[] = {
        {Undo::kEndsWithinTheWait, true, ""},
        {Undo::kStillMovingAtTheEnd, false, std::string(kCleanUpCutShortLine) + "\n"},
        {Undo::kTakesNoStep, false, std::string(kEndedWithoutCleanUpLine) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.undo));
        g_tick = 0;
        g_tickReads = 0;
        std::atomic<bool> undoHeld{false};
        std::atomic<bool> release{false};
        StepHold hold(UnpackStep::kMoveFile, false);
        // Once the unpack is held, every step the seam sees is one of the undo. None moves the clock
        // before the end's wait has begun.
        const auto waitUntil = [&](const auto& done) {
            undoHeld = true;
            while (!done() && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        const ScopedPlacementSeam seam({PlacementMove::kExchange, [&] {
                                            if (!hold.held) return;
                                            if (c.undo == Undo::kTakesNoStep) {
                                                waitUntil([] { return false; });
                                                return;
                                            }
                                            waitUntil([] { return g_tickReads > 0; });
                                            if (c.undo == Undo::kEndsWithinTheWait) {
                                                g_tick += 1000;  // the whole undo takes 39 s
                                            } else if (g_tick < static_cast<uint32_t>(kDownloadCleanUpBudgetMs)) {
                                                g_tick += 4000;  // the wait's end after 15 steps
                                            } else {
                                                waitUntil([] { return false; });
                                            }
                                        }});
        ASSERT_TRUE(StartUnpackIntoZ("undo40.zip"));
        ASSERT_TRUE(WaitFor(hold.held));
        AbortDownload();
        ASSERT_TRUE(WaitFor(undoHeld));
        SetTickSourceForTest(c.undo == Undo::kTakesNoStep ? TickMovedByReads : TickMovedBySteps);
        testing::internal::CaptureStderr();
        const bool ended = FinishDownloadsForExit();
        const std::string said = testing::internal::GetCapturedStderr();
        SetTickSourceForTest(nullptr);
        release = true;
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(said, c.line);
        EXPECT_TRUE(EndDownloadWorkers(kGenerousMs));
        EXPECT_TRUE(WorkFolders(game_.path()).empty());
        EXPECT_EQ(ReadFixtureFile(game_ / "z/f0/x.txt"), "old");
        for (int i = 1; i < kFolders; ++i) EXPECT_FALSE(std::filesystem::exists(game_ / ("z/f" + std::to_string(i))));
    }
}

// Once every file is in place the change is whole: an abort that cannot wait for the folder syncs
// that follow reports the archive placed, never failed.
TEST_F(NetDownloadTest, AnAbortAfterEveryFileIsInPlaceReportsItPlaced) {
    WriteServedZip(*served_ / "placed.zip", kEntries, true);
    StepHold hold(UnpackStep::kSyncFolder, true);
    ASSERT_TRUE(StartUnpackIntoZ("placed.zip"));
    ASSERT_TRUE(WaitFor(hold.held));
    AbortDownload();
    PollUntilDone(wait_);
    EXPECT_EQ(Value(48), 1);
    ExpectArchive(game_.path(), true);
    hold.release = true;
    EXPECT_TRUE(EndDownloadWorkers(kGenerousMs));
    EXPECT_TRUE(WorkFolders(game_.path()).empty());
}

}  // namespace
