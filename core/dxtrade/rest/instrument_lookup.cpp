#include "core/dxtrade/rest/instrument_lookup.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/diag/payload_preview.hpp"
#include "core/dxtrade/http/status_error.hpp"
#include "core/dxtrade/http/url_encode.hpp"
#include "core/model/record_json.hpp"
#include "core/util/format.hpp"
#include "core/util/json_parse.hpp"

namespace corvdesk::dxtrade {

namespace {

using Json = nlohmann::json;

std::string id_text(const Json& id) {
    if (id.is_string()) return id.get<std::string>();
    if (id.is_null()) return {};
    if (id.is_number_integer()) return id.dump();
    if (id.is_number_float()) return plain_float(id.get<double>());
    return id.dump();
}

std::expected<std::optional<std::string>, std::string> optional_text(const Json& object,
                                                                     const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return std::unexpected(fmt::format("\"{}\" is not a string", key));
    return it->get<std::string>();
}

std::expected<SymbolSearchHit, std::string> read_suggest(const Json& suggest) {
    if (!suggest.is_object()) return std::unexpected("a suggestion is not an object");
    SymbolSearchHit hit;
    if (const auto id = suggest.find("id"); id != suggest.end()) hit.id = id_text(*id);
    struct Field {
        const char* key;
        std::optional<std::string> SymbolSearchHit::*member;
    };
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
    if (const auto tick = suggest.find("tickSize"); tick != suggest.end() && !tick->is_null()) {
        if (!tick->is_number()) return std::unexpected("\"tickSize\" is not a number");
        hit.tick_size = tick->get<double>();
    }
    return hit;
}

}  // namespace

std::expected<std::vector<SymbolSearchHit>, std::string> read_suggest_reply(std::string_view body) {
    if (!nesting_within(body)) return std::unexpected("the reply is nested too deeply");
    Json reply;
    try {
        reply = Json::parse(body);
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!reply.is_object()) return std::unexpected("the reply is not an object");
    std::vector<SymbolSearchHit> hits;
    const auto root = reply.find("root");
    if (root == reply.end() || root->is_null()) return hits;
    if (!root->is_object()) return std::unexpected("\"root\" is not an object");
    const auto suggests = root->find("suggests");
    if (suggests == root->end() || suggests->is_null()) return hits;
    if (!suggests->is_array()) return std::unexpected("\"suggests\" is not an array");
    for (const auto& suggest : *suggests) {
        auto hit = read_suggest(suggest);
        if (!hit) return std::unexpected(hit.error());
        hits.push_back(std::move(*hit));
    }
    return hits;
}

BrokerResult<std::vector<SymbolSearchHit>> search_symbol(const Session& session,
                                                         std::string_view text) {
    const std::string url = fmt::format(
        "{}/api/suggest/multiasset?text={}&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE",
        session.base_url, url_encode(text));
    auto body = body_unless_error(send_request(session, "GET", url, {}), "search_symbol ");
    if (!body) return std::unexpected(std::move(body.error()));
    auto hits = read_suggest_reply(*body);
    if (!hits)
        return std::unexpected(BrokerError::http("search_symbol parse error: " + hits.error()));
    return std::move(*hits);
}

BrokerResult<Instrument> get_instrument_info(const Session& session, std::string_view symbol) {
    const std::string url =
        fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                    session.base_url, url_encode(symbol));
    auto body = body_unless_error(send_request(session, "GET", url, {}), "get_instrument_info ");
    if (!body) return std::unexpected(std::move(body.error()));
    auto document = parse_json(*body);
    if (!document) {
        return std::unexpected(
            BrokerError::http("get_instrument_info parse error: " + document.error()));
    }
    auto instrument = read_instrument(*document);
    if (!instrument) {
        return std::unexpected(
            BrokerError::http("get_instrument_info parse error: " + instrument.error()));
    }
    return std::move(*instrument);
}

}  // namespace corvdesk::dxtrade
