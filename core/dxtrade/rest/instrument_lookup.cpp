/*
 * Looks up symbols and instrument details over the session's REST calls. Each lookup encodes the
 * caller's text into a URL, lets the status check reduce the reply to a body or an error, and then
 * parses that body. Failures of transport, status and parsing all come back as broker errors. The
 * suggest reader is strict about types but lenient about absent values.
 */
#include "core/dxtrade/rest/instrument_lookup.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/diag/payload_preview.hpp"
#include "core/dxtrade/http/status_error.hpp"
#include "core/dxtrade/http/url_encode.hpp"
#include "core/json/json_document.hpp"
#include "core/model/record_json.hpp"
#include "core/util/format.hpp"

namespace corvdesk::dxtrade {

namespace {

using Json = json::Value;

// Accepts an id of any JSON kind and gives it as text: the string "42" and the number 42 both
// become 42, and null becomes empty text.
std::string id_text(Json id) {
    switch (id.kind()) {
        case json::Kind::String:
            return std::string(id.as_string());
        case json::Kind::Null:
            return {};
        case json::Kind::Float:
            return plain_float(id.as_double());
        // Parsing again into the generic tree sorts the keys, so {"b":1,"a":2} becomes
        // {"a":2,"b":1}.
        case json::Kind::Array:
        case json::Kind::Object:
            // Written as the generic tree writes it (keys sorted), as ids always were.
            return nlohmann::json::parse(id.compact_text(), nullptr, false).dump();
        default:
            return id.compact_text();
    }
}

// Has three outcomes: an error for a value of the wrong type, an empty optional for a missing or
// null one, and otherwise the text. An empty string counts as present.
std::expected<std::optional<std::string>, std::string> optional_text(Json object, const char* key) {
    const auto it = object.find(key);
    if (!it || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return std::unexpected(fmt::format("\"{}\" is not a string", key));
    return std::string(it->as_string());
}

// Reads one suggestion and stops at the first field of the wrong type. The id is the exception,
// since any kind is accepted there.
std::expected<SymbolSearchHit, std::string> read_suggest(Json suggest) {
    if (!suggest.is_object()) return std::unexpected("a suggestion is not an object");
    SymbolSearchHit hit;
    if (const auto id = suggest.find("id")) hit.id = id_text(*id);
    struct Field {
        const char* key;
        std::optional<std::string> SymbolSearchHit::*member;
    };
    // Pairs each JSON key with the member it fills, so a further optional text field needs only a
    // row here. Key and member names may differ, as with "type".
    static constexpr Field kTexts[] = {
        {"name", &SymbolSearchHit::name},
        {"description", &SymbolSearchHit::description},
        {"type", &SymbolSearchHit::instrument_type},
        {"exchange", &SymbolSearchHit::exchange},
    };
    for (const auto& field : kTexts) {
        auto text = optional_text(suggest, field.key);
        if (!text) return std::unexpected(text.error());
        hit.*field.member = std::move(*text);
    }
    // A missing or null tick size leaves the member as it was initialized; a number in quotes is
    // an error.
    if (const auto tick = suggest.find("tickSize"); tick && !tick->is_null()) {
        if (!tick->is_number()) return std::unexpected("\"tickSize\" is not a number");
        hit.tick_size = tick->as_double();
    }
    return hit;
}

}  // namespace

std::expected<std::vector<SymbolSearchHit>, std::string> read_suggest_reply(std::string_view body) {
    const auto document = json::parse(body);
    if (!document) {
        // Excessive nesting gets its own wording; other parse failures pass on the parser's text.
        if (document.error().failure == json::ParseFailure::TooDeep) {
            return std::unexpected("the reply is nested too deeply");
        }
        return std::unexpected(document.error().text);
    }
    const Json reply = document->root();
    if (!reply.is_object()) return std::unexpected("the reply is not an object");
    std::vector<SymbolSearchHit> hits;
    const auto root = reply.find("root");
    // Absent or null means nothing was found, which is a success with no hits. A value of another
    // type is an error, and "suggests" below follows the same rule.
    if (!root || root->is_null()) return hits;
    if (!root->is_object()) return std::unexpected("\"root\" is not an object");
    const auto suggests = root->find("suggests");
    if (!suggests || suggests->is_null()) return hits;
    if (!suggests->is_array()) return std::unexpected("\"suggests\" is not an array");
    for (const Json suggest : suggests->elements()) {
        auto hit = read_suggest(suggest);
        // One bad suggestion fails the whole reply, and the hits already read are discarded.
        if (!hit) return std::unexpected(hit.error());
        hits.push_back(std::move(*hit));
    }
    return hits;
}

BrokerResult<std::vector<SymbolSearchHit>> search_symbol(const Session& session,
                                                         std::string_view text) {
    // Only the search text needs encoding: "A&B" is sent as "A%26B", so its ampersand cannot start
    // another parameter. The repeated instrumentTypes key asks for both kinds.
    const std::string url = fmt::format(
        "{}/api/suggest/multiasset?text={}&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE",
        session.base_url, url_encode(text));
    // The prefix ends in a space because the status text follows directly, as in "search_symbol
    // HTTP 404 ...".
    auto body = body_unless_error(send_request(session, "GET", url, {}), "search_symbol ");
    if (!body) return std::unexpected(std::move(body.error()));
    auto hits = read_suggest_reply(*body);
    if (!hits)
        return std::unexpected(BrokerError::http("search_symbol parse error: " + hits.error()));
    return std::move(*hits);
}

// Follows the same path as the search, but the whole document root is handed to the instrument
// reader, whose error text is wrapped as a parse error.
BrokerResult<Instrument> get_instrument_info(const Session& session, std::string_view symbol) {
    const std::string url =
        fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                    session.base_url, url_encode(symbol));
    auto body = body_unless_error(send_request(session, "GET", url, {}), "get_instrument_info ");
    if (!body) return std::unexpected(std::move(body.error()));
    const auto document = json::parse(*body);
    if (!document) {
        return std::unexpected(
            BrokerError::http("get_instrument_info parse error: " + document.error().text));
    }
    auto instrument = read_instrument(document->root());
    if (!instrument) {
        return std::unexpected(
            BrokerError::http("get_instrument_info parse error: " + instrument.error()));
    }
    return std::move(*instrument);
}

}  // namespace corvdesk::dxtrade
