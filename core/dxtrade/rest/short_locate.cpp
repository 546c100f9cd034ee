/*
 * Sends the issue, accept and decline requests for short locates and turns their replies into
 * success or a BrokerError. The public functions only build a URL, with all parameters in the
 * query and no body, and a Variant holding their wording. post_locate then does the shared work:
 * it traces, sends, and judges the reply first by HTTP status and then by the JSON in its body. An
 * error status is always a failure; a lower one fails only when the body says so.
 */
#include "core/dxtrade/rest/short_locate.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/diag/diag_log.hpp"
#include "core/dxtrade/http/url_encode.hpp"
#include "core/json/json_document.hpp"
#include "core/util/format.hpp"

namespace corvdesk::dxtrade {

namespace {

// Caps only the traced body; the reply is parsed in full, and messages taken from it go into
// errors uncut.
constexpr std::size_t kLoggedBodyChars = 500;

// The words that tell the three requests apart.
struct Variant {
    std::string_view verb;  // "issue", "accept", "decline"
    // Used only for a reply with an error status that gives a reason; the other failures are
    // worded from verb or from the refusal prefix and suffix.
    std::string context;    // "Short locate for XYZ", "Short locate accept (id)", ...
    // The error for a refusal with a success status: prefix, the back end's message, suffix.
    std::string refusal_prefix;
    std::string refusal_suffix;
    bool logs_refusal = false;  // the issue request writes one more line for a refusal
};

// Missing, non-string and empty values all come back as nothing, which lets the caller fall
// through to another key.
std::optional<std::string> non_empty_string(json::Value object, const char* key) {
    const auto it = object.find(key);
    if (!it || !it->is_string() || it->as_string().empty()) return std::nullopt;
    return std::string(it->as_string());
}

BrokerResult<void> post_locate(const Session& session, const std::string& url,
                               const Variant& variant) {
    trace_unless_quiet(fmt::format("[sls] POST {} ({})", url, variant.verb));
    // The trace line gets the cookie names and the header length, not the header itself. The
    // callback ends before the request is sent.
    session.jar->with_lock([](const CookieMap& cookies) {
        const std::string header = cookie_header(cookies);
        trace_unless_quiet(fmt::format("[sls] Cookie keys: {} (len={})",
                                       debug_value(cookie_names(header)), header.size()));
    });

    auto reply = send_request(session, "POST", url, {});
    if (!reply) {
        const std::string& description = reply.error().description;
        trace_unless_quiet(fmt::format("[sls] {} FAILED (network): {}", variant.verb, description));
        return std::unexpected(BrokerError::http(
            fmt::format("Short locate {} failed: {}", variant.verb, description)));
    }
    trace_unless_quiet(fmt::format("[sls] {} response ({}): {}", variant.verb, reply->status,
                                   first_chars(reply->body, kLoggedBodyChars)));

    // What does not parse reads as no object at all.
    const auto parsed = json::try_parse(reply->body);
    // A body that is not JSON is therefore no failure in itself: below 400 it counts as success,
    // and from 400 up it leads to the plain "HTTP {status}" error.
    const json::Value document = parsed ? parsed->root() : json::Value();
    if (reply->status < 400) {
        if (!document.is_object()) return {};
        const auto status = document.find("status");
        // Success is the default: without a string "status", or with a word other than exactly
        // FAILED or ERROR, the request counts as accepted.
        if (!status || !status->is_string()) return {};
        const std::string_view word = status->as_string();
        if (word != "FAILED" && word != "ERROR") return {};
        const auto message_it = document.find("message");
        const std::string message = message_it && message_it->is_string()
                                        ? std::string(message_it->as_string())
                                        : "unknown error";
        if (variant.logs_refusal) {
            trace_unless_quiet(
                fmt::format("[sls] {} REJECTED by server: {}", variant.verb, message));
        }
        // With the message "no shares", accept reports "Short locate accept rejected: no shares",
        // while issue for XYZ reports "REJECTED: Short locate for XYZ rejected by broker (no
        // shares)".
        return std::unexpected(
            BrokerError::http(variant.refusal_prefix + message + variant.refusal_suffix));
    }

    std::optional<std::string> reason;
    if (document.is_object()) {
        reason = non_empty_string(document, "message");
        // "message" wins over "error". A 422 reply with {"message":"","error":"limit"} skips the
        // empty text and reports "limit" as the reason.
        if (!reason) reason = non_empty_string(document, "error");
    }
    if (reason) {
        return std::unexpected(BrokerError::http(
            fmt::format("REJECTED: {} rejected by broker ({})", variant.context, *reason)));
    }
    return std::unexpected(BrokerError::http(
        fmt::format("Short locate {} failed: HTTP {}", variant.verb, reply->status)));
}

// A missing account is sent like an empty one; the accountId parameter stays in the URL either
// way.
std::string account_query(const std::optional<std::string>& account_id) {
    return url_encode(account_id.value_or(""));
}

}  // namespace

BrokerResult<void> issue_short_locate(const Session& session,
                                      const std::optional<std::string>& account_id,
                                      std::string_view symbol, std::int64_t quantity) {
    const std::string url =
        fmt::format("{}/api/shortlocate/issue?accountId={}&symbol={}&quantity={}", session.base_url,
                    account_query(account_id), url_encode(symbol), quantity);
    // The symbol is encoded for the URL but left as given here, since this text is for messages.
    // The refusal prefix repeats the wording post_locate uses for error statuses, so an issue
    // refusal reads the same whichever status carried it.
    const std::string context = fmt::format("Short locate for {}", symbol);
    return post_locate(
        session, url,
        {"issue", context, fmt::format("REJECTED: {} rejected by broker (", context), ")", true});
}

BrokerResult<void> accept_short_locate(const Session& session,
                                       const std::optional<std::string>& account_id,
                                       std::string_view locate_id) {
    const std::string url =
        fmt::format("{}/api/shortlocate/accept?accountId={}&shortLocateOrderId={}",
                    session.base_url, account_query(account_id), url_encode(locate_id));
    return post_locate(session, url,
                       {"accept", fmt::format("Short locate accept ({})", locate_id),
                        "Short locate accept rejected: ", "", false});
}

BrokerResult<void> decline_short_locate(const Session& session,
                                        const std::optional<std::string>& account_id,
                                        std::string_view locate_id) {
    // The id travels as locateId here but as shortLocateOrderId in accept, so the two URLs cannot
    // share one format string.
    const std::string url =
        fmt::format("{}/api/shortlocate/decline?accountId={}&locateId={}", session.base_url,
                    account_query(account_id), url_encode(locate_id));
    return post_locate(session, url,
                       {"decline", fmt::format("Short locate decline ({})", locate_id),
                        "Short locate decline rejected: ", "", false});
}

}  // namespace corvdesk::dxtrade
