/*
 * Runs the tests' HTTPS server as a Python child process with certificates made by the openssl
 * tool, and reads back what it logged. TestCertificates::Get builds a function-local static
 * CertificateFolder on first use. That folder holds two self-signed authorities, one shared server
 * key and request, and four server certificates signed from that request, and it is removed when
 * the static is destroyed. The server constructor picks the pair for its options, starts
 * https_server.py with paths into a private state folder, and waits for the script's port file.
 * Requests parses the request log kept there, RequestCount filters it, and ScopedEnv sets an
 * environment variable and restores it on destruction.
 */
#include "HttpsTestServer.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "TestSandbox.h"

namespace quorvel::test {

namespace {

// mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder, which
// POSIX requires to be accessible to the owner only. The filled-in pattern is the folder's path.
std::filesystem::path MakeTempFolder(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    return pattern;
}

class CertificateMaker {
public:
    explicit CertificateMaker(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Prepends the tool name. On a nonzero exit it throws with the full command line and the
    // tool's captured output.
    void Run(std::vector<std::string> argv) {
        argv.insert(argv.begin(), "openssl");
        const auto output = folder_ / "openssl.out";
        if (RunTestProgram(argv, output) != 0) {
            std::string command;
            for (const auto& a : argv) {
                command += a + " ";
            }
            throw std::runtime_error("TestCertificates: failed: " + command + "\n" + ReadFileBytes(output));
        }
    }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // A self-signed authority with an unencrypted P-256 key, valid 30 days, whose CA extensions
    // let it sign the server certificates.
    void MakeAuthority(const std::string& name, const std::string& commonName) {
        Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             Path(name + ".key"), "-out", Path(name + ".pem"), "-days", "30", "-subj", "/CN=" + commonName,
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
    }

    // A server certificate for the shared server key, signed by `authority`.
    TestCertificates::Pair MakeServer(const std::string& name, const std::string& authority,
                                      const std::string& altNames, const std::string& days, int serial) {
        // Each certificate gets its own extension file: its subject alternative names, not a CA,
        // and usable for server authentication only.
        const std::string extensions = Path(name + ".ext");
        WriteFileBytes(extensions, "subjectAltName=" + altNames +
                                       "\nbasicConstraints=CA:FALSE\n"
                                       "extendedKeyUsage=serverAuth\n");
        // Every certificate signs the same server.csr, so all pairs share server.key. Serials 1 to
        // 4 keep the four certificates distinct.
        Run({"x509", "-req", "-in", Path("server.csr"), "-CA", Path(authority + ".pem"), "-CAkey",
             Path(authority + ".key"), "-set_serial", std::to_string(serial), "-days", days, "-extfile",
             extensions, "-out", Path(name + ".pem")});
        return {Path(name + ".pem"), Path("server.key")};
    }

private:
    std::filesystem::path folder_;
};

struct CertificateFolder {
    // Members are initialised before the constructor body runs, so the folder already exists when
    // the maker writes into it.
    std::filesystem::path folder = MakeTempFolder("quorvel-certs");
    TestCertificates certificates;

