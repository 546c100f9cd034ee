#include "core/dxtrade/http/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/dxtrade/http/header_sets.hpp"
#include "core/util/ascii_case.hpp"

namespace corvdesk::dxtrade {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderLines = std::unique_ptr<curl_slist, ListDeleter>;

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

bool has_header(const HeaderList& headers, std::string_view lower_name) {
    return std::ranges::any_of(
        headers, [&](const HttpHeader& h) { return ascii_lower(h.name) == lower_name; });
}

// What the callbacks learn while the transfer runs.
struct Transfer {
    std::size_t body_limit = 0;
    HeaderList headers;
    std::string body;
    long hop_status = 0;
    bool hop_headers_done = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
        // A new hop (redirect or interim reply): only the last one's headers count.
        transfer.headers.clear();
        transfer.body.clear();
        transfer.hop_headers_done = false;
        const auto blank = line.find(' ');
        transfer.hop_status = blank == std::string_view::npos
                                  ? 0
                                  : std::atol(std::string(line.substr(blank + 1)).c_str());
        return length;
    }
    if (line.empty()) {
        transfer.hop_headers_done = true;
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string name = ascii_lower(line.substr(0, colon));
    transfer.headers.push_back({std::move(name), std::string(value)});
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Counted after decoding, so a small compressed body cannot grow past the limit.
    if (transfer.body.size() + length > transfer.body_limit) return 0;
    transfer.body.append(data, length);
    return length;
}

HeaderLines curl_header_lines(const HeaderList& headers) {
    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
    };
    for (const auto& header : headers) {
        // "Name;" is how an empty value is sent rather than dropped.
        append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    // Keep the set exact: no headers of the library's own choosing.
    if (!has_header(headers, "accept")) append("Accept:");
    if (!has_header(headers, "content-type")) append("Content-Type:");
    append("Expect:");
    return HeaderLines(list);
}

bool reply_head_received(const Transfer& transfer) {
    return transfer.hop_headers_done && transfer.hop_status >= 200;
}

// "scheme://host:port" with the scheme's default port filled in; empty when the URL does not
// parse. Two URLs of the same origin give the same text.
std::string origin_of(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return {};
    }
    auto part = [&](CURLUPart which, unsigned flags) -> std::string {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK || text == nullptr) {
            return {};
        }
        std::string value(text);
        curl_free(text);
        return value;
    };
    const std::string scheme = ascii_lower(part(CURLUPART_SCHEME, 0));
    const std::string host = ascii_lower(part(CURLUPART_HOST, 0));
    const std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme.empty() || host.empty()) return {};
    return scheme + "://" + host + ":" + port;
}

// One request and its direct reply; redirects are judged by the caller.
struct Hop {
    CURLcode rc = CURLE_OK;
    std::string error_text;
    Transfer transfer;
    long status = 0;
    std::optional<std::string> redirect_url;  // resolved Location of a 3xx reply
    std::string effective_url;
};

struct TlsTrust {
    const std::optional<std::string>& ca_file;
    const std::optional<std::string>& ca_dir;
    SharedTrustStore& store;  // taken from the first TLS connection
};

// Called as a TLS connection is set up, before the library fills the context's CA store from the
// files: the store itself is kept (filled by the time the request returns) for the WebSocket.
CURLcode keep_trust_store(CURL*, void* ssl_ctx, void* user) {
    auto& store = *static_cast<SharedTrustStore*>(user);
    if (store) return CURLE_OK;
    X509_STORE* own = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (own != nullptr && X509_STORE_up_ref(own) == 1) {
        store = SharedTrustStore(own, [](X509_STORE* s) { X509_STORE_free(s); });
    }
    return CURLE_OK;
}

// `h` is the kept transfer: its options are set for one hop and cleared after it, while its
// connection, name, TLS session and CA store caches stay.
Hop perform_hop(CURL* h, const HttpClientSettings& settings, TlsTrust trust,
                const HttpRequest& request, const std::string& url) {
    Hop hop;

    hop.transfer.body_limit = settings.body_limit;
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string method(request.method);
    const std::string user_agent(kUserAgent);
    HeaderLines lines = curl_header_lines(request.headers);

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.time_limit.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, trust.ca_file->c_str());
    if (trust.ca_dir) curl_easy_setopt(h, CURLOPT_CAPATH, trust.ca_dir->c_str());
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, keep_trust_store);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &trust.store);
    if (has_header(request.headers, "accept-encoding")) {
        // Decode every coding the library knows; our own Accept-Encoding line is what is sent.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop.transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop.transfer);

    if (method == "POST" || method == "PUT") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // Each hop of a redirect is sent with the method and body of the request, as a browser's
    // fetch does for 307/308.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());

    hop.rc = curl_easy_perform(h);
    if (hop.rc != CURLE_OK) {
        hop.error_text = error_text[0] != '\0' ? error_text : curl_easy_strerror(hop.rc);
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &hop.status);
    char* effective_url = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective_url);
    hop.effective_url = effective_url != nullptr ? effective_url : url;
    char* redirect_url = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect_url);
    if (redirect_url != nullptr) hop.redirect_url = std::string(redirect_url);
    // The options point into this hop (error text, header lines, body, callbacks' data): none
    // may outlive it.
    curl_easy_reset(h);
    return hop;
}

