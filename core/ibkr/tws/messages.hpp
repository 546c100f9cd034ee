// The TWS API messages our client understands, decoded into plain values. Nothing here knows about
// sockets or threads; the codec turns bytes into these and requests into bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvdesk::ibkr::tws {

// The version range we announce; a server answering outside it is refused.
inline constexpr int kMinServerVersion = 157;
inline constexpr int kMaxServerVersion = 176;

// A double from a plain field, or none for the "no value" sentinel and for values that are not
// finite ("inf", "nan" parse as numbers): there is nothing to show for them.
std::optional<double> present_value(double value);

// A contract as the API describes it. Only what the connector reads or sends is kept.
struct Contract {
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;          // "STK", "OPT", ... (a code, not a word)
    std::string exchange;          // "SMART" for routed stock orders
    std::string primary_exchange;  // e.g. "NASDAQ", "ISLAND"
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
    std::string multiplier;        // text; empty for stocks

    bool operator==(const Contract&) const = default;
};

// A plain US stock routed through SMART in USD: the only contract the connector builds.
Contract stock_contract(std::string symbol);

// OPEN_ORDER: the order, its contract and its order state (only the used fields).
struct OpenOrder {
    std::int64_t order_id = 0;  // may be 0 or negative for orders placed in the TWS window
    Contract contract;
    std::string action;                // "BUY", "SELL", "SSHORT"
    double total_quantity = 0.0;
    std::string order_type;            // "MKT", "LMT", "STP", "STP LMT", ...
    std::optional<double> limit_price; // absent when empty or the largest-double sentinel
    std::optional<double> aux_price;
    std::string tif;                   // "DAY", "GTC", "IOC", "GTD", "OPG", "FOK", "DTC", "AUC"
    std::string account;
    std::int32_t client_id = 0;
    std::int64_t perm_id = 0;
    std::string status;                // the order state's status word

    bool operator==(const OpenOrder&) const = default;
};

// ORDER_STATUS.
struct OrderStatus {
    std::int64_t order_id = 0;
    std::string status;
    double filled = 0.0;
    double remaining = 0.0;
    double avg_fill_price = 0.0;  // 0 when nothing filled
    std::int64_t perm_id = 0;
    std::int64_t parent_id = 0;
    double last_fill_price = 0.0;
    std::int32_t client_id = 0;
    std::string why_held;

    bool operator==(const OrderStatus&) const = default;
};

// POSITION.
struct PositionEntry {
    std::string account;
    Contract contract;
    double position = 0.0;  // signed; negative = short
    double avg_cost = 0.0;

    bool operator==(const PositionEntry&) const = default;
};

// ACCOUNT_SUMMARY.
struct AccountSummaryEntry {
    std::int64_t request_id = 0;
    std::string account;
    std::string tag;
    std::string value;     // text: "INDIVIDUAL", "100000.50", ...
    std::string currency;  // empty for unitless tags

    bool operator==(const AccountSummaryEntry&) const = default;
};

// PNL; each value is absent when the server sent the largest-double sentinel or nothing.
struct PnlUpdate {
    std::int64_t request_id = 0;
    std::optional<double> daily;
    std::optional<double> unrealized;
    std::optional<double> realized;

    bool operator==(const PnlUpdate&) const = default;
};

// One entry of SYMBOL_SAMPLES.
struct ContractDescription {
    Contract contract;  // con_id, symbol, sec_type, primary_exchange, currency
    std::vector<std::string> derivative_sec_types;
    std::string description;  // from server version 176; may be empty
    std::string issuer_id;

    bool operator==(const ContractDescription&) const = default;
};

// CONTRACT_DATA (only the used fields, and a few neighbours useful for display).
struct ContractDetails {
    std::int64_t request_id = 0;
    Contract contract;        // symbol, sec_type, exchange, currency, local_symbol, con_id, multiplier, primary_exchange
    double min_tick = 0.0;
    std::string long_name;    // \uXXXX escapes already decoded
    std::string time_zone_id;
    std::string trading_hours;  // "YYYYMMDD:HHMM-YYYYMMDD:HHMM;YYYYMMDD:CLOSED;..."
    std::string liquid_hours;
    std::string stock_type;

    bool operator==(const ContractDetails&) const = default;
};

// ERR_MSG. id -1 is not about a request.
struct ErrorMessage {
    std::int64_t id = -1;
    std::int32_t code = 0;
    std::string text;  // \uXXXX escapes already decoded
    std::string advanced_order_reject_json;

    bool operator==(const ErrorMessage&) const = default;
};

// Every server message the client acts on. Anything else is dropped by the decoder.
struct ManagedAccounts { std::vector<std::string> accounts; bool operator==(const ManagedAccounts&) const = default; };
struct NextValidId { std::int64_t order_id = 0; bool operator==(const NextValidId&) const = default; };
struct PositionEnd { bool operator==(const PositionEnd&) const = default; };
struct OpenOrderEnd { bool operator==(const OpenOrderEnd&) const = default; };
struct AccountSummaryEnd { std::int64_t request_id = 0; bool operator==(const AccountSummaryEnd&) const = default; };
struct ContractDetailsEnd { std::int64_t request_id = 0; bool operator==(const ContractDetailsEnd&) const = default; };
struct SymbolSamples {
    std::int64_t request_id = 0;
    std::vector<ContractDescription> contracts;
    bool operator==(const SymbolSamples&) const = default;
};

using IncomingMessage =
    std::variant<ManagedAccounts, NextValidId, ErrorMessage, OpenOrder, OrderStatus, OpenOrderEnd,
                 PositionEntry, PositionEnd, AccountSummaryEntry, AccountSummaryEnd, PnlUpdate,
                 SymbolSamples, ContractDetails, ContractDetailsEnd>;

// What the order-update subscription and all-open-orders deliver, in arrival order.
using OrderMessage = std::variant<OpenOrder, OrderStatus>;

// An order the connector sends: a plain stock order; everything else keeps the API defaults.
struct OrderRequest {
    std::string action;        // "BUY" or "SELL"
    double total_quantity = 0.0;
    std::string order_type;    // "MKT" or "LMT"
    std::optional<double> limit_price;
    std::string tif;           // "DAY", "GTC", "IOC"
    std::string account;

    bool operator==(const OrderRequest&) const = default;
};

}  // namespace corvdesk::ibkr::tws
