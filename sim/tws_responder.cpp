/*
 * Plays the server side of one connection out of a scenario section. parse_client_range and
 * handshake_reply settle the version; a TwsResponder then takes decoded requests through
 * on_request. There, answer builds the normal reply and updates the subscriptions and the order
 * book, after which a matching scenario rule may have apply_fault rework that reply. START_API
 * must come first, as it claims the client id that lets other requests through. Pushes that belong
 * to a subscription carry a guard, which still_subscribed checks against what is open.
 */
#include "tws_responder.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "hex.hpp"
#include "tws_faults.hpp"
#include "tws_fields.hpp"
#include "tws_messages.hpp"
#include "tws_wire.hpp"

namespace sim::tws {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// What a server sends after START_API when the scenario names no notices.
const json kDefaultNotices = json::array({
    {{"code", 2104}, {"text", "Market data farm connection is OK:usfarm"}},
    {{"code", 2106}, {"text", "HMDS data farm connection is OK:ushmds"}},
    {{"code", 2158}, {"text", "Sec-def data farm connection is OK:secdefnj"}},
});

// Matching symbols answers hold at most this many contracts, as the broker's do.
constexpr std::size_t kMaxSymbolSamples = 16;
// The most a "repeat" or "samples_repeat" multiplies.
constexpr long long kMaxScheduleRepeat = 5'000'000;

// A key that is missing or not a number gives no delay. Fractions are cut: 1.9 becomes 1 ms.
milliseconds after_ms(const json& item, const char* key = "after_ms") {
    const auto found = item.find(key);
    if (found == item.end() || !found->is_number()) return milliseconds(0);
    return milliseconds(found->get<long long>());
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string now_gmt() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y%m%d %H:%M:%S Greenwich Mean Time", &parts);
    return buffer;
}

// "yyyymmdd-hh:mm:ss" (UTC, the form some accounts get in executions) or "yyyymmdd hh:mm:ss
// UTC" of the moment `seconds` ago, for scenarios whose history must lie in today's range.
std::string utc_seconds_ago(long long seconds, bool zone_named) {
    const std::time_t then = std::time(nullptr) - seconds;
    std::tm parts{};
    gmtime_r(&then, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, zone_named ? "%Y%m%d %H:%M:%S UTC" : "%Y%m%d-%H:%M:%S",
                  &parts);
    return buffer;
}

// Compares the message first and then the field values. All entries of "match" must hold, on exact
// text: 5 and "5" both match a field sent as 5, but not one sent as 5.0. A field that was not
// decoded reads as empty, so an expected "" matches it.
bool rule_matches(const json& rule, const DecodedRequest& request) {
    const auto message_key = rule.find("message");
    if (message_key == rule.end()) return false;
    const std::string wanted =
        message_key->is_string() ? message_key->get<std::string>() : message_key->dump();
    if (client_message_id(wanted) != request.message_id) return false;
    if (const auto match = rule.find("match"); match != rule.end() && match->is_object()) {
        for (const auto& [key, value] : match->items()) {
            const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            if (request.text(key.c_str()) != text) return false;
        }
    }
    return true;
}

}  // namespace

// Reads the client's version offer, a range or a single version, with options after a blank. In
// "v100..176 +X" the blank is at 9, so the 8 characters after the v give "100..176" and options is
// "+X"; "v176" gives 176 for both ends. Text that does not fit yields nullopt.
std::optional<ClientRange> parse_client_range(const std::string& text) {
    if (text.size() < 2 || text[0] != 'v') return std::nullopt;
    const auto blank = text.find(' ');
    const std::string range = text.substr(1, blank == std::string::npos ? blank : blank - 1);
    ClientRange out;
    if (blank != std::string::npos) out.options = text.substr(blank + 1);
    long long low = 0;
    long long high = 0;
    if (const auto dots = range.find(".."); dots != std::string::npos) {
        if (!parse_int(range.substr(0, dots), low) || !parse_int(range.substr(dots + 2), high)) {
            return std::nullopt;
        }
    } else if (parse_int(range, low)) {
        high = low;
    } else {
        return std::nullopt;
    }
    // The upper bound also keeps both ends inside int for the casts below.
    if (low <= 0 || high < low || high > 100000) return std::nullopt;
    out.min_version = static_cast<int>(low);
    out.max_version = static_cast<int>(high);
    return out;
}

