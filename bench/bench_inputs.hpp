// Realistic stream and REST inputs built in code, shared by the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace corvdesk::bench {

// One order object with all 28 record keys, one leg and a small "instruments" value, about
// 900 bytes, shaped like the orders the DXtrade stream pushes.
inline std::string order_json(int i) {
    // Every fifth order is filled, starting with order 0, so 500 orders hold 100 filled ones. The
    // flag drives status, quantities, averagePrice and lastFillTime together: order 5 has 350
    // filled and 0 remaining, order 7 has 0 filled and 450 remaining.
    const bool filled = i % 5 == 0;
    // Quarter steps are exact in binary, so prices print short. They run from 100 to 349 and start
    // over after 997 orders; order 7 gets 101.75.
    const double price = 100.0 + (i % 997) * 0.25;
    // Doubled braces print as single ones. averagePrice and lastFillTime are passed as text
    // because their placeholder must print either a bare number or an unquoted null.
    return fmt::format(
        R"({{"account":"default:ACC-1001","orderId":"{id}","orderCode":"OC-{id}","version":{ver},)"
        R"("clientOrderId":"5f0c{id:08d}-9a1b-4c2d-8e3f-0123456789ab","actionCode":"NEW",)"
        R"("legCount":1,"type":"LIMIT","instrument":"SYM{sym}","status":"{status}",)"
        R"("finalStatus":{final},"side":"{side}","tif":"DAY","legs":[{{"instrument":"SYM{sym}",)"
        R"("positionEffect":"OPENING","price":{price},"legRatio":1,"quantity":{qty},)"
        R"("filledQuantity":{filled},"remainingQuantity":{remaining},"averagePrice":{avg}}}],)"
        R"("issueTime":"2024-05-01T13:30:{sec:02d}.123Z","transactionTime":"2024-05-01T13:31:)"
        R"({sec:02d}.456Z","orderChainId":"CH-{id}","quantity":{qty},"limitPrice":{price},)"
        R"("averagePrice":{avg},"filledQuantity":{filled},"remainingQuantity":{remaining},)"
        R"("rejectReason":null,"timeInForce":"DAY","instruments":[{{"symbol":"SYM{sym}",)"
        R"("type":"STOCK","currency":"USD"}}],"createdTime":{created},)"
        R"("modifiedTime":{modified},"lastFillTime":{last_fill}}})",
        fmt::arg("id", 700000 + i), fmt::arg("ver", 1 + i % 4), fmt::arg("sym", i % 250),
        fmt::arg("status", filled ? "COMPLETED" : "WORKING"),
        fmt::arg("final", filled ? "true" : "false"), fmt::arg("side", i % 2 ? "SELL" : "BUY"),
        fmt::arg("price", price), fmt::arg("qty", 100 + (i % 10) * 50),
        fmt::arg("filled", filled ? 100 + (i % 10) * 50 : 0),
        fmt::arg("remaining", filled ? 0 : 100 + (i % 10) * 50),
        fmt::arg("avg", filled ? fmt::format("{}", price) : std::string("null")),
        fmt::arg("sec", i % 60), fmt::arg("created", std::int64_t{1714570200123} + i),
        fmt::arg("modified", std::int64_t{1714570260456} + i),
        fmt::arg("last_fill", filled ? fmt::format("{}", std::int64_t{1714570261000} + i)
                                     : std::string("null")));
}

// A JSON array of `count` elements, element i written by `element(i)`.
template <class Element>
std::string array_of(int count, Element element) {
    std::string text = "[";
    // A count of zero or less skips the loop and yields an empty array.
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += element(i);
    }
    text += ']';
    return text;
}

// A JSON array of `count` orders.
inline std::string orders_array(int count) {
    return array_of(count, order_json);
}

inline std::string quote_json(int i) {
    // Each index has its own symbol, so the quotes of one frame never share one. Quote 2 has a bid
    // of about 12.74, an ask 0.02 above it and the mark halfway between.
    const double bid = 10.0 + i * 1.37;
    return fmt::format(
        R"({{"symbol":"SYM{}","bid":{},"ask":{},"markPrice":{},"date":{},"exchange":"XNAS"}})", i,
        bid, bid + 0.02, bid + 0.01, std::int64_t{1714570200123} + i);
}

inline std::string quotes_array(int count) {
    return array_of(count, quote_json);
}

// An instrument with every key and a dozen additional fields.
inline std::string instrument_json(int i) {
    // Built ahead because a format string cannot loop. The template below puts a comma and
    // borrowStatus right after this text, so it must not be empty or end in a comma.
    std::string extra;
    for (int k = 0; k < 12; ++k) {
        if (k > 0) extra += ',';
        extra += fmt::format(R"("attr{}":"value-{}-{}")", k, i, k);
    }
    return fmt::format(
        R"({{"id":"{id}","symbol":"SYM{id}","description":"Example Corporation {id} Common Stock",)"
        R"("type":"STOCK","subtype":"COMMON","currency":"USD","currencyPrecision":2,)"
        R"("precision":2,"pipsSize":0.01,"quantityIncrement":1,"quantityPrecision":0,)"
        R"("priceIncrement":0.01,"lotSize":1,"multiplier":1,"open":true,)"
        R"("tradingHours":"04:00-20:00 America/New_York","additionalFields":{{{extra},)"
        R"("borrowStatus":"ETB"}}}})",
        fmt::arg("id", i), fmt::arg("extra", extra));
}

// Body and account are inserted unescaped and must already be JSON. The default account brings its
// own quotes, which lets a caller pass null instead; type is a bare word that the template quotes.
inline std::string envelope(std::string_view type, std::string_view body,
                            std::string_view account = "\"default:ACC-1001\"") {
    return fmt::format(R"({{"type":"{}","accountId":{},"body":{}}})", type, account, body);
}

// An Atmosphere frame holding one length-prefixed envelope, as the stream delivers it.
inline std::string framed(std::string_view envelope_text) {
    // The prefix counts the bytes of the envelope alone, without either bar: a two-byte {} becomes
    // 2|{}|. Complete frames can therefore be joined by plain concatenation.
    return fmt::format("{}|{}|", envelope_text.size(), envelope_text);
}

inline std::string orders_frame(int count) {
    return framed(envelope("ORDERS", orders_array(count)));
}

inline std::string quotes_frame(int count) {
    return framed(envelope("QUOTE", quotes_array(count)));
}

// Unlike the output of framed(), this text starts with an identifier instead of a byte count and
// carries no JSON envelope.
inline constexpr std::string_view kHandshakeFrame = "0f8a4b2c-1d3e-4f50-8a6b-7c8d9e0fa1b2|12|X|";

}  // namespace corvdesk::bench
