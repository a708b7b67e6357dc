#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "interpreter/game_interpreter.h"
#include "interpreter/net_download.h"
#include "interpreter/variables/system_values.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "os/scoped_game_folder.h"
#include "services/game_ini.h"
#include "services/startup_state.h"
#include "state/game_state.h"
#include "support/http_test_server.h"
#include "support/interpreter_fixture.h"

namespace {

using dunro_test::Cmd;
using dunro_test::HttpTestServer;

constexpr int32_t kWaitFlag = 2;

class DownloadCommandTest : public dunro_test::InterpreterFixture {
protected:
    DownloadCommandTest() : InterpreterFixture({.commonEvents = 13}), game_("download_command") {}
    static void SetUpTestSuite() {
        served_ = new std::filesystem::path(dunro_test::MakeScratchDir("download_command_served"));
        server_ = new HttpTestServer(*served_);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete served_;
    }
    void SetUp() override {
        InterpreterFixture::SetUp();
        g_ProxyHost = "NO";
        interp.Setup(false);
    }
    void TearDown() override {
        AbortDownload();
        g_ProxyHost.clear();
        InterpreterFixture::TearDown();
    }
    void Run(CommandList l, int32_t commonEvent = -1) {
        list = std::move(l);
        list.push_back(Cmd(-1, {}));
        dunro_test::BindLiterals(list);
        interp.Start(&list, -1, commonEvent);
        Frame(interp);
    }
    void PollUntilIdle() {
        for (int i = 0; i < 2000 && interp.downloadWait != 0; ++i) {
            PollDownload();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(interp.downloadWait, 0);
    }

    // The hidden folder in the game root where a worker keeps the reply until it is placed.
    bool HoldsAWorkFolder() const {
        for (const auto& e : std::filesystem::directory_iterator(game_.path())) {
            if (e.path().filename().string().starts_with(".dunro-work.tmp-")) return true;
        }
        return false;
    }

    static std::filesystem::path* served_;
    static HttpTestServer* server_;
    ScopedGameFolder game_;
    Game_Interpreter interp;
    CommandList list;
};
std::filesystem::path* DownloadCommandTest::served_ = nullptr;
HttpTestServer* DownloadCommandTest::server_ = nullptr;

TEST_F(DownloadCommandTest, WaitsUntilTheRequestEndsAndStoresInTheCommonEventsSelfVariable) {
    ASSERT_TRUE(server_->ok());
    int32_t after = 0;
    Run({Cmd(260, {kWaitFlag | 1, 1600005}, {server_->Url("/d/f.txt"), ""}),
         dunro_test::Store(&after, 7)}, 12);
    EXPECT_EQ(interp.downloadWait, 1);
    Frame(interp);
    EXPECT_EQ(after, 0);  // still waiting
    PollUntilIdle();
    Frame(interp);
    EXPECT_EQ(after, 7);
    EXPECT_EQ(g_Variables.GetString(15001205), "body of /d/f.txt");
}

TEST_F(DownloadCommandTest, RefusalsLeaveTheEventRunningAndBusyIsReported) {
    Run({Cmd(260, {kWaitFlag, 0}, {server_->Url("/d/f.txt"), "../x"})});
    EXPECT_EQ(interp.downloadWait, 0);
    EXPECT_NE(g_GameState.lastErrorText.find(LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)")),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(game_.path().parent_path() / "x"));
    // A drive is refused by the command, a leading ".." (which other commands let through) by the
    // download itself: neither is requested nor made inside the game folder.
    for (const char* savePath : {"C:/x", "..x"}) {
        SCOPED_TRACE(savePath);
        Run({Cmd(260, {kWaitFlag, 0}, {server_->Url("/d/f.txt"), savePath})});
        EXPECT_EQ(interp.downloadWait, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(game_ / "C:"));
    EXPECT_FALSE(std::filesystem::exists(game_ / "..x"));

    int32_t wait = 0;
    ASSERT_TRUE(StartDownload(server_->Url("/slow"), "", true, 0, &wait, false, "", true));
    g_GameState.lastErrorText.clear();
    Run({Cmd(260, {kWaitFlag, 0}, {server_->Url("/d/raw\\v[1].txt"), "dl/"})});
    EXPECT_EQ(interp.downloadWait, 0);
    EXPECT_NE(g_GameState.lastErrorText.find("/d/raw\\v[1].txt"), std::string::npos) << g_GameState.lastErrorText;
    EXPECT_NE(g_GameState.lastErrorText.find(LocalizeText("前のインターネット接続が未終了です、以下のURLに接続できませんでした")),
              std::string::npos);
    AbortDownload();
    EXPECT_EQ(wait, 0);
}

TEST_F(DownloadCommandTest, WritingMinusOneToTheStatusAbortsASlowTransferAndFreesTheEvent) {
    ASSERT_TRUE(server_->ok());
    Run({Cmd(260, {kWaitFlag, 0}, {server_->Url("/slow"), "dl/"})});
    ASSERT_EQ(interp.downloadWait, 1);
    PollDownload();
    ASSERT_TRUE(HoldsAWorkFolder());
    SetSystemValue(48, -1);
    EXPECT_EQ(interp.downloadWait, 0);
    EXPECT_EQ(GetSystemValue(48), -1);
    // The transfer hears the abort: its worker ends on its own (nothing else stops it here) and
    // takes its hidden work folder along. The whole reply would take over eight minutes, so the
    // polls' budget only guards against a worker that never ends.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         HoldsAWorkFolder() && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        PollDownload();
    }
    EXPECT_FALSE(HoldsAWorkFolder());
    EXPECT_FALSE(std::filesystem::exists(game_ / "slow_tmp"));
    EXPECT_FALSE(std::filesystem::exists(game_ / "dl/slow"));
}

// The browser gets one argument in UTF-8 whatever the game's code page (the default, 932, here);
// an encoded query keeps that code page's bytes. Another scheme opens nothing. What the opener writes
// on its own streams reaches neither of the program's.
TEST_F(DownloadCommandTest, BrowserTargetsOpenOnlyHttpUrls) {
    const auto bin = dunro_test::MakeScratchDir("fake_opener");
    const auto record = bin / "opened.txt";
    WriteFixtureFile(bin / "xdg-open", "#!/bin/sh\necho opener-error >&2\necho opener-output\n"
                                        "printf '%s|%s\\n' \"$#\" \"$1\" >> \"" + record.string() + "\"\n");
    chmod((bin / "xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    const auto opened = [&](size_t lines) {
        // The opener runs in a process of its own: a generous ceiling for a busy machine.
        std::string text;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
            text = std::filesystem::exists(record) ? ReadFixtureFile(record) : std::string();
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
        }
        return text;
    };

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Run({Cmd(260, {0, -4}, {"ftp://x", ""})});
    EXPECT_NE(g_GameState.lastErrorText.find("ftp://x"), std::string::npos);
    const std::string url = server_->Url("/d/open me.txt?a=1&b=2");
    Run({Cmd(260, {0, -1}, {url, "dl/"})});
    std::string expected = "1|" + url + "\n";
    EXPECT_EQ(opened(1), expected) << "one argument, no shell, nothing for ftp";
    Run({Cmd(260, {0, -4}, {"http://example.invalid/検索", ""})});
    expected += "1|http://example.invalid/検索\n";
    EXPECT_EQ(opened(2), expected);
    Run({Cmd(260, {0, -4, 4}, {"http://example.invalid/?q=日", ""})});
    expected += "1|http://example.invalid/?q=%93%FA\n";
    EXPECT_EQ(opened(3), expected);
    // Each opener wrote its lines before it recorded its call.
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err.find("opener-"), std::string::npos) << err;
    EXPECT_EQ(out.find("opener-"), std::string::npos) << out;
    setenv("PATH", oldPath.c_str(), 1);
    PollDownload();
    EXPECT_FALSE(std::filesystem::exists(game_ / "dl"));  // nothing downloaded
}

// A download saved under one of the program's own names is refused at the request and said so: by
// the command for the save path it gives, by the request in test play for a name the URL gives.
TEST_F(DownloadCommandTest, ADownloadUnderTheProgramsOwnNameIsRefusedAndSaidSo) {
    const std::string outside = LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    g_GameState.lastErrorText.clear();
    Run({Cmd(260, {kWaitFlag, 0}, {server_->Url("/d/f.txt"), ".dunro-work.tmp-abcdef/f.txt"})});
    EXPECT_EQ(interp.downloadWait, 0);
    EXPECT_NE(g_GameState.lastErrorText.find(outside), std::string::npos) << g_GameState.lastErrorText;

    g_TestPlay = 1;
    g_GameState.lastErrorText.clear();
    Run({Cmd(260, {kWaitFlag, 0}, {server_->Url("/d/.F.TXT.TMP-abc123"), "dl/"})});
    g_TestPlay = 0;
    EXPECT_EQ(interp.downloadWait, 0);
    EXPECT_NE(g_GameState.lastErrorText.find(outside), std::string::npos) << g_GameState.lastErrorText;
    EXPECT_FALSE(HoldsAWorkFolder());
    EXPECT_FALSE(std::filesystem::exists(game_ / "dl"));
}

}  // namespace
