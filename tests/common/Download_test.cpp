/*
 * Runs TDownload::StartDownload against a local HTTPS test server and checks the resulting file,
 * the progress calls and the log. A successful fetch sends HEAD and then GET. A failure leaves an
 * existing destination untouched and no stray files in the download folder. Each test gets a
 * sandbox, a scripted user interface and a trust object as fixture members, plus separate folders
 * for the served and the downloaded files. The server starts on the first Server() call, and one
 * file expands the cases into status codes, TLS certificates, proxies, unwritable paths, a size
 * limit and re-entrant calls.
 */
#include "common/Download.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include <sys/resource.h>

#include "common/Log.h"
#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "platform/SystemPaths.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/ProxyTestServer.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::HttpsTestServer;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::ServerCertificate;
using test::WriteFileBytes;

// The generator is seeded with the size, so equal sizes give equal bytes on every run; each value
// is cut to its low byte.
std::string RandomBytes(std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (auto& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// A label and bar that records what it was told, and on which thread.
class RecordingView : public ProgressView {
public:
    void SetStatusText(const std::string& text) override {
        Touch();
        texts.push_back(text);
    }
    void SetMaximum(long long maximum) override {
        Touch();
        maximum_ = maximum;
    }
    long long Maximum() const override { return maximum_; }
    void SetPosition(long long position) override {
        Touch();
        positions.push_back(position);
    }
    // -1 means no position was ever reported.
    long long Position() const { return positions.empty() ? -1 : positions.back(); }

    std::vector<std::string> texts;
    std::vector<long long> positions;
    bool touchedFromOtherThread = false;

private:
    // The flag is sticky: once any call comes from another thread it stays true.
    void Touch() { touchedFromOtherThread |= std::this_thread::get_id() != uiThread_; }
    // The thread that constructs the view, which in these tests is the test's own thread.
    std::thread::id uiThread_ = std::this_thread::get_id();
    long long maximum_ = 0;
};

class DownloadTest : public ::testing::Test {
protected:
    DownloadTest() {
        fs::create_directories(served_);
        fs::create_directories(folder_);
    }

    // The server is created on the first call only, so the certificate counts only then; later
    // calls return the running server whatever they pass.
    HttpsTestServer& Server(ServerCertificate certificate = ServerCertificate::Good) {
        if (!server_) {
            server_ =
                std::make_unique<HttpsTestServer>(served_, test::HttpsServerOptions{certificate, false});
        }
        return *server_;
    }

    // A fresh TDownload for each fetch, so no state carries over between fetches.
    bool Fetch(const std::string& url, const fs::path& destination, ProgressView* view = nullptr) {
        TDownload download;
        return download.StartDownload(url, destination.string(), view);
    }

    void Serve(const std::string& name, const std::string& bytes) { WriteFileBytes(served_ / name, bytes); }

    // Files in the download folder other than `except`: a broken transfer must leave none.
    std::vector<std::string> Leftovers(const fs::path& except = {}) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path() != except) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    // Runs `body` inside a log run with the log switched on and returns the saved log.
    std::string LogOf(const std::function<void()>& body) {
        WriteFlag(RegRoot::CurrentUser, keys::Log, keys::LogAktiv, true);
        LogMessage(LogOpenRun);
        body();
        LogMessage(LogSaveFrontend);
        std::string log = ReadFileBytes(ProgramFileFolder() / "QuorvelOnlineUpdater_Log.txt");
        LogMessage(LogCloseRun);
        return log;
    }

    // Only this prefix is fixed, so a test may append the expected reason or check the prefix
    // alone.
    static std::string ExceptionLine(const std::string& url) {
        return "StartDownload - Exception beim Download von \"" + url + "\": ";
    }

    test::TestSandbox sandbox_;
    test::ScriptedUserInterface ui_;
    test::TrustTestAuthority trust_;
    // Declared after sandbox_, so the sandbox already exists when these paths are taken from its
    // root.
    fs::path served_ = sandbox_.Root() / "served";
    fs::path folder_ = sandbox_.Root() / "download";
    // Declared last, so the server is destroyed before the sandbox and its served folder.
    std::unique_ptr<HttpsTestServer> server_;
};

TEST_F(DownloadTest, CompleteFileWithLabelAndBarShownOnTheUiThread) {
    const std::string content = RandomBytes(300 * 1024);
    Serve("Modul_5/update.bin", content);
    const fs::path destination = folder_ / "update.bin";
    RecordingView view;

    ASSERT_TRUE(Fetch(Server().Url("Modul_5/update.bin"), destination, &view)) << Server().ServerOutput();

    EXPECT_EQ(ReadFileBytes(destination), content);
    // Apart from the destination itself, no partial or temporary file may remain.
    EXPECT_EQ(Leftovers(destination), std::vector<std::string>{});
    ASSERT_FALSE(view.texts.empty());
    EXPECT_EQ(view.texts.front(), "Download startet...");
    EXPECT_EQ(view.texts.back(), "Download beendet...");
    EXPECT_EQ(view.Maximum(), static_cast<long long>(content.size()));
    EXPECT_EQ(view.Position(), static_cast<long long>(content.size()));
    EXPECT_FALSE(view.touchedFromOtherThread);

    const auto requests = Server().Requests();
    // Exactly one HEAD followed by one GET.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].userAgent, keys::DefaultUserAgent);
}

TEST_F(DownloadTest, ReplacesAnOlderFileWithTheConfiguredUserAgentAndNoDisplay) {
    WriteText(RegRoot::CurrentUser, keys::Proxy, keys::UserAgent, "QuorvelTest/2.0");
    Serve("news.xml", "<news/>");
    const fs::path destination = folder_ / "news.xml";
    // The old file is longer than the new content, so the equality check below also proves that no
    // tail of the old file remains.
    WriteFileBytes(destination, "an older and much longer file that must go entirely");

    ASSERT_TRUE(Fetch(Server().Url("news.xml"), destination));

    EXPECT_EQ(ReadFileBytes(destination), "<news/>");
    // The HEAD request as well as the GET carries the configured agent.
    for (const auto& request : Server().Requests()) {
        EXPECT_EQ(request.userAgent, "QuorvelTest/2.0") << request.method;
    }
}

TEST_F(DownloadTest, WithoutContentLengthTheBarEndsFull) {
    Serve("plain.txt", RandomBytes(5000));
    RecordingView view;

    // The "__nolength/" prefix makes the server omit the length, so the maximum can only come from
    // the bytes received.
    ASSERT_TRUE(Fetch(Server().Url("__nolength/plain.txt"), folder_ / "plain.txt", &view));

    EXPECT_EQ(ReadFileBytes(folder_ / "plain.txt").size(), 5000u);
    EXPECT_EQ(view.Maximum(), 5000);
    EXPECT_EQ(view.Position(), 5000);
    EXPECT_EQ(view.texts.back(), "Download beendet...");
}

// Anything but 200 for the HEAD request: no GET, nothing written, an existing file untouched.
class NotOkStatusTest : public DownloadTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotOkStatusTest, NoGetAndTheDestinationIsLeftAlone) {
    Serve("target.bin", "the redirect's target");
    const std::string path = GetParam();
    const fs::path fresh = folder_ / "fresh.bin";
    const fs::path existing = folder_ / "existing.bin";
    WriteFileBytes(existing, "kept as it was");
    RecordingView view;