HandshakeReply handshake_reply(const json& section, const ClientRange& range) {
    const int server = section.value("server_version", kDefaultServerVersion);
    HandshakeReply reply{std::min(range.max_version, server), {}};
    std::string version_text = std::to_string(reply.version);
    if (const auto forced = section.find("reply_version"); forced != section.end()) {
        version_text = forced->is_string() ? forced->get<std::string>() : forced->dump();
        long long parsed = 0;
        // A forced text that is no number still goes to the client, while reply.version keeps the
        // negotiated value.
        if (parse_int(version_text, parsed)) reply.version = static_cast<int>(parsed);
    }
    // Looked at after reply_version, so a scenario can give its own bytes and still set
    // reply.version. The bytes replace the whole message, with no framing added.
    if (const auto raw = section.find("reply_hex"); raw != section.end() && raw->is_string()) {
        reply.bytes = bytes_of_hex(raw->get<std::string>());
        return reply;
    }
    reply.bytes = message({version_text, section.value("connection_time", now_gmt())});
    return reply;
}

TwsResponder::TwsResponder(json section, TwsBook& book, int version)
    : section_(std::move(section)), book_(book), version_(version) {}

// client_id_ is empty when the claim was refused; releasing without this test could free an id
// that another connection holds.
TwsResponder::~TwsResponder() {
    if (client_id_) book_.release_client(*client_id_);
}

// Tells whether a delayed push is still wanted. The guard is empty for pushes tied to no
// subscription, "positions", or a four-character prefix and a request id: "pnl:7" holds while 7 is
// in pnl_open_. Text of another form counts as ended.
bool TwsResponder::still_subscribed(const std::string& guard) const {
    if (guard.empty()) return true;
    if (guard == "positions") return positions_open_;
    long long id = 0;
    if (guard.starts_with("pnl:") && parse_int(guard.substr(4), id)) return pnl_open_.contains(id);
    if (guard.starts_with("mkt:") && parse_int(guard.substr(4), id)) {
        return market_data_open_.contains(id);
    }
    return false;
}

// A missing key or a value that is no array gives an empty list, and items that are not objects
// are dropped. Positions in the result are those among the objects, and matching_rule keys its
// counters by them.
std::vector<json> TwsResponder::section_objects(const char* key) const {
    std::vector<json> out;
    const auto found = section_.find(key);
    if (found == section_.end() || !found->is_array()) return out;
    for (const json& item : *found) {
        if (item.is_object()) out.push_back(item);
    }
    return out;
}

// The MANAGED_ACCTS list: "accounts_text" as it stands, else "accounts" joined by commas.
std::string TwsResponder::accounts_text() const {
    // The presence of the key decides, not its content, so a scenario can send a list the joined
    // form would not produce.
    if (const auto text = section_.find("accounts_text"); text != section_.end()) {
        return field_text(*text, Kind::Text);
    }
    std::string out;
    for (const json& id : section_.value("accounts", json::array({"DU1234567"}))) {
        if (!out.empty()) out += ',';
        out += field_text(id, Kind::Text);
    }
    return out;
}

std::vector<std::string> TwsResponder::error(long long id, int code,
                                             const std::string& text) const {
    return error_fields(id, code, text, version_);
}

std::vector<Outgoing> TwsResponder::on_request(const DecodedRequest& request) {
    // Before START_API a server answers nothing.
    if (!client_id_ && request.message_id != kStartApi) return {};
    // A second START_API is dropped, so the connection keeps the client id it claimed first.
    if (client_id_ && request.message_id == kStartApi) return {};
    // Runs before the rules are looked at, so subscriptions, the client id and the order book
    // change even when a fault then alters the reply.
    Answer normal = answer(request);
    if (auto rule = matching_rule(request))
        return apply_fault(*rule, request, std::move(normal), version_);
    std::vector<Outgoing> out;
    // The messages due now are joined into one send. The second test keeps an answer that has no
    // messages but must still close or reset the connection.
    if (!normal.now.empty() || normal.after != Outgoing::After::Nothing) {
        out.push_back(outgoing(milliseconds(0), messages(normal.now), normal.after));
    }
    for (auto& later : normal.later) out.push_back(std::move(later));
    return out;
}

