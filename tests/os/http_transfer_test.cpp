/*
 * Drives HttpTransfer against a local test server, over plain HTTP and over TLS with generated
 * certificates, and checks what each transfer reports once it has finished: success, HTTP code,
 * expected and received byte counts, and the kept text. Most rows go through RunToEnd, which
 * starts a transfer, waits for it and then gathers its figures. Other tests hold the transfer
 * themselves, to abort it, to try a second Start, or to read its text from the onReceived callback
 * on the worker. The suite's server and scratch folder are made once and shared by every
 * HttpTransferTest.
 */
#include "os/http_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "os/stop_signals.h"
#include "support/http_test_server.h"
#include "support/scratch.h"

namespace {

using dunro_test::HttpTestServer;

// Builds a GET with the text kept and proxyHost set to "NO". Tests change fields on the returned
// request before running it.
HttpRequest Get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    r.proxyHost = "NO";
    r.keepText = true;
    return r;
}

struct Outcome {
    bool ok;
    int code;
    int64_t expected;
    int64_t received;
    std::string text;
};

// Start must accept the request, Join waits for the worker, and Finished must then be true. Braced
// initialisation runs left to right, so TakeText moves the text out only after Succeeded and the
// counts have been read.
Outcome RunToEnd(HttpRequest request) {
    HttpTransfer t;
    EXPECT_TRUE(t.Start(std::move(request)));
    t.Join();
    EXPECT_TRUE(t.Finished());
    return {t.Succeeded(), t.HttpCode(), t.Expected(), t.Received(), t.TakeText()};
}

class HttpTransferTest : public ::testing::Test {
protected:
    // Made once for the suite and freed in TearDownTestSuite. The server serves from the "served"
    // folder inside the scratch folder.
    static void SetUpTestSuite() {
        folder_ = new std::filesystem::path(dunro_test::MakeScratchDir("http_transfer"));
        server_ = new HttpTestServer(*folder_ / "served");
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }
    static std::filesystem::path* folder_;
    static HttpTestServer* server_;
};
std::filesystem::path* HttpTransferTest::folder_ = nullptr;
HttpTestServer* HttpTransferTest::server_ = nullptr;

TEST_F(HttpTransferTest, RepliesCodesAndLengths) {
    ASSERT_TRUE(server_->ok());
    struct Case {
        std::string path;
        bool ok;
        int code;
        int64_t expected;
        std::string text;
    } cases[] = {
        {"/d/f.txt?x=1", true, 200, 16, "body of /d/f.txt"},
        {"/nolen/a", true, 200, -1, "body without length"},
        {"/404", false, 404, 7, ""},
        {"/redirect", true, 200, 16, "body of /d/f.txt"},
        {"/hex?b=41004243", true, 200, 4, "A"},  // text stops at the first zero byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome o = RunToEnd(Get(server_->Url(c.path)));
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.text, c.text);
        // Expected is compared only for replies that succeeded; a failed reply's count, such as
        // the 404's 7, is left unchecked.
        if (c.ok) {
            EXPECT_EQ(o.expected, c.expected);
        }
    }
}

TEST_F(HttpTransferTest, ClosedPortAndForeignSchemeFailWithoutCode) {
    // A closed local port, an ftp URL and a file URL: none of them gets a reply, so the code stays
    // -1 and no text is kept.
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(dunro_test::ClosedLocalPort()) + "/x",
                                  std::string("ftp://127.0.0.1/x"), std::string("file:///etc/passwd")}) {
        SCOPED_TRACE(url);
        const Outcome o = RunToEnd(Get(url));
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.code, -1);
        EXPECT_EQ(o.text, "");
    }
}

// The worker holds the stop signals back, so only the main thread takes a stop: a restart's exec
// ends the worker where it stands, and a stop it had taken would be lost with it.
TEST_F(HttpTransferTest, TheWorkerLeavesStopsToTheMainThread) {
    // Starts at -1, so a callback that never ran fails the check. The callback adds up sigismember
    // for the three stop signals, which gives 3 only when the worker blocks all of them.
    std::atomic<int> held{-1};
    HttpRequest request = Get("http://127.0.0.1:" + std::to_string(dunro_test::ClosedLocalPort()) + "/x");
    request.onEnded = [&held] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        held = sigismember(&mask, SIGTERM) + sigismember(&mask, SIGINT) + sigismember(&mask, SIGHUP);
    };
    // Lets the stop signals through on this thread first. A new thread inherits its creator's
    // mask, so a blocked mask seen in the worker must come from the transfer itself.
    ReleaseStopSignals();
    RunToEnd(std::move(request));
    EXPECT_EQ(held.load(), 3) << "stop signals the worker holds back";
    // The starting thread still lets them through.
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGTERM) + sigismember(&mine, SIGINT) + sigismember(&mine, SIGHUP), 0);
}

TEST_F(HttpTransferTest, PostSendsTypeAndBodyWithHeaderInjectionCut) {
    HttpRequest r = Get(server_->Url("/post"));
    r.post = true;
    // The CR LF and the header after it must be cut. /post echoes the content type, a newline and
    // the body, so only "application/json" may come back before the newline.
    r.contentType = "application/json\r\nX-Evil: 1";
    r.body = "{\"a\":1}";
    const Outcome o = RunToEnd(r);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.text, "application/json\n{\"a\":1}");
}

