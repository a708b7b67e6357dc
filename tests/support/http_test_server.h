#pragma once
// A local HTTP or HTTPS server on 127.0.0.1 (python3's http.server) for download tests, and a
// certificate authority made with openssl at test time. Never reaches beyond this machine.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace dunro_test {

// Files made by MakeTestCertificates: a CA, a server certificate for IP 127.0.0.1 signed by it,
// and a second CA that signed nothing the server shows.
struct TestCertificates {
    std::string caFile;
    std::string otherCaFile;
    std::string serverCert;
    std::string serverKey;
};
bool MakeTestCertificates(const std::filesystem::path& folder, TestCertificates& out);

// Routes: "/404"; "/redirect" (to "/d/f.txt"); "/goto?u=URL" (to that URL); "/stall" (headers
// announcing 100 bytes, then nothing); "/nolen/..." (no Content-Length); "/hex?b=HEX" (those
// bytes); "/big" (5,000,000 "x" without a length); "/slow" (announces 10,000,000 bytes, sends 1,000
// every 50 ms); "/files/NAME" (a file of the served folder); POST echoes "Content-Type\n" + body;
// any other path gives "body of " + path ("index body" for a path ending in "/").
class HttpTestServer {
public:
    // With certificates the server speaks HTTPS.
    explicit HttpTestServer(const std::filesystem::path& servedFolder, const TestCertificates* tls = nullptr);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (or https) followed by path.
    std::string Url(const std::string& path) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int ClosedLocalPort();

}  // namespace dunro_test
