#pragma once
// TDownload fetches one file from an HTTPS server into a local file, with the user agent and
// proxy settings of Software\Tarnwick\Standardeinstellungen\Proxy (read at every download).
// The transfer runs on a worker thread; the calling thread keeps its windows alive meanwhile
// (CurrentUserInterface().ProcessMessages()), so to the caller the call is synchronous.
//
// A HEAD request comes first; only when it answers 200 is the file fetched with a GET. The body
// streams into a temporary file beside the destination, which replaces the destination only
// once the whole body is on disk: the destination is either the complete new file or left as
// it was. Redirects are not followed.

#include <atomic>
#include <memory>
#include <string>

#include "platform/HttpClient.h"
#include "platform/UserInterface.h"

namespace quorvel {

class TDownload {
public:
    TDownload() = default;
    ~TDownload();
    TDownload(const TDownload&) = delete;
    TDownload& operator=(const TDownload&) = delete;

    // True when the file arrived whole with status 200 and is in place under
    // DestinationFilename. False for any other status (nothing written, an existing file left
    // untouched), a transfer that broke off, or a file that could not be written (then a log line
    // "StartDownload - Exception beim Download von \"<URL>\": <message>" tells why).
    // `progress` (label and bar, may be null) is updated on the calling thread only.
    // Calling thread: the UI thread; blocks while dispatching its messages. One call at a time:
    // a call made while this object is still downloading returns false at once.
    bool StartDownload(const std::string& URL, const std::string& DestinationFilename,
                       ProgressView* progress);

private:
    struct ProgressTarget;
    struct WorkerResult;

    void Worker(const std::string& URL, const std::string& DestinationFilename, WorkerResult& result);

    // Progress handlers, called on the worker; they hand their updates to the UI thread.
    void HttpWorkBegin(long long expectedBytes);
    void HttpWork(long long bytesSoFar);
    void HttpWorkEnd(bool complete, long long bytesReceived);

    std::unique_ptr<HttpClient> FHttpDownload; // lives for one StartDownload call
    std::shared_ptr<ProgressTarget> FProgress; // the label and bar of the last call
    std::atomic<bool> DownloadInProcess{false};
};

} // namespace quorvel
