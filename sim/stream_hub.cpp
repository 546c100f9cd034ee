// REST requests that make the simulated back end push something on its open streams.
#include "stream_hub.hpp"

#include <algorithm>

#include "order_reactions.hpp"
#include "stream_frames.hpp"

namespace sim {

namespace {

// Anything without a numeric "after_ms" means no delay, so callers can pass a reply of any JSON
// type.
std::chrono::milliseconds delay_of(const nlohmann::json& item) {
    if (item.is_object() && item.contains("after_ms") && item["after_ms"].is_number()) {
        return std::chrono::milliseconds(item["after_ms"].get<long long>());
    }
    return std::chrono::milliseconds(0);
}

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

StreamHub::StreamHub(const nlohmann::json& scenario) : impl_(new Impl(scenario)) {}
StreamHub::~StreamHub() {
    // Deleted here, where Impl is a complete type; the hub can't be copied, so there is a single
    // owner.
    delete impl_;
}

void StreamHub::on_rest_request(const AnsweredRequest& request) {
    impl_->on_rest_request(request);
}

// Picks the section of the account last switched to, or the general "stream" section if that
// account has none of its own. The result is a reference into the scenario, or to the static empty
// object, which is why that object must outlive the call.
const nlohmann::json& StreamHub::Impl::current_section() {
    static const nlohmann::json fallback = nlohmann::json::object();
    std::optional<std::string> account;
    {
        // The lock covers only the copy of the account; the scenario itself is read without it and
        // so must not change while serving.
        std::lock_guard lock(mutex);
        account = current_account;
    }
    const nlohmann::json& root = scenario;
    const nlohmann::json& stream = root.contains("stream") ? root["stream"] : fallback;
    if (account && stream.contains("per_account") && stream["per_account"].contains(*account)) {
        return stream["per_account"][*account];
    }
    return stream.is_object() ? stream : fallback;
}

void StreamHub::Impl::attach(std::shared_ptr<StreamSessionLink> session) {
    std::lock_guard lock(mutex);
    // Sessions don't sign off: the hub holds weak references and clears out ended ones whenever a
    // new one attaches.
    std::erase_if(sessions, [](const auto& weak) { return weak.expired(); });
    sessions.push_back(session);
}

// Takes a snapshot under the lock. Callers then push without holding it, and the shared pointers
// keep each session alive until its push is done.
std::vector<std::shared_ptr<StreamSessionLink>> StreamHub::Impl::open_sessions() {
    std::vector<std::shared_ptr<StreamSessionLink>> open;
    std::lock_guard lock(mutex);
    for (const auto& weak : sessions) {
        if (auto session = weak.lock()) open.push_back(std::move(session));
    }
    return open;
}

void StreamHub::Impl::push(const std::string& frame, std::chrono::milliseconds delay) {
    for (const auto& session : open_sessions()) session->push_text(frame, delay);
}

// Hands over the scenario item itself rather than finished text, so the session can act on members
// such as "close" or "cut_frame".
void StreamHub::Impl::push_item(const nlohmann::json& item, std::chrono::milliseconds delay) {
    for (const auto& session : open_sessions()) session->push_item(item, delay);
}

// Order reactions are tried first and for any method; when one applies, nothing else happens. The
// remaining cases are POST only and chosen by exact path.
void StreamHub::Impl::on_rest_request(const AnsweredRequest& request) {
    const std::string& path = request.path;
    const std::string& raw_query = request.raw_query;
    // Looked up before a switch is handled, so the switch request still sees the previous
    // account's section and the new one counts from the next request.
    const nlohmann::json& section = current_section();
    if (auto reaction = order_reaction(section, request)) {
        push(envelope_frame(reaction->envelope), reaction->delay);
        return;
    }
    if (request.method != "POST") return;
    if (path == "/api/accounts/switch") {
        std::lock_guard lock(mutex);
        current_account = query_value(raw_query, "accountId");
        return;
    }
    if (path == "/api/shortlocate/issue") {
        on_locate_request(section, raw_query);
        return;
    }
    if (path == "/api/orders/historyToOrders" && section.contains("history_reply")) {
        const nlohmann::json& reply = section["history_reply"];
        // The reply may be an object with "envelopes" and a delay, or the envelope or array of
        // envelopes itself.
        push(envelope_frame(reply.contains("envelopes") ? reply["envelopes"] : reply),
             delay_of(reply));
    }
}

void StreamHub::Impl::on_locate_request(const nlohmann::json& section,
                                        const std::string& raw_query) {
    const std::string account = query_value(raw_query, "accountId");
    const std::string symbol = query_value(raw_query, "symbol");
    long long quantity = 0;
    try {
        // A missing or non-numeric quantity throws and leaves 0, so the request is still
        // processed.
        quantity = std::stoll(query_value(raw_query, "quantity"));
    } catch (const std::exception&) {
    }
    long serial = 0;
    {
        // Requests arrive on several connection threads, so the increment needs the lock. The
        // number advances for each locate request, even one that ends up unanswered or gets a
        // scenario reply.
        std::lock_guard lock(mutex);
        serial = ++locate_counter;
    }
    nlohmann::json reply;
    // An absent key leads to the default quote below, while a key set to null means silence.
    if (section.contains("locate_reply")) {
        reply = section["locate_reply"];
        if (reply.is_null()) return;  // the scenario wants the request left unanswered
        // The stream fails in answer to the request: it ends, stalls in a cut frame or
        // carries bytes that are not UTF-8, at a moment the test controls.
        const bool stream_fault =
            reply.is_object() && (reply.contains("close") || reply.contains("drop") ||
                                  reply.contains("cut_frame") || reply.contains("raw_hex"));
        if (stream_fault) {
            push_item(reply, delay_of(reply));
            return;
        }
    } else {
        // The default quote offers the full amount asked for: the first request, for 100 shares,
        // gets id "SLQ-1" with 100 both requested and available.
        reply = {{"type", "SHORT_LOCATE_QUOTE"},
                 {"body",
                  {{"id", "SLQ-" + std::to_string(serial)},
                   {"requestedQuantity", quantity},
                   {"destination", "SIM"},
                   {"status", "QUOTED"},
                   {"availableQuantity", quantity},
                   {"ratePerShare", 0.01},
                   {"createdTime", now_ms()}}}};
    }
    const auto delay = delay_of(reply);
    // Built anew, so only the type, body and padding size are taken from the reply. The account
    // comes from the request, which lets one scenario reply serve any account.
    nlohmann::json envelope = {{"type", reply.value("type", "SHORT_LOCATE_QUOTE")},
                               {"accountId", account},
                               {"body", reply.value("body", nlohmann::json::object())}};
    // Overwrites a symbol given in the scenario, so the quote names the one requested; a body that
    // is not an object has no place for it.
    if (envelope["body"].is_object()) envelope["body"]["symbol"] = symbol;
    // Passed on as a number; envelope_frame turns it into the actual padding.
    if (reply.contains("padding_bytes")) envelope["padding_bytes"] = reply["padding_bytes"];
    push(envelope_frame(envelope), delay);
}

}  // namespace sim
