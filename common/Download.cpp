#include "common/Download.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "common/Log.h"
#include "common/SettingKeys.h"
#include "common/Settings.h"
#include "platform/Errors.h"

namespace quorvel {

namespace {

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// The body's home while it arrives: a hidden file beside the destination, so that the final
// rename stays within one file system. It replaces the destination only when committed and is
// removed otherwise.
class PartialFile {
public:
    explicit PartialFile(const std::filesystem::path& destination) : destination_(destination) {
        std::filesystem::path folder = destination.parent_path();
        if (folder.empty()) {
            folder = ".";
        }
        // Shortened so that the added dot, suffix and ending stay within a file name's limit.
        const std::string name = destination.filename().string().substr(0, 200);
        thread_local std::mt19937_64 random{std::random_device{}()};
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            char suffix[20];
            std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
            path_ = folder / ("." + name + "." + suffix + ".part");
            // 0666 before the umask: the same rights as any file the program creates.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd_ < 0) {
            throw FileIoError("Datei kann nicht erstellt werden: " + destination.string() + ": " +
                              ErrnoText(errno));
        }
    }

    ~PartialFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }

    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // False, with `error` set, when the bytes cannot all be written.
    bool Write(std::string_view bytes, std::string& error) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = "Fehler beim Schreiben von " + destination_.string() + ": " + ErrnoText(errno);
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Puts the complete file in place of the destination. Throws FileIoError.
    void Commit() {
        if (::fsync(fd_) != 0) {
            throw FileIoError("Fehler beim Schreiben von " + destination_.string() + ": " + ErrnoText(errno));
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            throw FileIoError("Fehler beim Schreiben von " + destination_.string() + ": " + ErrnoText(errno));
        }
        if (::rename(path_.c_str(), destination_.c_str()) != 0) {
            throw FileIoError("Datei kann nicht ersetzt werden: " + destination_.string() + ": " +
                              ErrnoText(errno));
        }
        committed_ = true;
        // Make the new directory entry itself durable; a failure here loses nothing already written.
        std::filesystem::path folder = destination_.parent_path();
        const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

private:
    std::filesystem::path destination_;
    std::filesystem::path path_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace

// The label and bar of one call, shared with the work posted to the UI thread. `view` is read
// and cleared on the UI thread only; posted work that runs after the call has ended finds it
// cleared and does nothing, so the caller may free its label and bar once the call returns.
struct TDownload::ProgressTarget {
    explicit ProgressTarget(ProgressView* v) : view(v), hasView(v != nullptr) {}
    ProgressView* view;
    const bool hasView;
    // HttpWork updates are coalesced: at most one is waiting in the UI queue at any time, and it
    // shows the newest position when it runs.
    std::atomic<long long> latestPosition{0};
    std::atomic<bool> workPosted{false};
};

struct TDownload::WorkerResult {
    bool success = false;
    std::mutex mutex;
    std::condition_variable finished;
};

TDownload::~TDownload() = default;

bool TDownload::StartDownload(const std::string& URL, const std::string& DestinationFilename,
                              ProgressView* progress) {
    if (DownloadInProcess.exchange(true)) {
        return false; // a window message handled during our wait asked for a second download
    }
    UserInterface& ui = CurrentUserInterface();
    WorkerResult result;
    std::thread worker;
    try {
        FHttpDownload = std::make_unique<HttpClient>();
        FProgress = std::make_shared<ProgressTarget>(progress);
        worker = std::thread([this, &URL, &DestinationFilename, &result] {
            Worker(URL, DestinationFilename, result);
            {
                std::lock_guard lock(result.mutex);
                DownloadInProcess = false; // the worker is done with the client
            }
            result.finished.notify_all();
        });
    } catch (const std::exception& e) {
        Log("StartDownload - Exception beim Download von \"" + URL + "\": " + e.what());
        FHttpDownload.reset();
        DownloadInProcess = false;
        return false;
    }

    // An error raised by a window's handler while we serve the windows must not leave the worker
    // running on a client we free: it waits until the worker is done and is passed on then.
    std::exception_ptr uiError;
    auto serveWindows = [&] {
        try {
            ui.ProcessMessages();
        } catch (...) {
            if (!uiError) {
                uiError = std::current_exception();
            }
        }
    };
    while (DownloadInProcess) {
        serveWindows();
        std::unique_lock lock(result.mutex);
        result.finished.wait_for(lock, std::chrono::milliseconds(10), [this] { return !DownloadInProcess; });
    }
    worker.join();
    serveWindows(); // shows what the worker handed over last ("Download beendet...")
    FHttpDownload.reset();
    FProgress->view = nullptr;
    if (uiError) {
        std::rethrow_exception(uiError);
    }
    return result.success;
}

void TDownload::Worker(const std::string& URL, const std::string& DestinationFilename, WorkerResult& result) {
    try {
        HttpClient& http = *FHttpDownload;
        http.SetUserAgent(
            ReadText(RegRoot::CurrentUser, keys::Proxy, keys::UserAgent, keys::DefaultUserAgent));
        if (ReadFlag(RegRoot::CurrentUser, keys::Proxy, keys::ProxyAktiv, false)) {
            Log("StartDownload - Proxy aktiv");
            HttpProxy proxy;
            proxy.host =
                ReadText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyServer, keys::DefaultProxyServer);
            proxy.port =
                ReadInteger(RegRoot::CurrentUser, keys::Proxy, keys::ProxyPort, keys::DefaultProxyPort);
            proxy.username = ReadText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyUsername, "");
            proxy.password =
                ScrambleText(ReadText(RegRoot::CurrentUser, keys::Proxy, keys::ProxyPassword, ""),
                             keys::ProxyPasswordScrambleKey);
            http.SetProxy(std::move(proxy));
        } else {
            Log("StartDownload - Proxy nicht aktiv");
            http.SetProxy(std::nullopt);
        }

        // An error of the HEAD request is no error of the download: its status (0 when no answer
        // came) decides, and anything but 200 leaves the destination alone.
        const HttpResult head = http.Head(URL);
        if (head.status != 200) {
            return;
        }

        PartialFile file(DestinationFilename);
        std::string writeError;
        bool begun = false;
        HttpGetHandlers handlers;
        handlers.onResponse = [&](long status, std::int64_t contentLength) {
            if (status != 200) {
                return false; // no body of an error page goes to disk
            }
            begun = true;
            HttpWorkBegin(contentLength > 0 ? contentLength : 0);
            return true;
        };
        handlers.onBody = [&](std::string_view chunk) { return file.Write(chunk, writeError); };
        handlers.onProgress = [&](std::int64_t received) { HttpWork(received); };

        const HttpResult get = http.Get(URL, handlers);
        const bool lengthMatches = get.contentLength < 0 || get.bodyBytes == get.contentLength;
        const bool complete = get.completed && get.status == 200 && writeError.empty() && lengthMatches;
        if (begun) {
            HttpWorkEnd(complete, get.bodyBytes);
        }
        if (!writeError.empty()) {
            throw FileIoError(writeError);
        }
        if (get.status != 200 && get.status != 0) {
            throw QuorvelError("HTTP-Status " + std::to_string(get.status));
        }
        if (!get.completed) {
            throw QuorvelError(get.error);
        }
        if (!lengthMatches) {
            throw QuorvelError("Unvollständige Übertragung: " + std::to_string(get.bodyBytes) + " von " +
                               std::to_string(get.contentLength) + " Bytes");
        }
        file.Commit();
        result.success = true;
    } catch (const std::exception& e) {
        Log("StartDownload - Exception beim Download von \"" + URL + "\": " + e.what());
    } catch (...) {
        Log("StartDownload - Exception beim Download von \"" + URL + "\": unbekannter Fehler");
    }
}