// Finds the first rule in scenario order that applies. A request counts only for the matching
// rules the scan reaches. With "skip" 1 and "times" 2, the first match is passed over, the second
// and third use the rule, and from the fourth on the scan moves to later rules. Without an integer
// "times" the rule has no end.
std::optional<json> TwsResponder::matching_rule(const DecodedRequest& request) {
    const auto rules = section_objects("requests");
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!rule_matches(rules[i], request)) continue;
        // "skip": the first N matching requests get their normal answer (a request that fails
        // only after the connect); "times": the rule applies to N requests after those.
        const long long seen = rule_seen_[i]++;
        const long long skip = rules[i].value("skip", 0LL);
        if (seen < skip) continue;
        const auto times = rules[i].find("times");
        if (times != rules[i].end() && times->is_number_integer() &&
            rule_uses_[i] >= times->get<long long>()) {
            continue;
        }
        ++rule_uses_[i];
        return rules[i];
    }
    return std::nullopt;
}

// Dispatches a request to its normal answer. The request id is parsed here, so the handlers that
// take one can rely on a number. Messages without a case, unknown ids included, get an empty
// answer.
Answer TwsResponder::answer(const DecodedRequest& request) {
    long long request_id = 0;
    const bool needs_request_id =
        request.message_id == kReqAccountSummary || request.message_id == kReqPnl ||
        request.message_id == kReqMatchingSymbols || request.message_id == kReqContractData ||
        request.message_id == kCancelAccountSummary || request.message_id == kCancelPnl ||
        request.message_id == kReqMktData || request.message_id == kCancelMktData ||
        request.message_id == kReqExecutions;
    // The error carries id -1, as there is no usable request id to tie it to.
    if (needs_request_id && !parse_int(request.text("req_id"), request_id)) {
        return {
            {error(-1, 320,
                   "Error reading request. " + request.name + ": the request id is not a number")},
            {}};
    }
    switch (request.message_id) {
        case kStartApi:
            return start_api(request);
        case kReqManagedAccts:
            return {{managed_accounts_fields(accounts_text())}, {}};
        case kReqIds:
            return {{next_valid_id_fields(book_.next_valid_id())}, {}};
        case kReqPositions:
            return positions();
        case kCancelPositions:
            // Updates already queued under the "positions" guard fail their check from now on.
            positions_open_ = false;
            return {};
        case kReqAllOpenOrders:
            return open_orders();
        case kReqAccountSummary:
            return account_summary(request_id);
        case kCancelAccountSummary:
            // Frees a place under the limit in account_summary; an id that is not open is ignored.
            summaries_open_.erase(request_id);
            return {};
        case kReqPnl:
            return pnl(request_id, request.text("account"));
        case kCancelPnl:
            pnl_open_.erase(request_id);
            return {};
        case kReqMatchingSymbols:
            return matching_symbols(request_id, request.text("pattern"));
        case kReqContractData:
            return contract_data(request, request_id);
        case kPlaceOrder:
            return place_order(request);
        // Gets no reply; the type is kept for the market data requests that follow. Text that is
        // no number leaves the earlier type in place.
        case kReqMarketDataType: {
            long long type = 0;
            if (parse_int(request.text("market_data_type"), type)) {
                market_data_type_ = static_cast<int>(type);
            }
            return {};
        }
        case kReqMktData:
            return market_data(request, request_id);
        case kCancelMktData:
            return cancel_market_data(request_id);
        case kReqExecutions:
            return executions(request_id, request.text("account"));
        case kReqCompletedOrders:
            return completed_orders();
        case kCancelOrder: {
            long long order_id = 0;
            if (!parse_int(request.text("order_id"), order_id)) {
                return {{error(-1, 320,
                               "Error reading request. CANCEL_ORDER: the order id is "
                               "not a number")},
                        {}};
            }
            return cancel_order(order_id);
        }
        default:
            return {};
    }
}

