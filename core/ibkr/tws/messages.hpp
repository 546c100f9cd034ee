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

// TICK_GENERIC and TICK_SIZE of a market data request: one value of one tick type.
inline constexpr int kTickShortable = 46;        // TICK_GENERIC: the shortable level
inline constexpr int kTickShortableShares = 89;  // TICK_SIZE: shares available to borrow
struct TickGeneric {
    std::int64_t request_id = 0;
    int tick_type = 0;
    double value = 0.0;
    bool operator==(const TickGeneric&) const = default;
};
struct TickSize {
    std::int64_t request_id = 0;
    int tick_type = 0;
    double size = 0.0;
    bool operator==(const TickSize&) const = default;
};

// EXECUTION_DATA: one fill (request id -1 when pushed after a fill of this connection's order).
struct Execution {
    std::int64_t request_id = 0;
    std::int64_t order_id = 0;
    Contract contract;  // con_id, symbol, sec_type, exchange, currency, local_symbol, trading_class
    std::string exec_id;  // "0000e0d5.67fe667b.01.01"; a higher last part corrects the earlier
    std::string time;     // "yyyymmdd  hh:mm:ss", "yyyymmdd-hh:mm:ss" (UTC) or with a zone name
    std::string account;
    std::string exchange;  // where it executed
    std::string side;      // "BOT" or "SLD"
    double shares = 0.0;
    double price = 0.0;
    std::int64_t perm_id = 0;
    std::int32_t client_id = 0;
    double cum_quantity = 0.0;
    double avg_price = 0.0;
    std::string order_ref;
    bool operator==(const Execution&) const = default;
};
struct ExecutionEnd {
    std::int64_t request_id = 0;
    bool operator==(const ExecutionEnd&) const = default;
};
// COMMISSION_REPORT: keyed by execution id only.
struct CommissionReport {
    std::string exec_id;
    std::optional<double> commission;  // absent while not known yet
    std::string currency;
    std::optional<double> realized_pnl;
    bool operator==(const CommissionReport&) const = default;
};

// COMPLETED_ORDER: an order of the day that no longer works (only the used fields).
struct CompletedOrder {
    Contract contract;
    std::string action;           // "BUY", "SELL", "SSHORT"
    double total_quantity = 0.0;  // 0 in captures of fully filled orders: see filled_quantity
    std::string order_type;
    std::optional<double> limit_price;
    std::string tif;
    std::string account;
    std::int64_t perm_id = 0;
    std::string status;  // "Filled", "Cancelled", ...
    double filled_quantity = 0.0;
    std::string completed_time;    // "yyyymmdd hh:mm:ss <zone>"
    std::string completed_status;  // free text: "Filled Size: 100", "Cancelled by Trader"
    bool operator==(const CompletedOrder&) const = default;
};
struct CompletedOrdersEnd {
    bool operator==(const CompletedOrdersEnd&) const = default;
};

using IncomingMessage =
    std::variant<ManagedAccounts, NextValidId, ErrorMessage, OpenOrder, OrderStatus, OpenOrderEnd,
                 PositionEntry, PositionEnd, AccountSummaryEntry, AccountSummaryEnd, PnlUpdate,
                 SymbolSamples, ContractDetails, ContractDetailsEnd, TickGeneric, TickSize,
                 Execution, ExecutionEnd, CommissionReport, CompletedOrder, CompletedOrdersEnd>;

// What the order-update subscription and all-open-orders deliver, in arrival order.
using OrderMessage = std::variant<OpenOrder, OrderStatus>;

// What a market data request with generic tick 236 learned before it was cancelled.
struct ShortableTicks {
    std::optional<double> level;   // tick 46; absent when it did not come in time
    std::optional<double> shares;  // tick 89
    bool operator==(const ShortableTicks&) const = default;
};

// The day's history TWS keeps: its executions with their commission reports (paired by
// execution id; a missing one means the commission is not known) and its completed orders.
struct ExecutionWithCommission {
    Execution execution;
    std::optional<CommissionReport> commission;
    bool operator==(const ExecutionWithCommission&) const = default;
};
struct OrderHistoryAnswer {
    std::vector<ExecutionWithCommission> executions;
    std::vector<CompletedOrder> completed_orders;
    bool operator==(const OrderHistoryAnswer&) const = default;
};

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
