#include "core/dxtrade/http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/dxtrade/http/header_sets.hpp"

namespace corvdesk::dxtrade {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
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

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

bool has_header(const HeaderList& headers, std::string_view lower_name) {
    return std::ranges::any_of(headers,
                               [&](const HttpHeader& h) { return lower(h.name) == lower_name; });
}

// What the callbacks learn while the transfer runs.
struct Transfer {
    std::size_t body_limit = 0;
    HeaderList headers;
    std::string body;
    long hop_status = 0;
    bool hop_headers_done = false;
    bool hop_has_location = false;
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
        transfer.hop_has_location = false;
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
    std::string name = lower(line.substr(0, colon));
    if (name == "location") transfer.hop_has_location = true;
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
    if (!transfer.hop_headers_done || transfer.hop_status < 200) return false;
    const bool followed_redirect =
        transfer.hop_status >= 300 && transfer.hop_status < 400 && transfer.hop_has_location;
    return !followed_redirect;
}

}  // namespace

HttpClient::HttpClient(HttpClientSettings settings)
    : settings_(settings), ca_file_(env_text("SSL_CERT_FILE")), ca_dir_(env_text("SSL_CERT_DIR")) {
    global_init_once();
}

std::expected<RawReply, TransportError> HttpClient::perform(const HttpRequest& request) const {
    EasyHandle easy(curl_easy_init());
    if (!easy) return std::unexpected(TransportError{"could not create an HTTP transfer"});
    CURL* h = easy.get();

    Transfer transfer;
    transfer.body_limit = settings_.body_limit;
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string url(request.url);
    const std::string method(request.method);
    const std::string user_agent(kUserAgent);
    HeaderLines lines = curl_header_lines(request.headers);

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.deadline.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, settings_.max_redirects);
    // Redirects keep the method and the body, as a browser's fetch does for 307/308.
    curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca_file_) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_->c_str());
    if (ca_dir_) curl_easy_setopt(h, CURLOPT_CAPATH, ca_dir_->c_str());
    if (has_header(request.headers, "accept-encoding")) {
        // Decode every coding the library knows; our own Accept-Encoding line is what is sent.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    if (method == "POST" || method == "PUT") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // A custom method survives redirects unchanged (a plain POST would turn into a GET).
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());

    const CURLcode rc = curl_easy_perform(h);

    if (rc != CURLE_OK && (rc == CURLE_TOO_MANY_REDIRECTS || !reply_head_received(transfer))) {
        std::string description = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
        return std::unexpected(TransportError{std::move(description)});
    }

    RawReply reply;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<std::uint16_t>(status);
    char* effective_url = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective_url);
    reply.final_url = effective_url != nullptr ? effective_url : url;
    reply.headers = std::move(transfer.headers);
    reply.body_complete = rc == CURLE_OK;
    if (reply.body_complete) reply.body = std::move(transfer.body);
    return reply;
}

}  // namespace corvdesk::dxtrade