// The same server as `url` over plain http (scheme's port kept), so that a connect-only transfer
// stops after TCP; empty when the URL does not parse.
std::string tcp_only_url(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return {};
    }
    char* port = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) {
        return {};
    }
    const std::string port_text(port);
    curl_free(port);
    curl_url_set(handle.get(), CURLUPART_PORT, port_text.c_str(), 0);
    curl_url_set(handle.get(), CURLUPART_SCHEME, "http", 0);
    char* text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

// One connect-only transfer: resolution, TCP, and TLS for an https URL. Nothing is sent.
struct ConnectAttempt {
    CURLcode rc = CURLE_OK;
    std::string error;
    std::string address;
    long port = 0;
};

// Its own transfer, apart from the kept one: a check must not leave a connection behind.
ConnectAttempt connect_only(const std::string& url, const HttpClientSettings& settings,
                            const std::optional<std::string>& ca_file,
                            const std::optional<std::string>& ca_dir) {
    ConnectAttempt attempt;
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        attempt.rc = CURLE_FAILED_INIT;
        attempt.error = "could not create an HTTP transfer";
        return attempt;
    }
    CURL* h = easy.get();
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file->c_str());
    if (ca_dir) curl_easy_setopt(h, CURLOPT_CAPATH, ca_dir->c_str());
    attempt.rc = curl_easy_perform(h);
    if (attempt.rc != CURLE_OK) {
        attempt.error = error_text[0] != '\0' ? error_text : curl_easy_strerror(attempt.rc);
        return attempt;
    }
    char* address = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address != nullptr) {
        attempt.address = address;
    }
    curl_easy_getinfo(h, CURLINFO_PRIMARY_PORT, &attempt.port);
    return attempt;
}

}  // namespace

// TCP first on its own, so that a failure of the TLS attempt after it is TLS's.
ConnectionProbe HttpClient::probe_connection(std::string_view url) const {
    using Stage = ConnectionProbe::Stage;
    ConnectionProbe probe;
    const std::string target(url);
    probe.https = ascii_lower(target.substr(0, 8)) == "https://";
    const std::string tcp_url = tcp_only_url(target);
    const ConnectAttempt tcp =
        tcp_url.empty() ? ConnectAttempt{CURLE_URL_MALFORMAT, "the URL does not parse", {}, 0}
                        : connect_only(tcp_url, settings_, ca_file_, ca_dir_);
    switch (tcp.rc) {
        case CURLE_OK:
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_FAILED_INIT:
            return {Stage::Url, tcp.error, {}, 0, probe.https};
        case CURLE_COULDNT_RESOLVE_HOST:
            return {Stage::Resolve, tcp.error, {}, 0, probe.https};
        default:
            return {Stage::Connect, tcp.error, {}, 0, probe.https};
    }
    probe.address = tcp.address;
    probe.port = tcp.port;
    if (!probe.https) return probe;
    const ConnectAttempt tls = connect_only(target, settings_, ca_file_, ca_dir_);
    if (tls.rc != CURLE_OK) {
        probe.failed_at = Stage::Tls;
        probe.error = tls.error;
    }
    return probe;
}
// One transfer handle for the client's whole life. Its lock is held for a whole request (every
// hop of it), so requests from several threads run one after the other on the kept connection.
struct HttpClient::KeptTransfer {
    std::mutex mutex;
    EasyHandle easy;
    SharedTrustStore store;
};

HttpClient::HttpClient(HttpClientSettings settings)
    : settings_(settings),
      ca_file_(env_text("SSL_CERT_FILE")),
      ca_dir_(env_text("SSL_CERT_DIR")),
      kept_(std::make_shared<KeptTransfer>()) {
    global_init_once();
}

std::expected<RawReply, TransportError> HttpClient::perform(const HttpRequest& request) const {
    // Redirects are followed here rather than by the library, so that none leaves the origin of
    // the request: the login body, the CSRF token, the cookies and the tracking id go only where
    // the user pointed the program (which also rules out https -> http).
    const std::string origin = origin_of(std::string(request.url));
    std::string url(request.url);
    std::lock_guard lock(kept_->mutex);
    if (!kept_->easy) kept_->easy.reset(curl_easy_init());
    if (!kept_->easy) return std::unexpected(TransportError{"could not create an HTTP transfer"});
    for (long redirects = 0;; ++redirects) {
        Hop hop = perform_hop(kept_->easy.get(), settings_, {ca_file_, ca_dir_, kept_->store},
                              request, url);
        if (hop.rc != CURLE_OK && !reply_head_received(hop.transfer)) {
            return std::unexpected(TransportError{std::move(hop.error_text)});
        }
        if (hop.status >= 300 && hop.status < 400 && hop.redirect_url) {
            if (redirects >= settings_.max_redirects) {
                return std::unexpected(TransportError{
                    fmt::format("Maximum ({}) redirects followed", settings_.max_redirects)});
            }
            if (origin.empty() || origin_of(*hop.redirect_url) != origin) {
                return std::unexpected(TransportError{fmt::format(
                    "refused to follow a redirect to {} (outside {})", *hop.redirect_url, origin)});
            }
            url = std::move(*hop.redirect_url);
            continue;
        }
        RawReply reply;
        reply.status = static_cast<std::uint16_t>(hop.status);
        reply.final_url = std::move(hop.effective_url);
        reply.headers = std::move(hop.transfer.headers);
        reply.body_complete = hop.rc == CURLE_OK;
        if (reply.body_complete) reply.body = std::move(hop.transfer.body);
        return reply;
    }
}

SharedTrustStore HttpClient::trust_store() const {
    std::lock_guard lock(kept_->mutex);
    return kept_->store;
}

}  // namespace corvdesk::dxtrade