void TDownload::HttpWorkBegin(long long expectedBytes) {
    auto target = FProgress;
    if (!target->hasView) {
        return;
    }
    target->latestPosition = 0;
    CurrentUserInterface().PostToUiThread([target, expectedBytes] {
        if (target->view == nullptr) {
            return;
        }
        target->view->SetStatusText("Download startet...");
        target->view->SetMaximum(expectedBytes);
        target->view->SetPosition(0); // the bar may still be full from the previous file
    });
}

void TDownload::HttpWork(long long bytesSoFar) {
    auto target = FProgress;
    if (!target->hasView) {
        return;
    }
    target->latestPosition = bytesSoFar;
    if (target->workPosted.exchange(true)) {
        return; // the update already waiting will show this position
    }
    CurrentUserInterface().PostToUiThread([target] {
        target->workPosted = false;
        if (target->view == nullptr) {
            return;
        }
        target->view->SetStatusText("Download läuft...");
        target->view->SetPosition(target->latestPosition);
    });
}

void TDownload::HttpWorkEnd(bool complete, long long bytesReceived) {
    auto target = FProgress;
    if (!target->hasView) {
        return;
    }
    CurrentUserInterface().PostToUiThread([target, complete, bytesReceived] {
        if (target->view == nullptr) {
            return;
        }
        target->view->SetStatusText("Download beendet...");
        // A broken transfer leaves the bar where it stopped rather than showing it full.
        if (complete) {
            if (target->view->Maximum() <= 0) {
                target->view->SetMaximum(bytesReceived); // the server gave no length
            }
            target->view->SetPosition(target->view->Maximum());
        }
    });
}

} // namespace quorvel