// Opens the session: claims the client id, then sends accounts, next order id and notices, and
// queues the schedule. Both failures answer with an error and a close and leave client_id_ empty,
// so on_request goes on ignoring other messages.
Answer TwsResponder::start_api(const DecodedRequest& request) {
    Answer out;
    long long client_id = 0;
    if (!parse_int(request.text("client_id"), client_id)) {
        out.now.push_back(error(-1, 320,
                                "Error reading request. START_API: the client id is not "
                                "a number"));
        out.after = Outgoing::After::Close;
        return out;
    }
    if (!book_.claim_client(client_id)) {
        out.now.push_back(error(-1, 326,
                                "Unable to connect as the client id is already in use. Retry "
                                "with a unique client id."));
        out.after = Outgoing::After::Close;
        return out;
    }
    client_id_ = client_id;
    const auto accounts = managed_accounts_fields(accounts_text());
    const auto next_id = next_valid_id_fields(book_.next_valid_id());
    std::vector<std::vector<std::string>> startup;
    if (section_.value("next_id_first", false)) {
        startup = {next_id, accounts};
    } else {
        startup = {accounts, next_id};
    }
    // The defaults replace a missing key only; an empty "notices" array sends none.
    for (const json& notice : section_.value("notices", kDefaultNotices)) {
        startup.push_back(error(notice.value("id", -1LL), notice.value("code", 2104),
                                notice.value("text", std::string())));
    }
    const milliseconds start_delay = after_ms(section_, "start_delay_ms");
    // A delay holds back the startup messages but not the session: client_id_ is already set, so
    // requests arriving in the meantime are answered.
    if (start_delay.count() > 0) {
        out.later.push_back(outgoing(start_delay, messages(startup), Outgoing::After::Nothing));
    } else {
        out.now = std::move(startup);
    }
    for (auto& push : scheduled_pushes()) {
        // Shifts the schedule with the startup messages: with a start delay of 500 ms, a push set
        // for 200 ms is due at 700 ms.
        push.delay += start_delay;
        out.later.push_back(std::move(push));
    }
    return out;
}

// The scenario's "schedule": pushes timed from the connection's start.
std::vector<Outgoing> TwsResponder::scheduled_pushes() {
    std::vector<Outgoing> out;
    // The first key found, in the order of the tests below, decides what an item sends; other
    // kinds in the same item are ignored.
    for (const json& item : section_objects("schedule")) {
        Outgoing push = outgoing(after_ms(item), {});
        // "repeat": the item's message this many times in one go (a flood), capped.
        const long long repeat = std::clamp(item.value("repeat", 1LL), 1LL, kMaxScheduleRepeat);
        // The callback keeps its own copy of the order, since the item is gone by the time the
        // push goes out. It also holds this, so it must not run after the responder is destroyed.
        if (const auto order = item.find("order"); order != item.end() && order->is_object()) {
            // The book learns the change when it is pushed, so open-orders requests before
            // then still see the order as it was.
            push.on_send = [this, order = *order] { book_.upsert(order); };
            push.bytes = message(open_order_fields(*order, version_));
            // A missing "order_status" counts as true here, so the status message is left out only
            // for an explicit false.
            if (order->value("order_status", json(true)) != json(false)) {
                push.bytes += message(order_status_fields(*order));
            }
        } else if (const auto status = item.find("order_status"); status != item.end()) {
            // order_status_fields expects an order, so the bare status is wrapped in one that
            // holds nothing else.
            push.bytes = message(order_status_fields(json{{"order_status", *status}}));
        } else if (const auto position = item.find("position"); position != item.end()) {
            push.bytes = message(position_fields(*position));
        } else if (const auto err = item.find("error"); err != item.end() && err->is_object()) {
            push.bytes = message(error(err->value("id", -1LL), err->value("code", 0),
                                       err->value("text", std::string())));
        } else if (const auto fields = item.find("fields"); fields != item.end()) {
            // Strings lose their JSON quotes and other values become JSON text, so "5" and 5 give
            // the same field.
            std::vector<std::string> texts;
            for (const json& field : *fields) {
                texts.push_back(field.is_string() ? field.get<std::string>() : field.dump());
            }
            push.bytes = message(texts);
        } else if (const auto raw = item.find("bytes_hex"); raw != item.end()) {
            // Sent without framing, which allows a wrong length or half a message.
            push.bytes = bytes_of_hex(raw->get<std::string>());
        } else if (item.value("close", false)) {
            push.after = Outgoing::After::Close;
        } else if (item.value("reset", false)) {
            push.after = Outgoing::After::Reset;
        } else {
            continue;
        }
        if (repeat > 1) {
            // The single message is copied because push.bytes grows in the loop. One is already
            // there, so the loop starts at 1: a repeat of 3 appends two more. Reserving first
            // avoids repeated reallocation at large counts.
            const std::string one = push.bytes;
            push.bytes.reserve(one.size() * static_cast<std::size_t>(repeat));
            for (long long i = 1; i < repeat; ++i) push.bytes += one;
        }
        out.push_back(std::move(push));
    }
    return out;
}