    // Each path is fetched once into a new destination and once over an existing file.
    EXPECT_FALSE(Fetch(Server().Url(path), fresh, &view));
    EXPECT_FALSE(Fetch(Server().Url(path), existing, &view));

    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(ReadFileBytes(existing), "kept as it was");
    EXPECT_EQ(Leftovers(existing), std::vector<std::string>{});
    // Two HEAD requests, one per fetch, and no GET at all.
    EXPECT_EQ(Server().RequestCount("HEAD", path), 2);
    EXPECT_EQ(Server().RequestCount("GET", path), 0);
    // The redirect target was never requested, so redirects are not followed.
    EXPECT_EQ(Server().RequestCount("HEAD", "target.bin") + Server().RequestCount("GET", "target.bin"), 0);
    // Nothing is shown before a HEAD request succeeds.
    EXPECT_TRUE(view.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, NotOkStatusTest,
                         ::testing::Values("Modul_7/missing.xml", "__redirect/301/target.bin",
                                           "__redirect/302/target.bin", "__status/500/any",
                                           "__status/204/any"));

TEST_F(DownloadTest, BodyCutOffLeavesTheOlderFileAndLogsWhy) {
    Serve("big.bin", RandomBytes(200 * 1024));
    const fs::path destination = folder_ / "big.bin";
    WriteFileBytes(destination, "older version");
    RecordingView view;
    const std::string url = Server().Url("__truncated/big.bin");

    bool ok = true;
    const std::string log = LogOf([&] { ok = Fetch(url, destination, &view); });

    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadFileBytes(destination), "older version");
    EXPECT_EQ(Leftovers(destination), std::vector<std::string>{});
    EXPECT_NE(log.find(ExceptionLine(url)), std::string::npos) << log;
    // The end text appears even after a failure, but the bar is not filled.
    EXPECT_EQ(view.texts.back(), "Download beendet...");
    EXPECT_LT(view.Position(), 200 * 1024) << "a broken transfer must not show a full bar";
}