TEST_F(HttpTransferTest, StreamsToFileAndBoundsKeptText) {
    const std::string path = (*folder_ / "out.bin").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    HttpRequest r = Get(server_->Url("/big"));
    r.outputFd = fd;
    // With outputFd set, the body goes to the file. Since keepText stays true, all 5000000 bytes
    // are also kept as text.
    Outcome o = RunToEnd(r);
    ::close(fd);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.received, 5000000);
    EXPECT_EQ(o.text.size(), 5000000u);
    EXPECT_EQ(std::filesystem::file_size(path), 5000000u);

    r = Get(server_->Url("/big"));
    // A limit below the body's 5000000 bytes makes the transfer fail, with no more than 1000000
    // bytes kept.
    r.textLimit = 1000000;
    o = RunToEnd(r);
    EXPECT_FALSE(o.ok);
    EXPECT_LE(o.text.size(), 1000000u);
}

TEST_F(HttpTransferTest, AbortStopsASlowTransferQuickly) {
    HttpTransfer t;
    ASSERT_TRUE(t.Start(Get(server_->Url("/slow"))));
    while (t.Received() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Once bytes have arrived the announced length is known: /slow announces 10000000.
    EXPECT_EQ(t.Expected(), 10000000);
    EXPECT_FALSE(t.Start(Get(server_->Url("/d/f.txt"))));  // one request at a time
    // Abort returns with the transfer already finished, failed, and short of the full length.
    t.Abort();
    EXPECT_TRUE(t.Finished());
    EXPECT_FALSE(t.Succeeded());
    EXPECT_LT(t.Received(), 10000000);
}

TEST_F(HttpTransferTest, AServerThatStallsAfterItsHeadersFails) {
    HttpRequest r = Get(server_->Url("/stall"));
    // /stall sends its headers and then nothing. With stallSeconds at 1, the transfer fails with
    // the 200 code already taken and no body bytes received.
    r.stallSeconds = 1;
    const Outcome o = RunToEnd(r);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, 200);
    EXPECT_EQ(o.received, 0);
}

TEST_F(HttpTransferTest, PlacementRunsOnTheWorkerAndDecidesTheResult) {
    for (const bool placed : {true, false}) {
        HttpRequest r = Get(server_->Url("/d/f.txt"));
        std::thread::id ranOn;
        std::string textThen;
        HttpTransfer t;
        // Runs on the worker after the body has arrived and takes the text there. Its return value
        // decides Succeeded; it returns false when stop is set, even for a placed row.
        r.onReceived = [&](const std::atomic<bool>& stop) {
            ranOn = std::this_thread::get_id();
            textThen = t.TakeText();
            return placed && !stop.load();
        };
        ASSERT_TRUE(t.Start(std::move(r)));
        t.Join();
        EXPECT_NE(ranOn, std::thread::id());
        EXPECT_NE(ranOn, std::this_thread::get_id());
        EXPECT_EQ(textThen, "body of /d/f.txt");
        EXPECT_EQ(t.Succeeded(), placed);
    }
    // Not run for a reply that failed.
    bool ran = false;
    // onReceived is not called for a 404, so ran stays false.
    HttpRequest r = Get(server_->Url("/404"));
    r.onReceived = [&](const std::atomic<bool>&) { return ran = true; };
    EXPECT_FALSE(RunToEnd(r).ok);
    EXPECT_FALSE(ran);
}

// DUNRO_CA_FILE names the authority the transfer trusts. Each row sets it before its run, and the
// test clears it at the end.
TEST(HttpTransferTls, VerifiesNameAndAuthority) {
    const auto folder = dunro_test::MakeScratchDir("http_tls");
    dunro_test::TestCertificates certs;
    ASSERT_TRUE(dunro_test::MakeTestCertificates(folder / "certs", certs));
    HttpTestServer server(folder / "served", &certs);
    ASSERT_TRUE(server.ok());
    const std::string localhostUrl = "https://localhost:" + std::to_string(server.port()) + "/d/f.txt";
    struct Case {
        std::string ca;
        std::string url;
        bool ok;
    } cases[] = {
        {certs.caFile, server.Url("/d/f.txt"), true},
        {certs.otherCaFile, server.Url("/d/f.txt"), false},  // untrusted authority
        {certs.caFile, localhostUrl, false},                  // certificate names only 127.0.0.1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.ca);
        setenv("DUNRO_CA_FILE", c.ca.c_str(), 1);
        const Outcome o = RunToEnd(Get(c.url));
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.text, c.ok ? "body of /d/f.txt" : "");
        // A TLS failure gives no reply, so the code is -1, as it is for a refused connection.
        EXPECT_EQ(o.code, c.ok ? 200 : -1);
    }
    unsetenv("DUNRO_CA_FILE");
}

TEST(HttpTransferTls, AnHttpsRequestNeverRedirectsToPlainHttp) {
    const auto folder = dunro_test::MakeScratchDir("http_tls_redirect");
    dunro_test::TestCertificates certs;
    ASSERT_TRUE(dunro_test::MakeTestCertificates(folder / "certs", certs));
    HttpTestServer secure(folder / "served", &certs);
    HttpTestServer plain(folder / "served");
    ASSERT_TRUE(secure.ok() && plain.ok());
    setenv("DUNRO_CA_FILE", certs.caFile.c_str(), 1);
    struct Case {
        std::string from;
        std::string to;
        bool ok;
    } cases[] = {
        {secure.Url("/goto"), plain.Url("/d/f.txt"), false},
        {secure.Url("/goto"), secure.Url("/d/f.txt"), true},
        {plain.Url("/goto"), secure.Url("/d/f.txt"), true},
        {plain.Url("/goto"), plain.Url("/d/f.txt"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        // /goto redirects to the URL in its u parameter. Only the https-to-http row is refused;
        // the other three directions succeed.
        const Outcome o = RunToEnd(Get(c.from + "?u=" + c.to));
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.text, c.ok ? "body of /d/f.txt" : "");
    }
    unsetenv("DUNRO_CA_FILE");
}

}  // namespace
