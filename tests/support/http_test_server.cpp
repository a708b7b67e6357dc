/*
 * Runs a small Python HTTP server as a child process for network tests, with helpers for TLS
 * certificates and an unused port. The constructor writes the embedded script into the served
 * folder, spawns python3 with its stdout on a pipe, and reads the port the server prints. Url
 * builds addresses from that port, and the destructor stops and reaps the child. Passing
 * certificates from MakeTestCertificates makes the server speak HTTPS.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

// posix_spawnp hands this environment to the child, so python3 runs with the test's own
// environment.
extern char** environ;

namespace dunro_test {
namespace {

// Binding port 0 lets the system pick the port, which the script prints, flushed, as its only
// output. /stall promises 100 bytes and then sleeps ten minutes. /nolen and /big send no
// Content-Length. /slow trickles 1000 bytes every 0.05 s. /files/ reads from the served folder.
// Other paths echo. POST returns the Content-Type line and then the body.
const char* const kServerScript = R"PY(
import binascii, http.server, os, ssl, sys, threading, time, urllib.parse

root = sys.argv[1]

# A test that crashes never reaches the destructor that stops the server; it ends with its parent.
def watch_parent(parent=os.getppid()):
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)
threading.Thread(target=watch_parent, daemon=True).start()

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, code, body, length=True):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        path = parts.path
        query = urllib.parse.parse_qs(parts.query)
        if path == "/404":
            return self.reply(404, b"missing")
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/d/f.txt")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/goto":
            self.send_response(302)
            self.send_header("Location", query["u"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            time.sleep(600)
            return
        if path.startswith("/nolen"):
            return self.reply(200, b"body without length", length=False)
        if path == "/hex":
            return self.reply(200, binascii.unhexlify(query["b"][0]))
        if path == "/big":
            return self.reply(200, b"x" * 5000000, length=False)
        if path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "10000000")
            self.end_headers()
            try:
                for _ in range(10000):
                    self.wfile.write(b"s" * 1000)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            return
        if path.startswith("/files/"):
            with open(os.path.join(root, path[len("/files/"):]), "rb") as f:
                return self.reply(200, f.read())
        if path.endswith("/"):
            return self.reply(200, b"index body")
        return self.reply(200, ("body of " + path).encode())

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.reply(200, (self.headers.get("Content-Type", "") + "\n").encode() + body)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
server.handle_error = lambda request, address: None  # a client that hangs up is expected
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// True only when the shell command exits with status 0. The openssl commands send their own stderr
// to /dev/null.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

bool MakeTestCertificates(const std::filesystem::path& folder, TestCertificates& out) {
    std::filesystem::create_directories(folder);
    const std::string d = folder.string() + "/";
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(d + "ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    // Makes, in order, the test CA, a second CA that signs nothing here, and the server key and
    // request, then signs the request with the test CA. The && chain stops at the first step that
    // fails.
    const bool ok =
        Run("openssl req -x509 " + ec + " -keyout " + d + "ca.key -out " + d + "ca.pem -days 2 -subj /CN=DunroTestCA 2>/dev/null") &&
        Run("openssl req -x509 " + ec + " -keyout " + d + "other.key -out " + d + "other.pem -days 2 -subj /CN=OtherCA 2>/dev/null") &&
        Run("openssl req " + ec + " -keyout " + d + "server.key -out " + d + "server.csr -subj /CN=127.0.0.1 2>/dev/null") &&
        Run("openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial -out " +
            d + "server.pem -days 2 -extfile " + d + "ext 2>/dev/null");
    // The paths are filled even when a step failed, so callers must check the result before they
    // use the files.
    out = {d + "ca.pem", d + "other.pem", d + "server.pem", d + "server.key"};
    return ok;
}

HttpTestServer::HttpTestServer(const std::filesystem::path& servedFolder, const TestCertificates* tls)
    : tls_(tls != nullptr) {
    std::filesystem::create_directories(servedFolder);
    const std::string script = (servedFolder / ".server.py").string();
    std::ofstream(script) << kServerScript;
    // The child's stdout becomes the pipe's write end, and the child closes the read end, so the
    // parent is the only reader of the printed port.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string root = servedFolder.string();
    // The arguments are the script and the served folder, then the certificate and key only with
    // TLS; the script turns TLS on when it gets more than three arguments.
    std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()), root.data()};
    std::string cert = tls ? tls->serverCert : "";
    std::string key = tls ? tls->serverKey : "";
    if (tls) {
        argv.push_back(cert.data());
        argv.push_back(key.data());
    }
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets fgets see end of file if the child dies before it
    // prints, instead of waiting for ever.
    close(pipeFds[1]);
    if (rc != 0) {
        pid_ = -1;
        close(pipeFds[0]);
        return;
    }
    FILE* out = fdopen(pipeFds[0], "r");
    char line[32] = {};
    // fgets waits until the server prints its port; when nothing is read, port_ keeps its earlier
    // value.
    if (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) port_ = std::atoi(line);
    if (out != nullptr) std::fclose(out);
}

HttpTestServer::~HttpTestServer() {
    // The destructor stops the child with SIGTERM and waits for it, so no zombie process outlives
    // the server object.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string HttpTestServer::Url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// The system picks a free loopback port for the bound socket. Once the socket is closed nothing
// listens there, so connections to that port are refused until another socket takes it.
int ClosedLocalPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace dunro_test