// Sends the scenario's positions and the end marker, and opens the subscription that guards the
// later updates. The state is one flag per connection, as this request carries no id.
Answer TwsResponder::positions() {
    positions_open_ = true;
    Answer out;
    for (const json& position : section_objects("positions"))
        out.now.push_back(position_fields(position));
    out.now.push_back(end_fields(kPositionEnd));
    for (const json& update : section_objects("position_updates")) {
        out.later.push_back(outgoing(after_ms(update), message(position_fields(update)),
                                     Outgoing::After::Nothing, "positions"));
    }
    return out;
}

// Reads from the book rather than the scenario, so the list reflects what the session has done to
// the book.
Answer TwsResponder::open_orders() {
    Answer out;
    for (const json& order : book_.open_orders()) {
        // "fields": this order's OPEN_ORDER exactly as given (an order a client cannot read).
        if (const auto raw = order.find("fields"); raw != order.end() && raw->is_array()) {
            std::vector<std::string> texts;
            for (const json& field : *raw) {
                texts.push_back(field.is_string() ? field.get<std::string>() : field.dump());
            }
            out.now.push_back(std::move(texts));
            // Passes over the status message too: an order given as raw fields gets nothing beyond
            // them.
            continue;
        }
        out.now.push_back(open_order_fields(order, version_));
        if (order.value("order_status", json(true)) != json(false)) {
            out.now.push_back(order_status_fields(order));
        }
    }
    out.now.push_back(end_fields(kOpenOrderEnd));
    return out;
}

// Sends the summary once and keeps the request id open until it is cancelled. With 1 and 2 open, 3
// is refused until one is cancelled. The duplicate test comes first, so asking for 2 again reports
// the duplicate and not the limit.
Answer TwsResponder::account_summary(long long request_id) {
    if (summaries_open_.contains(request_id)) {
        return {{error(request_id, 322, "Error processing request. Duplicate ticker id")}, {}};
    }
    if (summaries_open_.size() >= 2) {
        return {{error(request_id, 322,
                       "Error processing request. Maximum number of account summary requests "
                       "exceeded")},
                {}};
    }
    summaries_open_.insert(request_id);
    Answer out;
    for (const json& entry : section_objects("account_summary")) {
        out.now.push_back(account_summary_fields(request_id, entry));
    }
    out.now.push_back(end_fields(kAccountSummaryEnd, request_id));
    return out;
}

// Answers from the first "pnl" entry with exactly the account asked for, and queues its updates
// under a guard for this request. The id is opened only when an entry is found.
Answer TwsResponder::pnl(long long request_id, const std::string& account) {
    Answer out;
    for (const json& entry : section_objects("pnl")) {
        if (entry.value("account", std::string()) != account) continue;
        pnl_open_.insert(request_id);
        // Carries the running values between updates: if the entry has 1 and 2, an update of the
        // second to 5 sends 1 and 5, and a following one of the first to 3 sends 3 and 5.
        json values = entry;
        out.now.push_back(pnl_fields(request_id, values));
        const std::string guard = "pnl:" + std::to_string(request_id);
        for (const json& update : entry.value("updates", json::array())) {
            if (!update.is_object()) continue;
            // An update names only what changes; the rest keeps its last value.
            for (const auto& [key, value] : update.items()) values[key] = value;
            // The delay is read from the update and not from values, so an update without
            // "after_ms" does not inherit the previous one.
            out.later.push_back(outgoing(after_ms(update), message(pnl_fields(request_id, values)),
                                         Outgoing::After::Nothing, guard));
        }
        return out;
    }
    return out;  // an unknown account: no answer, as servers often do
}

