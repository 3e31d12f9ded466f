#pragma once
// A small HTTPS client on libcurl: one HEAD or GET at a time, never following redirects (a 3xx
// answer is just a status), TLS 1.2 exactly, the server's certificate chain and host name always
// verified against the system's trusted certificates. There is no way to switch verification off.
//
// Environment (read when a request starts):
//   QUORVEL_EXTRA_CA_FILE         PEM file of further trusted certificate authorities, added to
//                                 the system's ones (used by tests with their own authority).
//   QUORVEL_HTTP_CONNECT_TIMEOUT  seconds to wait for a connection (default 30).
//   QUORVEL_HTTP_LOW_SPEED_TIME   seconds below 1 byte/s after which a transfer is abandoned
//                                 (default 60).
//
// Threads: an HttpClient is used by one thread at a time; only Cancel() may be called from any
// other thread while a request runs. The callbacks run on the thread that runs the request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct HttpProxy {
    std::string host; // host name or address, without scheme
    int port = 80;
    std::string username; // basic authentication when not empty
    std::string password;
};

// The outcome of one request. Never throws for network or HTTP problems; they land here.
struct HttpResult {
    long status = 0;                 // status of the response received; 0 when none arrived
    bool completed = false;          // the transfer ended without a transport error
    std::string error;               // the transport error's text when !completed
    std::int64_t contentLength = -1; // the response's Content-Length; -1 when not given
    std::int64_t bodyBytes = 0;      // body bytes handed to the body callback
};

// What a GET reports while it runs. Every member may be empty.
struct HttpGetHandlers {
    // The final response's headers are in. Returning false abandons the transfer before any
    // body byte is delivered (e.g. for a status other than 200).
    std::function<bool(long status, std::int64_t contentLength)> onResponse;
    // A piece of the body, in order. Returning false abandons the transfer (e.g. a write error).
    std::function<bool(std::string_view chunk)> onBody;
    // Bytes received so far; called often, also without new data.
    std::function<void(std::int64_t received)> onProgress;
};

class HttpClient {
public:
    // Throws std::runtime_error when libcurl cannot make a handle.
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetUserAgent(std::string userAgent);
    // Connect through an HTTP proxy (CONNECT tunnel) or, with nullopt, directly. Proxy variables
    // of the environment are never used.
    void SetProxy(std::optional<HttpProxy> proxy);

    // Blocking. The body of a HEAD is never read.
    HttpResult Head(const std::string& url);
    HttpResult Get(const std::string& url, const HttpGetHandlers& handlers);

    // Any thread: makes the running request (and every later one) end soon as not completed.
    void Cancel() { cancelled_ = true; }

private:
    struct Handle;
    HttpResult Perform(const std::string& url, bool headOnly, const HttpGetHandlers* handlers);

    std::unique_ptr<Handle> handle_;
    std::string userAgent_;
    std::optional<HttpProxy> proxy_;
    std::atomic<bool> cancelled_{false};
};

} // namespace quorvel
