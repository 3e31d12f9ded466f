/*
 * Runs HTTPS HEAD and GET requests for HttpClient on one reused libcurl easy handle. Perform
 * resets the handle's options, builds a Transfer on its own stack and gives its address to three
 * callbacks. OnHeaderLine tracks Content-Length and, at the blank line ending a final response,
 * records the status and asks onResponse whether to go on. OnBody passes body pieces on and counts
 * them, and OnTransferInfo checks the cancel flag and reports progress. The CA bundle with the
 * extra authorities is cached on the Handle, and transport failures come back in HttpResult, not
 * as exceptions.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/AsciiText.h"

namespace quorvel {

namespace {

constexpr long DefaultConnectTimeoutSeconds = 30;
constexpr long DefaultLowSpeedTimeSeconds = 60;
// CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2, spelt out because the two constants come
// from different enumerations, which C++20 does not let us combine directly.
constexpr long TlsVersion12 = CURL_SSLVERSION_TLSv1_2;
// The highest allowed version sits in the upper 16 bits of the option value; the static_assert
// checks that this shift gives libcurl's own MAX constant.
constexpr long TlsVersion12Only = TlsVersion12 | (TlsVersion12 << 16);
static_assert((TlsVersion12 << 16) == static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));

void EnsureCurlInitialised() {
    // Once per process, before the first handle; the static makes it safe from any thread.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    // The result is kept, so a failed initialisation throws on every later construction too, not
    // only the first.
    if (init != CURLE_OK) {
        throw std::runtime_error(std::string("curl_global_init: ") + curl_easy_strerror(init));
    }
}

// Only a whole positive decimal counts: "45" gives 45, while "", " 45", "30s", "0" and "-5" all
// give the fallback.
long PositiveSecondsFromEnv(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    long value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end || value <= 0) {
        return fallback;
    }
    return value;
}

// Returns false only when the file cannot be opened or a read fails; an empty file gives true with
// out empty, so callers check that themselves.
bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string_view Trim(std::string_view text) {
    // The cast to unsigned char is needed because isspace takes only values representable as
    // unsigned char.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// State of one running request, reached from libcurl's callbacks.
struct Transfer {
    CURL* curl = nullptr;
    bool headOnly = false;
    const HttpGetHandlers* handlers = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    HttpResult result;
    // Reset at each status line, so an interim response's length never carries over to the final
    // one.
    std::int64_t headerContentLength = -1;
    // Starts at -1 so that the first progress call after the headers reports 0 bytes once.
    std::int64_t reportedBytes = -1;
    bool responseStarted = false; // progress is reported only for the final response's body
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // Returning any other count than this makes libcurl abort the transfer.
    const size_t length = size * count;
    std::string_view line(data, length);
    if (StartsWithTextAscii(line, "HTTP/")) {
        // A new response begins (an interim 1xx may come before the final one).
        t.headerContentLength = -1;
        return length;
    }
    if (StartsWithTextAscii(line, "content-length:")) {
        // 15 is the length of "content-length:"; "Content-Length: 1234\r\n" trims to "1234" and
        // gives 1234, while "12 34" stops early and gives -1.
        std::string_view value = Trim(line.substr(15));
        std::int64_t parsed = -1;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        t.headerContentLength = (ec == std::errc() && ptr == value.data() + value.size()) ? parsed : -1;
        return length;
    }
    // A line that is only its CRLF ends a header block.
    if (Trim(line).empty()) {
        long status = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) {
            return length; // interim response; the final one follows
        }
        t.result.status = status;
        t.result.contentLength = t.headerContentLength;
        if (!t.headOnly && t.handlers != nullptr && t.handlers->onResponse &&
            !t.handlers->onResponse(status, t.headerContentLength)) {
            // libcurl then ends with a write error, so the result is not completed.
            return 0; // abandons the transfer before the body
        }
        t.responseStarted = true;
    }
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (t.headOnly) {
        return length;
    }
    if (t.handlers != nullptr && t.handlers->onBody && !t.handlers->onBody(std::string_view(data, length))) {
        return 0; // CURLE_WRITE_ERROR
    }
    // Only chunks the handler accepted are counted.
    t.result.bodyBytes += static_cast<std::int64_t>(length);
    return length;
}

// libcurl calls this regularly during a transfer, also while no data moves; its own byte counts
// are ignored in favour of bodyBytes.
int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    // The flag is never cleared, so once Cancel has run, every later request also aborts at its
    // first call here.
    if (t.cancelled->load()) {
        return 1; // CURLE_ABORTED_BY_CALLBACK
    }
    if (t.responseStarted && !t.headOnly && t.handlers != nullptr && t.handlers->onProgress &&
        t.reportedBytes != t.result.bodyBytes) {
        t.reportedBytes = t.result.bodyBytes;
        t.handlers->onProgress(t.result.bodyBytes);
    }
    return 0;
}

} // namespace

struct HttpClient::Handle {
    struct CurlDeleter {
        void operator()(CURL* c) const { curl_easy_cleanup(c); }
    };
    std::unique_ptr<CURL, CurlDeleter> curl;
    // The system's bundle followed by the extra authorities, built at the first request.
    std::optional<std::string> caBundle;
    std::string caBundleFor; // the extra file the bundle was built with
};

// Global initialisation comes before curl_easy_init; if either throws, the already built handle_
// member is destroyed with the half-made object.
HttpClient::HttpClient() : handle_(std::make_unique<Handle>()) {
    EnsureCurlInitialised();
    handle_->curl.reset(curl_easy_init());
    if (!handle_->curl) {
        throw std::runtime_error("curl_easy_init failed");
    }
}

HttpClient::~HttpClient() = default;

void HttpClient::SetUserAgent(std::string userAgent) {
    userAgent_ = std::move(userAgent);
}

void HttpClient::SetProxy(std::optional<HttpProxy> proxy) {
    proxy_ = std::move(proxy);
}

HttpResult HttpClient::Head(const std::string& url) {
    return Perform(url, true, nullptr);
}

HttpResult HttpClient::Get(const std::string& url, const HttpGetHandlers& handlers) {
    return Perform(url, false, &handlers);
}

HttpResult HttpClient::Perform(const std::string& url, bool headOnly, const HttpGetHandlers* handlers) {
    CURL* c = handle_->curl.get();
    // Options start from scratch for each request; open connections stay for reuse.
    curl_easy_reset(c);

    Transfer t;
    t.curl = c;
    t.headOnly = headOnly;
    t.handlers = handlers;
    t.cancelled = &cancelled_;

    // A CA file named but unreadable is an error: silently trusting less would hide the cause.
    const char* extraCa = std::getenv("QUORVEL_EXTRA_CA_FILE");
    if (extraCa != nullptr && *extraCa != '\0') {
        // Rebuilt only when no bundle exists yet or the variable names a different file; new
        // contents under the same name are not read again.
        if (!handle_->caBundle || handle_->caBundleFor != extraCa) {
            std::string bundle;
            const char* systemBundle = nullptr;
            if (curl_easy_getinfo(c, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle != nullptr) {
                // A missing system bundle leaves the system's certificate folder (CURLOPT_CAPATH).
                ReadWholeFile(systemBundle, bundle);
            }
            std::string extra;
            if (!ReadWholeFile(extraCa, extra) || extra.empty()) {
                t.result.error = std::string("cannot read the certificate file ") + extraCa;
                // Returns before any connection is made, with status 0 and completed false.
                return t.result;
            }
            // The newline keeps the last certificate of the system bundle and the first extra one
            // from running together on one line.
            bundle += "\n";
            bundle += extra;
            handle_->caBundle = std::move(bundle);
            handle_->caBundleFor = extraCa;
        }
        // With NOCOPY libcurl reads the bundle in place, so it must stay alive while the option is
        // set; it lives in the Handle, and the next curl_easy_reset clears the option before any
        // rebuild.
        curl_blob blob{handle_->caBundle->data(), handle_->caBundle->size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }

    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl from using signals, for example for name-lookup timeouts, which matters when
    // requests run outside the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Any URL that is not https fails with an unsupported-protocol error.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // TLS 1.2 exactly: as the lowest and as the highest version offered.
    curl_easy_setopt(c, CURLOPT_SSLVERSION, TlsVersion12Only);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes libcurl check that the certificate's names match the host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT,
                     PositiveSecondsFromEnv("QUORVEL_HTTP_CONNECT_TIMEOUT", DefaultConnectTimeoutSeconds));
    // With the low-speed time, a transfer below 1 byte/s for 60 seconds by default is abandoned.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     PositiveSecondsFromEnv("QUORVEL_HTTP_LOW_SPEED_TIME", DefaultLowSpeedTimeSeconds));

    if (proxy_) {
        curl_easy_setopt(c, CURLOPT_PROXY, proxy_->host.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(proxy_->port));
        curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
        // The proxy's own CONNECT answer does not reach OnHeaderLine, so its 200 is never taken
        // for the server's final response.
        curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(c, CURLOPT_NOPROXY, ""); // no host bypasses the configured proxy
        if (!proxy_->username.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy_->username.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy_->password.c_str());
        }
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // direct, whatever the environment says
    }

    if (headOnly) {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Turns the transfer-info callback on; without it Cancel would never be noticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    // Read again after the transfer, because an abort or a transport error can end it before the
    // header callback records a status.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    t.result.status = status;
    t.result.completed = code == CURLE_OK;
    if (!t.result.completed) {
        t.result.error =
            errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    }
    // The options point at locals of this call; drop them before returning.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
    return t.result;
}

} // namespace quorvel