// Finds contracts whose symbol starts with the pattern or whose description contains it, without
// regard to case. An empty pattern needs its own test, since it would otherwise match everything.
// Hits past the cap are dropped, in scenario order.
Answer TwsResponder::matching_symbols(long long request_id, const std::string& pattern) {
    const std::string wanted = upper(pattern);
    std::vector<json> found;
    for (const json& contract : section_objects("symbols")) {
        const std::string symbol = upper(contract.value("symbol", std::string()));
        const std::string description = upper(contract.value("description", std::string()));
        const bool hit = !wanted.empty() && (symbol.starts_with(wanted) ||
                                             description.find(wanted) != std::string::npos);
        if (hit && found.size() < kMaxSymbolSamples) found.push_back(contract);
    }
    // "samples_repeat": every hit that many times, past the usual 16 (a huge answer).
    const long long repeat =
        std::clamp(section_.value("samples_repeat", 1LL), 1LL, kMaxScheduleRepeat);
    auto fields = symbol_samples_fields(request_id, found, version_);
    if (repeat > 1) {
        // Id, request id and count, then the contracts' fields: those again and again.
        constexpr std::size_t kHead = 3;
        // A separate copy, because a vector's own range must not be inserted into itself.
        const std::vector<std::string> block(fields.begin() + kHead, fields.end());
        fields.reserve(kHead + block.size() * static_cast<std::size_t>(repeat));
        for (long long i = 1; i < repeat; ++i)
            fields.insert(fields.end(), block.begin(), block.end());
        // The count has to agree with the contracts that follow: 2 hits with a repeat of 3 append
        // the block twice more and give "6".
        fields[kHead - 1] = std::to_string(found.size() * static_cast<std::size_t>(repeat));
    }
    return {{std::move(fields)}, {}};
}

// Sends all contracts that fit, so one symbol can give several answers before the end marker. A
// non-zero con_id decides alone and the symbol is then ignored; 0 means the request gave none.
Answer TwsResponder::contract_data(const DecodedRequest& request, long long request_id) {
    const std::string symbol = upper(request.text("symbol"));
    long long con_id = 0;
    parse_int(request.text("con_id"), con_id);
    Answer out;
    for (const json& contract : section_objects("symbols")) {
        const bool by_id = con_id != 0 && contract.value("con_id", 0LL) == con_id;
        const bool by_symbol =
            !symbol.empty() && upper(contract.value("symbol", std::string())) == symbol;
        if (by_id || (con_id == 0 && by_symbol)) {
            out.now.push_back(contract_data_fields(request_id, contract, version_));
        }
    }
    if (out.now.empty()) {
        // No end marker after this error: that is how servers say "nothing matches".
        out.now.push_back(
            error(request_id, 200, "No security definition has been found for the request"));
        return out;
    }
    out.now.push_back(end_fields(kContractDataEnd, request_id));
    return out;
}

// The scenario contract a request names: by contract id when it gives one, else by symbol.
std::optional<json> TwsResponder::contract_named(const DecodedRequest& request) const {
    // Chooses as contract_data does, but stops at the first match and returns a copy of it.
    const std::string symbol = upper(request.text("symbol"));
    long long con_id = 0;
    parse_int(request.text("con_id"), con_id);
    for (const json& contract : section_objects("symbols")) {
        if (con_id != 0
                ? contract.value("con_id", 0LL) == con_id
                : !symbol.empty() && upper(contract.value("symbol", std::string())) == symbol) {
            return contract;
        }
    }
    return std::nullopt;
}

