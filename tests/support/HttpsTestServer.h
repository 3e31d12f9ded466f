#pragma once
// A real HTTPS server on 127.0.0.1 for the tests (tests/support/https_server.py), with a
// certificate authority made at test time. It serves the files of a folder the test fills,
// and special paths that misbehave on purpose:
//   __redirect/<code>/<target>   <code> with Location: /<target>
//   __status/<code>/<anything>   <code>
//   __unavailable/<anything>     200 with the page "Datei steht nicht zur Verf&uuml;gung."
//   __truncated/<file>           announces the whole file, sends half, closes
//   __slow/<file>?chunks=N&delay_ms=M   the file in N pieces, M ms apart (default 10, 50)
//   __stall/<file>?seconds=S     half the file, then silence for S seconds (default 30)
//   __nolength/<file>            the file without Content-Length
// The server process lives as long as the object. Clients trust it once QUORVEL_EXTRA_CA_FILE
// names TestCertificates::CaFile() (see TrustTestAuthority).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TestProcess.h"

namespace quorvel::test {

// The certificates of this test process, made once with the openssl tool in a temporary
// folder that is removed at exit. Throws std::runtime_error when they cannot be made.
struct TestCertificates {
    struct Pair {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };
    std::filesystem::path caFile; // the test authority (PEM) that clients may trust
    Pair good;                    // for localhost and 127.0.0.1, from the test authority
    Pair wrongHostName;           // for another host name, from the test authority
    Pair expired;                 // for localhost and 127.0.0.1, expired a day ago
    Pair unknownAuthority;        // for localhost and 127.0.0.1, from an authority nobody trusts

    static const TestCertificates& Get();
};

enum class ServerCertificate { Good, WrongHostName, Expired, UnknownAuthority };

struct HttpsServerOptions {
    ServerCertificate certificate = ServerCertificate::Good;
    bool tls13Only = false; // refuses TLS 1.2 and older
};

// One request as the server saw it, in arrival order.
struct ServedRequest {
    std::string method;
    std::string target; // path and query as sent, e.g. "/Modul_5/file.xml"
    std::string userAgent;
};

class HttpsTestServer {
public:
    // Starts the server on a free port and waits until it listens (throws on failure).
    explicit HttpsTestServer(std::filesystem::path documentRoot, HttpsServerOptions options = {});
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int Port() const { return port_; }
    const std::filesystem::path& DocumentRoot() const { return documentRoot_; }
    // "https://127.0.0.1:<port>/" followed by `path` (a leading '/' is dropped).
    std::string Url(std::string_view path = {}) const;
    // The same with another host name, e.g. "localhost".
    std::string UrlWithHost(std::string_view host, std::string_view path = {}) const;

    std::vector<ServedRequest> Requests() const;
    // Requests with this method whose target equals `target` ("/" added in front when missing).
    int RequestCount(std::string_view method, std::string_view target) const;
    // What the server wrote to its standard error (for failure messages).
    std::string ServerOutput() const;

private:
    std::filesystem::path documentRoot_;
    std::filesystem::path stateFolder_;
    std::unique_ptr<TestProcess> process_;
    int port_ = 0;
};

// Sets an environment variable while it lives (nullopt unsets it), then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Makes HTTPS clients trust the test authority (QUORVEL_EXTRA_CA_FILE) while it lives.
class TrustTestAuthority : public ScopedEnv {
public:
    TrustTestAuthority() : ScopedEnv("QUORVEL_EXTRA_CA_FILE", TestCertificates::Get().caFile.string()) {}
};

} // namespace quorvel::test
