#include "ProxyTestServer.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSandbox.h"

namespace quorvel::test {

namespace {

std::string Configuration(int port, const std::string& username, const std::string& password) {
    std::string config;
    if (::geteuid() == 0) {
        // tinyproxy refuses to keep root rights; numeric ids work without a group database.
        unsigned uid = 65534;
        unsigned gid = 65534;
        if (const passwd* nobody = ::getpwnam("nobody")) {
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
        }
        config += "User " + std::to_string(uid) + "\nGroup " + std::to_string(gid) + "\n";
    }
    config += "Port " + std::to_string(port) + "\n";
    config += "Listen 127.0.0.1\n";
    config += "Timeout 60\n";
    config += "LogLevel Info\n";
    config += "MaxClients 20\n";
    config += "Allow 127.0.0.1\n";
    config += "BasicAuth " + username + " " + password + "\n";
    // No ConnectPort line: CONNECT to every port, as the test servers use random ones.
    return config;
}

} // namespace

ProxyTestServer::ProxyTestServer(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {
    // tinyproxy's configuration parser takes only these characters in BasicAuth.
    auto usable = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                       "0123456789._-") == std::string::npos;
    };
    if (!usable(username_) || !usable(password_)) {
        throw std::invalid_argument(
            "ProxyTestServer: tinyproxy takes only letters, digits, '.', '_' and '-' in "
            "user names and passwords");
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-proxy-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    folder_ = pattern;
    // tinyproxy reads its configuration before it drops its rights; the folder may stay private.
    ::chmod(folder_.c_str(), 0755);

    std::string lastOutput;
    // The free port may be taken by someone else before tinyproxy binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = FreeLocalPort();
        const auto config = folder_ / "tinyproxy.conf";
        WriteFileBytes(config, Configuration(port, username_, password_));
        std::filesystem::remove(folder_ / "tinyproxy.out");
        process_ = std::make_unique<TestProcess>(
            std::vector<std::string>{"tinyproxy", "-d", "-c", config.string()}, folder_ / "tinyproxy.out");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && process_->Running()) {
            // The log line tells our tinyproxy apart from anyone else who took the port meanwhile.
            if (Output().find("Starting main loop") != std::string::npos && LocalPortAccepts(port)) {
                port_ = port;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        lastOutput = Output();
        process_.reset();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw std::runtime_error("ProxyTestServer: tinyproxy did not start:\n" + lastOutput);
}

ProxyTestServer::~ProxyTestServer() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

int ProxyTestServer::ConnectRequests() const {
    const std::string output = Output();
    int count = 0;
    for (std::size_t at = output.find("): CONNECT "); at != std::string::npos;
         at = output.find("): CONNECT ", at + 1)) {
        ++count;
    }
    return count;
}

std::string ProxyTestServer::Output() const {
    return ReadFileBytes(folder_ / "tinyproxy.out");
}

} // namespace quorvel::test