// A streaming market data request. The scenario's contract says what follows: "shortable"
// (tick 46) and "shortable_shares" (tick 89), optionally "shortable_after_ms" later; a
// "market_data_error" {code, text}; "subscribed" for live data. Without these, only the
// informational answers and a few other ticks come, as for a stock with no shortable data.
Answer TwsResponder::market_data(const DecodedRequest& request, long long request_id) {
    // The refusals below return before market_data_open_ is touched, so a refused request opens
    // nothing. Their order decides which error is sent when several apply.
    const auto contract = contract_named(request);
    if (!contract) {
        return {{error(request_id, 200, "No security definition has been found for the request")},
                {}};
    }
    const std::string generic_ticks = request.text("generic_ticks");
    if (request.text("snapshot") == "1" && !generic_ticks.empty()) {
        return {{error(request_id, 321,
                       "Error validating request.-'bW' : cause - Snapshot market data "
                       "subscription is not applicable to generic ticks")},
                {}};
    }
    if (const auto refusal = contract->find("market_data_error"); refusal != contract->end()) {
        return {{error(request_id, refusal->value("code", 10168),
                       refusal->value("text", std::string("Requested market data is not "
                                                          "subscribed. Delayed market data is "
                                                          "not enabled.")))},
                {}};
    }
    const bool subscribed = contract->value("subscribed", false);
    // Type 1 asks for live data, which an unsubscribed contract does not have here. With another
    // type the request goes on and gets notice 10167 beside its ticks.
    if (!subscribed && market_data_type_ == 1) {
        return {{error(request_id, 354,
                       "Requested market data is not subscribed. Delayed market data is "
                       "available.")},
                {}};
    }
    market_data_open_.insert(request_id);
    Answer out;
    // A subscribed contract reports type 1 whatever was asked for; otherwise the type kept from
    // REQ_MARKET_DATA_TYPE is repeated back.
    out.now.push_back(market_data_type_fields(request_id, subscribed ? 1 : market_data_type_));
    out.now.push_back(tick_req_params_fields(request_id, *contract));
    if (!subscribed) {
        out.now.push_back(error(request_id, 10167,
                                "Requested market data is not subscribed. Displaying delayed "
                                "market data."));
    }
    // Ticks of other types on the same message ids, which a client must tell apart.
    out.now.push_back(tick_fields(kTickGeneric, request_id, kTickHalted, json(0)));
    out.now.push_back(tick_fields(kTickSize, request_id, kTickDelayedVolume, json(1200)));
    // The shortable ticks must be asked for with generic tick 236; without it the answer ends here
    // even if the contract has them.
    if (generic_ticks.find("236") == std::string::npos) return out;

    std::vector<std::vector<std::string>> shortable;
    if (const auto shares = contract->find("shortable_shares"); shares != contract->end()) {
        shortable.push_back(tick_fields(kTickSize, request_id, kTickShortableShares, *shares));
    }
    if (const auto level = contract->find("shortable"); level != contract->end()) {
        shortable.push_back(tick_fields(kTickGeneric, request_id, kTickShortable, *level));
    }
    // With a delay the ticks go out together under a "mkt:" guard, so a cancel in the meantime
    // holds them back; without one they join the immediate answer.
    const milliseconds later = after_ms(*contract, "shortable_after_ms");
    if (later.count() > 0) {
        if (!shortable.empty()) {
            out.later.push_back(outgoing(later, messages(shortable), Outgoing::After::Nothing,
                                         "mkt:" + std::to_string(request_id)));
        }
    } else {
        for (auto& fields : shortable) out.now.push_back(std::move(fields));
    }
    return out;
}

// Closes the request, which also makes the guard of its queued push fail. erase returns how many
// ids it removed, so 0 means the id was not open.
Answer TwsResponder::cancel_market_data(long long request_id) {
    if (market_data_open_.erase(request_id) == 0) {
        return {
            {error(request_id, 300, "Can't find EId with tickerId:" + std::to_string(request_id))},
            {}};
    }
    return {};
}

