// The DXtrade stream's own message records, as the back end spells them, and their conversion
// into the broker-neutral records. Reading them from JSON lives in wire_reading.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events/broker_event.hpp"
#include "core/model/json_value.hpp"
#include "core/model/records.hpp"

namespace corvdesk::dxtrade {

struct DxTradeAccount {
    JsonValue id;  // number, string or null as the back end sent it
    std::optional<std::string> account_code;
    std::optional<bool> paper_money;
    std::optional<std::string> cash_type;
    std::optional<std::vector<std::string>> trade_asset_types;
    std::optional<std::string> currency;

    bool operator==(const DxTradeAccount&) const = default;
};

struct AccountsBody {
    std::optional<DxTradeAccount> current_account;
    std::vector<DxTradeAccount> available_accounts;

    bool operator==(const AccountsBody&) const = default;
};

struct QuoteWire {
    std::optional<std::string> symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> mark_price;
    std::optional<std::int64_t> date;
};

struct TradeWire {
    std::optional<std::string> symbol;
    std::optional<double> last;
    std::optional<std::int64_t> volume;
    std::optional<std::int64_t> quantity;
    std::optional<std::int64_t> time;
    std::optional<std::int64_t> last_direction;
};

struct SummaryWire {
    std::optional<std::string> symbol;
    std::optional<double> day_high;
    std::optional<double> day_low;
    std::optional<double> day_open;
    std::optional<double> day_close_price;
    std::optional<double> prev_day_close;
    std::optional<std::int64_t> open_interest;
    std::optional<std::int64_t> quantity;
};

struct ShortLocateOrderWire {
    std::int64_t order_id = 0;
    std::string account_id;
    std::string account_code;
    std::int64_t created_time = 0;  // epoch milliseconds
    std::string state;
    std::string symbol;
    std::int64_t requested_quantity = 0;
    std::int64_t offer_quantity = 0;
    std::int64_t filled_quantity = 0;
    double offer_price = 0.0;
    double fill_price = 0.0;
    double total_price = 0.0;
    std::string provider;
    std::int64_t expires_in = 0;  // epoch milliseconds, despite the name
    std::optional<std::string> reject_reason;
};

struct ShortLocateUpdateBody {
    std::optional<std::string> id;
    std::optional<std::string> request_id;
    std::optional<std::string> symbol;
    std::optional<std::int64_t> requested_quantity;
    std::optional<std::int64_t> quantity;
    std::optional<std::string> destination;
    std::optional<std::string> status;
    std::optional<std::int64_t> available_quantity;
    std::optional<double> rate;
    std::optional<double> rate_per_share;
    std::optional<double> total_cost;
    std::optional<std::string> expires_at;
    std::optional<std::int64_t> expiration_time;  // epoch milliseconds
    std::optional<std::int64_t> created_time;     // epoch milliseconds
    std::optional<std::string> message;
};

struct LadderExchangeWire {
    std::string exchange_code;
    std::int64_t size = 0;

    bool operator==(const LadderExchangeWire&) const = default;
};

struct LadderLevelWire {
    double price = 0.0;
    std::int64_t size = 0;
    std::vector<LadderExchangeWire> market_makers;  // "marketMakerTOs"

    bool operator==(const LadderLevelWire&) const = default;
};

struct LadderSymbolWire {
    std::string symbol;
    std::string model_filter;

    bool operator==(const LadderSymbolWire&) const = default;
};

struct LadderBookWire {
    LadderSymbolWire order_book_symbol;
    std::vector<LadderLevelWire> bids;
    std::vector<LadderLevelWire> asks;

    bool operator==(const LadderBookWire&) const = default;
};

struct TimeAndSaleEntryWire {
    std::int64_t time = 0;
    std::optional<std::string> exchange_code;
    double price = 0.0;
    std::int64_t size = 0;
    std::optional<std::string> type;

    bool operator==(const TimeAndSaleEntryWire&) const = default;
};

struct TimeAndSaleSymbolWire {
    std::string symbol;
    std::vector<TimeAndSaleEntryWire> list;

    bool operator==(const TimeAndSaleSymbolWire&) const = default;
};

// --- conversions ------------------------------------------------------------------------------

// The text form of an account id as the back end sent it: null -> "", a string itself, a
// number its JSON digits, anything else its compact JSON.
std::string account_text(const JsonValue& value);
std::string account_text(const json::Value& value);

AccountInfo to_account_info(const DxTradeAccount& account);

// Nothing for an entry without a symbol.
std::optional<PriceQuote> to_price_quote(QuoteWire quote);
std::optional<PriceQuote> to_price_quote(TradeWire trade);

// `now_text` stands in for a missing creation time.
ShortLocateRequest to_short_locate_request(const ShortLocateOrderWire& order,
                                           std::string_view now_text);
// Nothing when the body carries neither an id nor a request id.
std::optional<ShortLocateRequest> to_short_locate_request(const ShortLocateUpdateBody& body,
                                                          std::string_view now_text);

ShortLocateStatus status_from_locate_state(std::string_view state);
ShortLocateStatus status_from_request_status(std::string_view status);

// Fills the gaps orders arrive with from fields that carry the same meaning. Never overwrites.
void fill_order_gaps(Order& order, std::string_view envelope_account);

}  // namespace corvdesk::dxtrade