TEST_F(DownloadTest, SlowBodyCompletesWhileTheUiKeepsRunning) {
    const std::string content = RandomBytes(64 * 1024);
    Serve("slow.bin", content);
    RecordingView view;

    // 16 chunks at 60 ms each give about one second of transfer.
    ASSERT_TRUE(Fetch(Server().Url("__slow/slow.bin?chunks=16&delay_ms=60"), folder_ / "slow.bin", &view));

    EXPECT_EQ(ReadFileBytes(folder_ / "slow.bin"), content);
    // About a second of transfer: the caller served its windows all along, not just at the end.
    EXPECT_GT(ui_.ProcessMessagesCalls(), 20);
    EXPECT_NE(std::find(view.texts.begin(), view.texts.end(), "Download läuft..."), view.texts.end());
    // Repeated positions are folded together, so only real advances are counted.
    std::vector<long long> distinct;
    for (long long p : view.positions) {
        if (distinct.empty() || distinct.back() != p) {
            distinct.push_back(p);
        }
    }
    EXPECT_GT(distinct.size(), 3u) << "progress should arrive during the transfer";
    // Positions never go backwards.
    EXPECT_TRUE(std::is_sorted(view.positions.begin(), view.positions.end()));
    EXPECT_FALSE(view.touchedFromOtherThread);
}

TEST_F(DownloadTest, StalledTransferIsAbandonedAfterTheLowSpeedTime) {
    Serve("stall.bin", RandomBytes(100 * 1024));
    // Sets the low-speed time to one second while the server stalls for 120 seconds.
    ScopedEnv lowSpeed("QUORVEL_HTTP_LOW_SPEED_TIME", "1");
    const std::string url = Server().Url("__stall/stall.bin?seconds=120");
    const fs::path destination = folder_ / "stall.bin";

    bool ok = true;
    const std::string log = LogOf([&] { ok = Fetch(url, destination); });

    EXPECT_FALSE(ok);
    // With no older file, a failure leaves no file at all.
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    // The abandoning comes from the client, not from the server giving up after two minutes.
    EXPECT_NE(log.find(ExceptionLine(url) + "Operation too slow"), std::string::npos) << log;
}

struct TlsCase {
    const char* name;
    ServerCertificate certificate;
    bool trustTestAuthority;
    friend void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }
};

class TlsRejectedTest : public DownloadTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TlsRejectedTest, NoRequestReachesTheServer) {
    // The test authority is left untrusted only for the case that asks for it, and only while this
    // test runs.
    std::optional<ScopedEnv> untrusted;
    if (!GetParam().trustTestAuthority) {
        untrusted.emplace("QUORVEL_EXTRA_CA_FILE", std::nullopt);
    }
    Serve("file.bin", "secret-free content");
    const fs::path destination = folder_ / "file.bin";

    // This is the first Server() call in the test, so the case's certificate takes effect.
    EXPECT_FALSE(Fetch(Server(GetParam().certificate).Url("file.bin"), destination));

    EXPECT_FALSE(fs::exists(destination));
    // The TLS handshake failed, so no HTTP request was ever read.
    EXPECT_TRUE(Server().Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsRejectedTest,
    ::testing::Values(TlsCase{"WrongHostName", ServerCertificate::WrongHostName, true},
                      TlsCase{"Expired", ServerCertificate::Expired, true},
                      TlsCase{"UnknownAuthority", ServerCertificate::UnknownAuthority, true},
                      TlsCase{"TestAuthorityNotTrusted", ServerCertificate::Good, false}),
    [](const auto& p) { return std::string(p.param.name); });

class ProxyDownloadTest : public DownloadTest {
protected:
    // A proxy that accepts only this username and password.
    test::ProxyTestServer proxy_{"quorvel", "Geheim-42.Zugang"};

