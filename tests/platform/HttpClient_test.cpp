/*
 * Tests the HTTPS client against a local test server that serves a 64 KiB file from the sandbox.
 * The cases cover plain fetches, redirects, a TLS version the client will not speak, a plain-HTTP
 * address, a missing extra authority file and cancelling from another thread. Each test starts its
 * own server and client, and the server's request log shows whether a request got past connection
 * setup.
 */
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/support/HttpsTestServer.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::HttpsServerOptions;
using test::HttpsTestServer;
using test::ScopedEnv;
using test::ServerCertificate;

class HttpClientTest : public ::testing::Test {
protected:
    // Members are initialised before the constructor body runs, so served_ already points into the
    // sandbox here; sandbox_ has to stay declared before served_, whose initialiser reads it.
    HttpClientTest() { test::WriteFileBytes(served_ / "file.txt", std::string(64 * 1024, 'x')); }

    test::TestSandbox sandbox_;
    test::TrustTestAuthority trust_;
    fs::path served_ = sandbox_.Root() / "served";
};

TEST_F(HttpClientTest, GetDeliversTheBodyAndReportsRedirectsAsPlainStatuses) {
    HttpsTestServer server(served_);
    HttpClient client;
    std::string body;
    std::vector<long> statuses;
    HttpGetHandlers handlers;
    // Both Get calls below share these handlers, so statuses collects 200 and then 302, in that
    // order.
    handlers.onResponse = [&](long status, std::int64_t) {
        statuses.push_back(status);
        return true;
    };
    handlers.onBody = [&](std::string_view chunk) {
        body += chunk;
        return true;
    };

    const HttpResult ok = client.Get(server.Url("file.txt"), handlers);
    const HttpResult moved = client.Get(server.Url("__redirect/302/file.txt"), handlers);

    EXPECT_TRUE(ok.completed) << ok.error;
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.contentLength, 64 * 1024);
    EXPECT_EQ(ok.bodyBytes, 64 * 1024);
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(statuses, (std::vector<long>{200, 302}));
    // Only the first 64 KiB are compared, because the 302 response's body, if it has one, is
    // appended to the same string after them.
    EXPECT_EQ(body.substr(0, 64 * 1024), std::string(64 * 1024, 'x'));
    EXPECT_EQ(server.RequestCount("GET", "file.txt"), 1) << "the redirect's target must not be fetched";
}

TEST_F(HttpClientTest, ServerThatOnlySpeaksTls13IsRefused) {
    // The connection is pinned to TLS 1.2; a server that insists on a newer version gets none.
    HttpsTestServer server(served_, HttpsServerOptions{ServerCertificate::Good, true});
    HttpClient client;

    const HttpResult result = client.Head(server.Url("file.txt"));

    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.status, 0);
    // No request reached the server, so the refusal happened while the connection was being set
    // up.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, PlainHttpIsNotSpoken) {
    HttpClient client;
    // Nothing listens on a free local port. The test only asks for a failure with status 0 whose
    // error text contains "http".
    const HttpResult result = client.Head("http://127.0.0.1:" + std::to_string(test::FreeLocalPort()) + "/x");
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.error.find("http"), std::string::npos) << result.error;
}

TEST_F(HttpClientTest, UnreadableExtraAuthorityFileIsAnErrorNotLessTrust) {
    HttpsTestServer server(served_);
    // For this test's duration, ScopedEnv points the variable at a file that does not exist.
    ScopedEnv missing("QUORVEL_EXTRA_CA_FILE", (sandbox_.Root() / "no-such-ca.pem").string());
    HttpClient client;

    const HttpResult result = client.Head(server.Url("file.txt"));

    EXPECT_FALSE(result.completed);
    EXPECT_NE(result.error.find("no-such-ca.pem"), std::string::npos) << result.error;
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsAStalledTransfer) {
    HttpsTestServer server(served_);
    HttpClient client;
    std::promise<void> bodyStarted;
    bool signalled = false;
    HttpGetHandlers handlers;
    // The flag makes set_value run only once, since a second call on the same promise would throw.
    handlers.onBody = [&](std::string_view) {
        if (!signalled) {
            signalled = true;
            bodyStarted.set_value();
        }
        return true;
    };

    auto transfer = std::async(
        std::launch::async, [&] { return client.Get(server.Url("__stall/file.txt?seconds=120"), handlers); });
    ASSERT_EQ(bodyStarted.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    client.Cancel();
    // Without the cancel the server would keep the transfer open for two minutes.
    ASSERT_EQ(transfer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const HttpResult result = transfer.get();

    EXPECT_FALSE(result.completed);
    // Status 200 and part of the body arrived before the stall, so the result is an unfinished
    // transfer rather than a failed connection.
    EXPECT_EQ(result.status, 200);
    EXPECT_LT(result.bodyBytes, 64 * 1024);
}

} // namespace
} // namespace quorvel
