#pragma once
// A real HTTP proxy on 127.0.0.1 for the tests: Debian's tinyproxy in the foreground with a
// generated configuration that demands basic authentication. When the tests run as root,
// tinyproxy drops to the user "nobody" after binding, as it insists on.

#include <filesystem>
#include <memory>
#include <string>

#include "TestProcess.h"

namespace quorvel::test {

class ProxyTestServer {
public:
    // Starts tinyproxy on a free port and waits until it accepts connections (throws on
    // failure, e.g. when tinyproxy is not installed). User name and password may hold only
    // letters, digits, '.', '_' and '-' (all tinyproxy's configuration accepts); others throw
    // std::invalid_argument.
    ProxyTestServer(std::string username, std::string password);
    ~ProxyTestServer();
    ProxyTestServer(const ProxyTestServer&) = delete;
    ProxyTestServer& operator=(const ProxyTestServer&) = delete;

    int Port() const { return port_; }
    const std::string& Username() const { return username_; }
    const std::string& Password() const { return password_; }

    // CONNECT requests the proxy received so far (with or without valid credentials).
    int ConnectRequests() const;
    // tinyproxy's own log (for failure messages).
    std::string Output() const;

private:
    std::string username_;
    std::string password_;
    std::filesystem::path folder_;
    std::unique_ptr<TestProcess> process_;
    int port_ = 0;
};

} // namespace quorvel::test