// The scenario's "executions", each followed by its commission report unless its "commission"
// is false; those of other accounts are left out when the request names one.
Answer TwsResponder::executions(long long request_id, const std::string& account) {
    Answer out;
    for (json execution : section_objects("executions")) {
        if (const auto ago = execution.find("time_ago_s");
            ago != execution.end() && ago->is_number_integer()) {
            // Worked out when the request is answered, so it moves with the clock and replaces a
            // fixed "time".
            execution["time"] = utc_seconds_ago(ago->get<long long>(), false);
        }
        const std::string owner = execution.value("account", std::string());
        // An execution without an account passes the filter whichever account is asked for.
        if (!account.empty() && !owner.empty() && owner != account) continue;
        out.now.push_back(execution_fields(request_id, execution));
        // A missing commission and a commission of 0 both send a report, since the JSON values 0
        // and false do not compare equal.
        if (execution.value("commission", json(0.0)) != json(false)) {
            out.now.push_back(commission_report_fields(execution));
        }
    }
    out.now.push_back(end_fields(kExecutionDataEnd, request_id));
    return out;
}

Answer TwsResponder::completed_orders() {
    Answer out;
    for (json order : section_objects("completed_orders")) {
        if (const auto ago = order.find("completed_ago_s");
            ago != order.end() && ago->is_number_integer()) {
            order["completed_time"] = utc_seconds_ago(ago->get<long long>(), true);
        }
        out.now.push_back(completed_order_fields(order, version_));
    }
    // Written out rather than built with end_fields, which would add a version field after the id.
    out.now.push_back({std::to_string(kCompletedOrdersEnd)});
    return out;
}

// Turns the request into a scenario-style order, lets the book accept or refuse it, and answers
// with the order and its status. client_id_ is read without a test, which relies on on_request
// turning away requests before START_API.
Answer TwsResponder::place_order(const DecodedRequest& request) {
    long long order_id = 0;
    if (!parse_int(request.text("order_id"), order_id)) {
        return {
            {error(-1, 320, "Error reading request. PLACE_ORDER: the order id is not a number")},
            {}};
    }
    json order = json::object();
    // Empty fields are left out so that the message builders use their defaults for them.
    for (const char* key :
         {"symbol", "sec_type", "exchange", "currency", "action", "quantity", "order_type", "tif",
          "account", "outside_rth", "hidden", "order_ref", "oca_group"}) {
        const std::string text = request.text(key);
        if (!text.empty()) order[key] = text;
    }
    for (const char* key : {"limit_price", "aux_price"}) {
        const std::string text = request.text(key);
        // Unlike the keys above, prices are set even when empty: an order sent without a limit
        // price is stored with "0.0".
        order[key] = text.empty() ? "0.0" : text;
    }
    order["order_id"] = order_id;
    order["client_id"] = *client_id_;
    order["status"] = section_.value("place_status", std::string("Submitted"));

    const auto symbols = section_objects("symbols");
    // A scenario with no symbols accepts any symbol. Otherwise the symbol must be listed, in upper
    // or lower case, and an unknown one is refused before the book sees the order.
    if (!symbols.empty()) {
        const auto known = std::find_if(symbols.begin(), symbols.end(), [&](const json& contract) {
            return upper(contract.value("symbol", std::string())) ==
                   upper(order.value("symbol", std::string()));
        });
        if (known == symbols.end()) {
            return {{error(order_id, 200, "No security definition has been found for the request")},
                    {}};
        }
        // The contract id comes from the scenario; the con_id in the request is not used.
        order["con_id"] = known->value("con_id", 0LL);
        if (!known->value("trading_class", std::string()).empty()) {
            order["trading_class"] = known->value("trading_class", std::string());
        }
    }
    // The order is moved away here, so the answer is built from what the book returns. A refusal
    // brings its own id, code and text.
    auto placed = book_.place(std::move(order));
    if (!placed) return {{error(placed.error().id, placed.error().code, placed.error().text)}, {}};
    return {{open_order_fields(*placed, version_), order_status_fields(*placed)}, {}};
}

// On success the client gets the new status and then error 202, a code that confirms the cancel
// rather than a failure. A refusal sends the book's error alone.
Answer TwsResponder::cancel_order(long long order_id) {
    auto cancelled = book_.cancel(order_id);
    if (!cancelled) {
        return {{error(cancelled.error().id, cancelled.error().code, cancelled.error().text)}, {}};
    }
    return {{order_status_fields(*cancelled), error(order_id, 202, "Order Canceled - reason:")},
            {}};
}

}  // namespace sim::tws