    void UseProxy(const std::string& password) {
        WriteFlag(RegRoot::CurrentUser, keys::Proxy, keys::ProxyAktiv, true);
        WriteText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyServer, "127.0.0.1");
        WriteInteger(RegRoot::CurrentUser, keys::Proxy, keys::ProxyPort, proxy_.Port());
        WriteText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyUsername, proxy_.Username());
        // The password is stored only in scrambled form, as the program reads it.
        WriteText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyPassword,
                  ScrambleText(password, keys::ProxyPasswordScrambleKey));
    }
};

TEST_F(ProxyDownloadTest, ScrambledPasswordOpensTheProxy) {
    UseProxy(proxy_.Password());
    Serve("via-proxy.bin", "through the tunnel");
    const fs::path destination = folder_ / "via-proxy.bin";

    bool ok = false;
    const std::string log = LogOf([&] { ok = Fetch(Server().Url("via-proxy.bin"), destination); });

    EXPECT_TRUE(ok) << proxy_.Output();
    EXPECT_EQ(ReadFileBytes(destination), "through the tunnel");
    // At least one CONNECT request shows the download went through the proxy's tunnel.
    EXPECT_GE(proxy_.ConnectRequests(), 1);
    EXPECT_NE(log.find("StartDownload - Proxy aktiv\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(proxy_.Password()), std::string::npos) << "the password must never be logged";
    // The scrambled form must not appear in the log either.
    EXPECT_EQ(log.find(ScrambleText(proxy_.Password(), keys::ProxyPasswordScrambleKey)), std::string::npos);
}

TEST_F(ProxyDownloadTest, WrongPasswordIsRefusedByTheProxy) {
    UseProxy("wrong");
    Serve("via-proxy.bin", "through the tunnel");
    const fs::path destination = folder_ / "via-proxy.bin";

    EXPECT_FALSE(Fetch(Server().Url("via-proxy.bin"), destination));

    EXPECT_FALSE(fs::exists(destination));
    EXPECT_GE(proxy_.ConnectRequests(), 1);
    // The refused proxy never forwarded anything to the server.
    EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(DownloadTest, ProxyOffConnectsDirectlyWhateverTheProxySettingsAndEnvironmentSay) {
    // Proxy values that would lead nowhere, in the store and in the environment.
    const int deadPort = test::FreeLocalPort();
    WriteFlag(RegRoot::CurrentUser, keys::Proxy, keys::ProxyAktiv, false);
    WriteText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyServer, "127.0.0.1");
    WriteInteger(RegRoot::CurrentUser, keys::Proxy, keys::ProxyPort, deadPort);
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(deadPort);
    // Both spellings and ALL_PROXY point at the dead port, so success proves that the environment
    // is ignored while the proxy is off.
    ScopedEnv httpsProxy("https_proxy", deadProxy);
    ScopedEnv httpsProxyUpper("HTTPS_PROXY", deadProxy);
    ScopedEnv allProxy("ALL_PROXY", deadProxy);
    Serve("direct.bin", "direct");

    bool ok = false;
    const std::string log = LogOf([&] { ok = Fetch(Server().Url("direct.bin"), folder_ / "direct.bin"); });

    EXPECT_TRUE(ok);
    EXPECT_NE(log.find("StartDownload - Proxy nicht aktiv\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("StartDownload - Proxy aktiv"), std::string::npos) << log;
}

struct UnwritableCase {
    const char* name;
    const char* destination; // below the download folder
    friend void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }
};

class UnwritableDestinationTest : public DownloadTest,
                                  public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableDestinationTest, FailsAndLogsWithoutLeavingFiles) {
    Serve("file.bin", "content");
    // Two decoys that the failed download must leave exactly as they were.
    WriteFileBytes(folder_ / "a-file", "a plain file");
    fs::create_directories(folder_ / "a-folder" / "inner");
    const fs::path destination = folder_ / GetParam().destination;
    const std::string url = Server().Url("file.bin");

    bool ok = true;
    const std::string log = LogOf([&] { ok = Fetch(url, destination); });

    EXPECT_FALSE(ok);
    EXPECT_NE(log.find(ExceptionLine(url)), std::string::npos) << log;
    EXPECT_EQ(ReadFileBytes(folder_ / "a-file"), "a plain file");
    EXPECT_TRUE(fs::is_directory(folder_ / "a-folder" / "inner"));
    std::vector<std::string> left = Leftovers();
    std::sort(left.begin(), left.end());
    // Only the decoys remain, and nothing the download created.
    EXPECT_EQ(left, (std::vector<std::string>{"a-file", "a-folder"}));
    EXPECT_TRUE(fs::is_empty(folder_ / "a-folder" / "inner"));
}

// Root may write anywhere, so these do not rely on access rights.
INSTANTIATE_TEST_SUITE_P(Destinations, UnwritableDestinationTest,
                         ::testing::Values(UnwritableCase{"MissingFolder", "missing/file.bin"},
                                           UnwritableCase{"ParentIsAFile", "a-file/file.bin"},
                                           UnwritableCase{"DestinationIsAFolder", "a-folder"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownloadTest, WriteFailureInTheMiddleKeepsTheOlderFile) {
    Serve("large.bin", RandomBytes(1024 * 1024));
    const fs::path destination = folder_ / "large.bin";
    WriteFileBytes(destination, "older version");
    (void)Server(); // started before the limit, which its process would inherit
    const std::string url = Server().Url("large.bin");

    // A file size limit makes writes beyond 256 KiB fail with EFBIG, as a full disk would.
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ is ignored so that exceeding the limit makes the write fail instead of ending the
    // test process.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool ok = true;
    // The limit is restored even if Fetch throws, so later tests can write large files.
    try {
        ok = Fetch(url, destination);
    } catch (...) {
        setrlimit(RLIMIT_FSIZE, &previous);
        throw;
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(ok);
    // The write fails past 256 KiB of the 1 MiB body, yet the older file is kept whole.
    EXPECT_EQ(ReadFileBytes(destination), "older version");
    EXPECT_EQ(Leftovers(destination), std::vector<std::string>{});
}

// A view that, while the first download runs, asks the same object for a second one, as a
// button clicked during the wait could.
class ReentrantView : public ProgressView {
public:
    explicit ReentrantView(std::function<void()> onFirstText) : onFirstText_(std::move(onFirstText)) {}
    void SetStatusText(const std::string&) override {
        if (onFirstText_) {
            // The callback is moved out and cleared before it runs, so a call that re-enters
            // through this view cannot run it a second time.
            auto once = std::move(onFirstText_);
            onFirstText_ = nullptr;
            once();
        }
    }
    void SetMaximum(long long) override {}
    long long Maximum() const override { return 0; }
    void SetPosition(long long) override {}

private:
    std::function<void()> onFirstText_;
};

TEST_F(DownloadTest, SecondCallOnTheSameObjectDuringADownloadIsRefused) {
    Serve("one.bin", RandomBytes(32 * 1024));
    TDownload download;
    std::optional<bool> nested;
    // The nested call uses the same object, a different destination and no view.
    ReentrantView view([&] {
        nested = download.StartDownload(Server().Url("one.bin"), (folder_ / "two.bin").string(), nullptr);
    });

    // The slow transfer keeps the first download running while its first status text triggers the
    // nested call.
    EXPECT_TRUE(download.StartDownload(Server().Url("__slow/one.bin?chunks=4&delay_ms=50"),
                                       (folder_ / "one.bin").string(), &view));

    ASSERT_TRUE(nested.has_value());
    // The nested call returned false and wrote nothing, while the outer download still finished.
    EXPECT_FALSE(*nested);
    EXPECT_FALSE(fs::exists(folder_ / "two.bin"));
    EXPECT_EQ(ReadFileBytes(folder_ / "one.bin").size(), 32u * 1024);
}

TEST_F(DownloadTest, ErrorRaisedByAWindowDuringTheWaitArrivesOnceTheWorkerIsDone) {
    Serve("one.bin", RandomBytes(32 * 1024));
    TDownload download;
    // The first status text throws, as a window's handler could while the caller waits.
    ReentrantView view([] { throw std::runtime_error("a window's handler failed"); });

    // Without care the worker would outlive the call and its client (std::terminate).
    EXPECT_THROW(download.StartDownload(Server().Url("__slow/one.bin?chunks=4&delay_ms=50"),
                                        (folder_ / "one.bin").string(), &view),
                 std::runtime_error);

    // The file is complete, so the worker finished its transfer before the error reached the
    // caller.
    EXPECT_EQ(ReadFileBytes(folder_ / "one.bin").size(), 32u * 1024);
    // The same object can download again after the error.
    EXPECT_TRUE(download.StartDownload(Server().Url("one.bin"), (folder_ / "again.bin").string(), nullptr));
}

} // namespace
} // namespace quorvel
