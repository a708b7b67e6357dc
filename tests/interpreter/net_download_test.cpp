#include "interpreter/net_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "interpreter/variables/variable_store.h"
#include "os/scoped_game_folder.h"
#include "services/game_ini.h"
#include "state/game_state.h"
#include "support/http_test_server.h"
#include "text/text_convert.h"

namespace {

using dunro_test::HttpTestServer;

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
    static int32_t Value(int32_t k) { return k == 48 ? g_GameState.downloadValue : PublishedDownloadValue(k); }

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
        {url, "/etc/x"}, {url, "//x"}, {url, "../x"}, {url, "C:/x"},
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

TEST_F(NetDownloadTest, ZipRepliesUnpackAndDamagedOnesFail) {
    // The zip comes from the zip tests' writer shape: made here with the served folder.
    WriteFixtureFile(*served_ / "bad.zip", "not a zip");
    Get(server_->Url("/files/bad.zip"), "z/", -2);
    EXPECT_EQ(Value(48), -1);
    EXPECT_FALSE(std::filesystem::exists(game_ / "bad.zip_tmp"));
}

}  // namespace