    CertificateFolder() {
        CertificateMaker make(folder);
        make.MakeAuthority("ca", "Quorvel Test CA");
        make.MakeAuthority("unknown-ca", "Unknown Test CA");
        make.Run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", make.Path("server.key"), "-out", make.Path("server.csr"), "-subj",
                  "/CN=localhost"});
        const std::string local = "DNS:localhost,IP:127.0.0.1";
        certificates.caFile = make.Path("ca.pem");
        certificates.good = make.MakeServer("good", "ca", local, "30", 1);
        certificates.wrongHostName = make.MakeServer("wronghost", "ca", "DNS:wrong-host.invalid", "30", 2);
        // A negative validity puts the end a day before the start: expired from the first moment.
        certificates.expired = make.MakeServer("expired", "ca", local, "-1", 3);
        // Signed by unknown-ca, whose certificate is never exposed through caFile.
        certificates.unknownAuthority = make.MakeServer("unknown", "unknown-ca", local, "30", 4);
    }
    // Cleanup errors are ignored so that destroying the static at exit cannot throw.
    ~CertificateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Good, and any value outside the listed cases, falls through to the good pair.
const TestCertificates::Pair& PairFor(const TestCertificates& c, ServerCertificate kind) {
    switch (kind) {
    case ServerCertificate::WrongHostName:
        return c.wrongHostName;
    case ServerCertificate::Expired:
        return c.expired;
    case ServerCertificate::UnknownAuthority:
        return c.unknownAuthority;
    case ServerCertificate::Good:
        break;
    }
    return c.good;
}

} // namespace

// C++ initialises the local static once, even with concurrent callers. If its constructor throws,
// the next call tries again, and the folder is removed when static objects are destroyed at exit.
const TestCertificates& TestCertificates::Get() {
    static CertificateFolder folder;
    return folder.certificates;
}

HttpsTestServer::HttpsTestServer(std::filesystem::path documentRoot, HttpsServerOptions options)
    : documentRoot_(std::move(documentRoot)), stateFolder_(MakeTempFolder("quorvel-https")) {
    // Calling Get here makes the certificates before the first server starts.
    const auto& pair = PairFor(TestCertificates::Get(), options.certificate);
    const auto portFile = stateFolder_ / "port";
    std::vector<std::string> argv = {
        TestPython(),    (std::filesystem::path(QUORVEL_TEST_SUPPORT_DIR) / "https_server.py").string(),
        "--root",        documentRoot_.string(),
        "--cert",        pair.certificate.string(),
        "--key",         pair.key.string(),
        "--port-file",   portFile.string(),
        "--request-log", (stateFolder_ / "requests.log").string()};
    if (options.tls13Only) {
        argv.push_back("--tls13-only");
    }
    process_ = std::make_unique<TestProcess>(argv, stateFolder_ / "server.out");

    // The port file written by the script is the readiness signal. It is polled every 10 ms for up
    // to 20 s, and the wait ends early if the process exits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(portFile)) {
            port_ = std::stoi(ReadFileBytes(portFile));
            return;
        }
        if (!process_->Running()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A constructor that throws never runs the destructor, so the output is read first and then
    // the process and state folder are released here.
    const std::string output = ServerOutput();
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(stateFolder_, ignored);
    throw std::runtime_error("HttpsTestServer did not start:\n" + output);
}

HttpsTestServer::~HttpsTestServer() {
    // The process is released before its folder is removed, since its port file, request log and
    // output all live in that folder.
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(stateFolder_, ignored);
}

std::string HttpsTestServer::Url(std::string_view path) const {
    return UrlWithHost("127.0.0.1", path);
}

std::string HttpsTestServer::UrlWithHost(std::string_view host, std::string_view path) const {
    if (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    return "https://" + std::string(host) + ":" + std::to_string(port_) + "/" + std::string(path);
}

std::vector<ServedRequest> HttpsTestServer::Requests() const {
    std::vector<ServedRequest> requests;
    // Each log line is method, tab, target, tab, user agent. Lines with fewer than two tabs are
    // skipped, and the user agent takes the rest of the line, further tabs included.
    std::istringstream log(ReadFileBytes(stateFolder_ / "requests.log"));
    std::string line;
    while (std::getline(log, line)) {
        ServedRequest r;
        const auto tab1 = line.find('\t');
        const auto tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) {
            continue;
        }
        r.method = line.substr(0, tab1);
        r.target = line.substr(tab1 + 1, tab2 - tab1 - 1);
        r.userAgent = line.substr(tab2 + 1);
        requests.push_back(std::move(r));
    }
    return requests;
}

int HttpsTestServer::RequestCount(std::string_view method, std::string_view target) const {
    std::string wanted(target);
    // "file.xml" becomes "/file.xml" and an empty target becomes "/". The comparison is exact, so
    // any query string must match too.
    if (wanted.empty() || wanted.front() != '/') {
        wanted.insert(wanted.begin(), '/');
    }
    int count = 0;
    for (const auto& r : Requests()) {
        count += (r.method == method && r.target == wanted) ? 1 : 0;
    }
    return count;
}

std::string HttpsTestServer::ServerOutput() const {
    return ReadFileBytes(stateFolder_ / "server.out");
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is kept only if the variable existed, so the destructor unsets a variable that
    // was absent and restores one that held an empty string.
    if (const char* old = std::getenv(name_.c_str())) {
        previous_ = old;
    }
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

} // namespace quorvel::test
