/*
 * Turns a scenario file into checked JSON, then answers lookups against it and builds HTTP replies
 * from its specs. Loading runs in a fixed order: parse, check the shape, then render the stream
 * frames to text. The lookups use indexing and typed reads that lean on the shape check, so a
 * scenario built by other means needs the same shape. Nothing here keeps state between calls
 * except a constant checksum table; the lookups return copies that the caller may change freely.
 */
#include "scenario.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "hex.hpp"
#include "stream_frames.hpp"

namespace sim {

namespace {

using nlohmann::json;

// Stops at the first problem and returns its text. Sections are optional, so an absent one passes,
// and unknown keys are ignored. Each contains() comes before the matching operator[], because
// indexing a const json with a missing key is undefined behaviour. The "stream" section is not
// checked here; prerender_stream_frames does its own type tests.
std::expected<void, std::string> check_shape(const json& scenario) {
    if (!scenario.is_object()) return std::unexpected("the scenario root must be an object");
    if (scenario.contains("login") && !scenario["login"].is_object()) {
        return std::unexpected("\"login\" must be an object");
    }
    if (scenario.contains("base_path")) {
        const json& base = scenario["base_path"];
        // "/dx" passes, while "dx", "/dx/" and a lone "/" are refused: the text has to start with
        // a slash and not end with one.
        if (!base.is_string() || !base.get<std::string>().starts_with('/') ||
            base.get<std::string>().ends_with('/')) {
            return std::unexpected("\"base_path\" must be a text like \"/dx\"");
        }
    }
    if (scenario.contains("instruments") && !scenario["instruments"].is_array()) {
        return std::unexpected("\"instruments\" must be an array");
    }
    if (scenario.contains("http")) {
        const json& http = scenario["http"];
        if (!http.is_object()) return std::unexpected("\"http\" must be an object");
        if (http.contains("routes")) {
            if (!http["routes"].is_array())
                return std::unexpected("\"http.routes\" must be an array");
            for (const json& route : http["routes"]) {
                // find_route reads "path_prefix" whenever "path" is absent, so a route with
                // neither has to be refused here.
                const bool has_path =
                    route.is_object() &&
                    ((route.contains("path") && route["path"].is_string()) ||
                     (route.contains("path_prefix") && route["path_prefix"].is_string()));
                if (!has_path) {
                    return std::unexpected(
                        "every route needs a string \"path\" or \"path_prefix\"");
                }
                if (route.contains("except") && !route["except"].is_array()) {
                    return std::unexpected("a route's \"except\" must be an array of paths");
                }
            }
        }
    }
    if (scenario.contains("tws")) {
        const json& tws = scenario["tws"];
        if (!tws.is_object()) return std::unexpected("\"tws\" must be an object");
        for (const char* key :
             {"accounts", "notices", "positions", "position_updates", "open_orders",
              "account_summary", "pnl", "symbols", "schedule", "requests", "clients_in_use"}) {
            if (tws.contains(key) && !tws[key].is_array()) {
                return std::unexpected(std::string("\"tws.") + key + "\" must be an array");
            }
        }
        for (const json& rule : tws.value("requests", json::array())) {
            if (!rule.is_object() || !rule.contains("message")) {
                return std::unexpected("every \"tws.requests\" rule needs a \"message\"");
            }
        }
    }
    return {};
}

// The CRC-32 that gzip uses, taken a byte at a time through a table. The register starts with all
// bits set and is inverted at the end, so empty data gives 0.
std::uint32_t crc32(const std::string& data) {
    // Built on the first call and shared afterwards; initialising a function-local static is
    // thread-safe, so connection threads may arrive here together.
    static const auto kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) crc = kTable[(crc ^ byte) & 0xff] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Low byte first whatever the host's byte order: 0x12345678 is appended as 78 56 34 12.
void put_le32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A valid gzip member made of stored (uncompressed) deflate blocks: enough for a client to
// exercise its decoding without a compression library here.
std::string gzip_stored(const std::string& data) {
    // The explicit length is needed because the literal contains zero bytes, which would otherwise
    // end the string early.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    std::size_t offset = 0;
    // A stored block holds at most 65535 bytes, as its length field has 16 bits. 70000 bytes
    // become a block of 65535 and a last one of 4465. The test sits at the end so that empty data
    // still gets the one final block that deflate requires.
    do {
        const std::size_t chunk = std::min<std::size_t>(data.size() - offset, 65535);
        const bool last = offset + chunk == data.size();
        // Bit 0 marks the final block and the zero type bits mean stored.
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(chunk & 0xff);
        out += static_cast<char>(chunk >> 8);
        // The length is followed by its one's complement, which decoders verify: 4465 is 71 11,
        // then 8e ee.
        out += static_cast<char>(~chunk & 0xff);
        out += static_cast<char>((~chunk >> 8) & 0xff);
        out.append(data, offset, chunk);
        offset += chunk;
    } while (offset < data.size());
    // The trailer describes the uncompressed data: checksum first, then the size modulo 2^32.
    put_le32(out, crc32(data));
    put_le32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

// The stream's envelope frames become their text once, here: a session then sends a copy of the
// text instead of rendering a large snapshot after the upgrade, and copying a section per
// session or request stays cheap.
void prerender_stream_frames(json& scenario) {
    const auto render = [](json& section) {
        // "stream" has not been through check_shape, so a section of another form is left as it
        // is.
        if (!section.is_object() || !section.contains("frames") || !section["frames"].is_array())
            return;
        for (json& item : section["frames"]) {
            if (!item.is_object() || !item.contains("envelopes")) continue;
            item["raw"] = envelope_frame(item["envelopes"]);
            // The text in "raw" replaces the envelope tree, so later copies of the section don't
            // carry both.
            item.erase("envelopes");
        }
    };
    if (!scenario.contains("stream")) return;
    json& stream = scenario["stream"];
    render(stream);
    // StreamHub may hand out either the general section or one account's, so both kinds are
    // rendered.
    if (stream.is_object() && stream.contains("per_account") && stream["per_account"].is_object()) {
        for (auto& [account, section] : stream["per_account"].items()) render(section);
    }
}

}  // namespace

std::expected<json, std::string> load_scenario(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::unexpected("cannot open scenario file " + path);
    std::stringstream text;
    text << file.rdbuf();
    // With exceptions turned off, bad input, an empty file included, yields a discarded value that
    // the next line turns into an error.
    json scenario = json::parse(text.str(), nullptr, false);
    if (scenario.is_discarded()) return std::unexpected("scenario file " + path + " is not JSON");
    if (auto shape = check_shape(scenario); !shape) return std::unexpected(shape.error());
    prerender_stream_frames(scenario);
    return scenario;
}

// Routes are tried in file order and the first full match wins, so a narrow route has to stand
// before a broad one. When a route has a "path", it is compared exactly and "path_prefix" is not
// consulted.
std::optional<json> find_route(const json& scenario, const SimRequest& request) {
    const auto http = scenario.find("http");
    if (http == scenario.end() || !http->contains("routes")) return std::nullopt;
    for (const json& route : (*http)["routes"]) {
        if (route.contains("path")) {
            if (route["path"].get<std::string>() != request.path) continue;
        } else if (!request.path.starts_with(route["path_prefix"].get<std::string>())) {
            continue;
        }
        // Exceptions are whole paths, not prefixes: excepting "/api/a" still lets "/api/a/b" match
        // a prefix route "/api".
        if (route.contains("except") && std::find(route["except"].begin(), route["except"].end(),
                                                  json(request.path)) != route["except"].end()) {
            continue;
        }
        // Without a "method" the route takes any; the comparison is case-sensitive.
        if (route.contains("method") && route["method"].get<std::string>() != request.method) {
            continue;
        }
        bool query_matches = true;
        if (route.contains("query") && route["query"].is_object()) {
            // Each listed parameter has to be present with the same decoded value; extra ones in
            // the request don't matter. A wanted "A B" matches "?s=A+B&x=1" for the name "s". A
            // wanted value that is not a string, such as 5, never matches.
            for (const auto& [name, wanted] : route["query"].items()) {
                const auto value = request.query(name);
                if (!value || !wanted.is_string() || *value != wanted.get<std::string>()) {
                    query_matches = false;
                    break;
                }
            }
        }
        if (query_matches) return route;
    }
    return std::nullopt;
}

// Fields are read with defaults, so an empty object gives an empty reply with `default_status`. A
// field of the wrong type makes the json library throw.
SimResponse reply_from_spec(const json& spec, unsigned default_status) {
    SimResponse response;
    response.status = spec.value("status", default_status);
    if (const auto headers = spec.find("headers"); headers != spec.end()) {
        if (headers->is_array()) {
            // The array form can repeat a name, which an object cannot; entries that are not pairs
            // are skipped.
            for (const json& pair : *headers) {
                if (pair.is_array() && pair.size() == 2) {
                    response.headers.emplace_back(pair[0].get<std::string>(),
                                                  pair[1].get<std::string>());
                }
            }
        } else if (headers->is_object()) {
            for (const auto& [name, value] : headers->items()) {
                response.headers.emplace_back(name, value.get<std::string>());
            }
        }
    }
    // One body source is used, in the order "body_text", "body_hex", "body".
    if (spec.contains("body_text")) {
        response.body = spec["body_text"].get<std::string>();
    } else if (spec.contains("body_hex")) {
        response.body = bytes_of_hex(spec["body_hex"].get<std::string>());
    } else if (spec.contains("body")) {
        response.body = spec["body"].dump();
        // A Content-Type from the scenario, in any letter case, suppresses the JSON default, so a
        // test can send a deliberate mismatch.
        const bool typed =
            std::any_of(response.headers.begin(), response.headers.end(),
                        [](const auto& h) { return iequals(h.first, "Content-Type"); });
        if (!typed) response.headers.emplace_back("Content-Type", "application/json");
    }
    // Compression comes last, since it wraps whichever body was chosen above.
    if (spec.value("encoding", std::string()) == "gzip") {
        response.body = gzip_stored(response.body);
        response.headers.emplace_back("Content-Encoding", "gzip");
    }
    response.delay = std::chrono::milliseconds(spec.value("delay_ms", 0));
    response.drop_connection = spec.value("drop", false);
    response.close_after = spec.value("close_after", false);
    return response;
}

// Returns the first entry whose symbol is equal, case included; entries that are not objects are
// skipped.
std::optional<json> find_instrument(const json& scenario, const std::string& symbol) {
    const auto instruments = scenario.find("instruments");
    if (instruments == scenario.end()) return std::nullopt;
    for (const json& instrument : *instruments) {
        if (instrument.is_object() && instrument.value("symbol", std::string()) == symbol) {
            return instrument;
        }
    }
    return std::nullopt;
}

}  // namespace sim
