#include "core/ibkr/tws/decoder.hpp"

#include <algorithm>
#include <utility>

#include "core/ibkr/tws/field_reader.hpp"
#include "core/ibkr/tws/version_gates.hpp"

namespace corvdesk::ibkr::tws {

namespace {

// Fields that follow each order condition type after its type and conjunction.
std::optional<std::size_t> condition_fields(std::int64_t type) {
    switch (type) {
        case 1:
            return 5;  // price: is-more, price, contract id, exchange, trigger method
        case 3:
            return 2;  // time: is-more, time
        case 4:
            return 2;  // margin: is-more, percent
        case 5:
            return 3;  // execution: security type, exchange, symbol
        case 6:
            return 4;  // volume: is-more, volume, contract id, exchange
        case 7:
            return 4;  // percent change: is-more, change, contract id, exchange
        default:
            return std::nullopt;
    }
}

// The contract block OPEN_ORDER and POSITION share: contract id up to trading class.
void read_contract(FieldReader& r, Contract& c) {
    c.con_id = r.int64();
    c.symbol = r.text();
    c.sec_type = r.text();
    r.skip(3);  // last trade date, strike, right
    c.multiplier = r.text();
    c.exchange = r.text();
    c.currency = r.text();
    c.local_symbol = r.text();
    c.trading_class = r.text();
}

void skip_conditions(FieldReader& r);

OpenOrder read_open_order(FieldReader& r, int version) {
    OpenOrder o;
    o.order_id = r.int64();
    read_contract(r, o.contract);
    o.action = r.text();
    o.total_quantity = r.decimal();
    o.order_type = r.text();
    o.limit_price = r.optional_number();
    o.aux_price = r.optional_number();
    o.tif = r.text();
    r.skip(1);  // OCA group
    o.account = r.text();
    r.skip(3);  // open/close, origin, order reference
    o.client_id = r.int32();
    o.perm_id = r.int64();
    r.skip(36);                                   // outside RTH .. volatility type
    const bool delta_neutral = !r.raw().empty();  // "None" counts as a value here
    r.skip(1);                                    // delta-neutral aux price
    if (delta_neutral) r.skip(8);
    r.skip(7);               // continuous update .. combo legs description
    r.skip(r.count(8) * 8);  // combo legs
    r.skip(r.count(1));      // order combo leg prices
    r.skip(r.count(2) * 2);  // smart combo routing parameters
    r.skip(2);               // scale initial and subsequent level size
    const auto scale_increment = r.optional_number();
    if (scale_increment && *scale_increment > 0) r.skip(7);
    if (!r.raw().empty()) r.skip(1);               // hedge type, then its parameter
    r.skip(4);                                     // opt out of SMART .. not held
    if (r.boolean()) r.skip(3);                    // delta-neutral contract
    if (!r.raw().empty()) r.skip(r.count(2) * 2);  // algo strategy and its parameters
    r.skip(2);                                     // solicited, what-if
    o.status = r.text();
    r.skip(9 + 3 + 2 + 2);  // margins, commissions, commission currency, warning, randomize x2
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") r.skip(5);
    skip_conditions(r);
    r.skip(16);  // adjusted order type .. use price management algo
    if (version >= version_gate::kDuration) r.skip(1);
    if (version >= version_gate::kPostToAts) r.skip(1);
    if (version >= version_gate::kAutoCancelParent) r.skip(1);
    if (version >= version_gate::kPegOffsets) r.skip(5);
    return o;
}

OrderStatus read_order_status(FieldReader& r) {
    OrderStatus s;
    s.order_id = r.int64();
    s.status = r.text();
    s.filled = r.decimal();
    s.remaining = r.decimal();
    s.avg_fill_price = r.number();
    s.perm_id = r.int64();
    s.parent_id = r.int64();
    s.last_fill_price = r.number();
    s.client_id = r.int32();
    s.why_held = r.text();
    r.skip(1);  // market cap price
    return s;
}

ErrorMessage read_error(FieldReader& r, int version) {
    ErrorMessage e;
    r.skip(1);  // message version
    e.id = r.int64();
    e.code = r.int32();
    e.text = r.unescaped_text();
    if (version >= version_gate::kAdvancedErrorOverride) e.advanced_order_reject_json = r.text();
    return e;
}

ManagedAccounts read_managed_accounts(FieldReader& r) {
    ManagedAccounts m;
    r.skip(1);
    const std::string_view list = r.raw();
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        // Some builds end the list with a comma; empty items are not accounts.
        if (comma > start) m.accounts.emplace_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return m;
}

PositionEntry read_position(FieldReader& r) {
    PositionEntry p;
    r.skip(1);  // message version
    p.account = r.text();
    read_contract(r, p.contract);
    p.position = r.decimal();
    p.avg_cost = r.number();
    return p;
}

AccountSummaryEntry read_account_summary(FieldReader& r) {
    AccountSummaryEntry a;
    r.skip(1);
    a.request_id = r.int64();
    a.account = r.text();
    a.tag = r.text();
    a.value = r.text();
    a.currency = r.text();
    return a;
}

PnlUpdate read_pnl(FieldReader& r) {
    PnlUpdate p;
    p.request_id = r.int64();
    p.daily = r.optional_number();
    p.unrealized = r.optional_number();
    p.realized = r.optional_number();
    return p;
}

SymbolSamples read_symbol_samples(FieldReader& r, int version) {
    SymbolSamples s;
    s.request_id = r.int64();
    const std::size_t n = r.count(6);
    s.contracts.reserve(std::min(n, kMaxSymbolSamplesKept));
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
        ContractDescription d;
        d.contract.con_id = r.int64();
        d.contract.symbol = r.text();
        d.contract.sec_type = r.text();
        d.contract.primary_exchange = r.text();
        d.contract.currency = r.text();
        const std::size_t kinds = r.count(1);
        d.derivative_sec_types.reserve(kinds);
        for (std::size_t k = 0; k < kinds && r.ok(); ++k)
            d.derivative_sec_types.push_back(r.text());
        if (version >= version_gate::kBondIssuerId) {
            d.description = r.unescaped_text();
            d.issuer_id = r.text();
        }
        if (s.contracts.size() < kMaxSymbolSamplesKept) s.contracts.push_back(std::move(d));
    }
    return s;
}

ContractDetails read_contract_details(FieldReader& r, int version) {
    ContractDetails d;
    if (version < version_gate::kSizeRules) r.skip(1);  // message version
    d.request_id = r.int64();
    d.contract.symbol = r.text();
    d.contract.sec_type = r.text();
    r.skip(3);  // last trade date, strike, right
    d.contract.exchange = r.text();
    d.contract.currency = r.text();
    d.contract.local_symbol = r.text();
    r.skip(1);  // market name
    d.contract.trading_class = r.text();
    d.contract.con_id = r.int64();
    d.min_tick = r.number();
    if (version < version_gate::kSizeRules) r.skip(1);  // market-data size multiplier
    d.contract.multiplier = r.text();
    r.skip(4);  // order types, valid exchanges, price magnifier, underlying contract id
    d.long_name = r.unescaped_text();
    d.contract.primary_exchange = r.text();
    r.skip(4);  // contract month, industry, category, subcategory
    d.time_zone_id = r.text();
    d.trading_hours = r.text();
    d.liquid_hours = r.text();
    r.skip(2);               // EV rule, EV multiplier
    r.skip(r.count(2) * 2);  // security ids
    r.skip(5);               // aggregated group .. real expiration date
    d.stock_type = r.text();
    if (version == version_gate::kSizeMinTick) r.skip(1);
    if (version >= version_gate::kSizeRules) r.skip(3);
    return d;
}

TickGeneric read_tick_generic(FieldReader& r) {
    TickGeneric t;
    r.skip(1);  // message version
    t.request_id = r.int64();
    t.tick_type = r.int32();
    t.value = r.number();
    return t;
}

TickSize read_tick_size(FieldReader& r) {
    TickSize t;
    r.skip(1);  // message version
    t.request_id = r.int64();
    t.tick_type = r.int32();
    t.size = r.decimal();
    return t;
}

Execution read_execution(FieldReader& r) {
    Execution e;
    e.request_id = r.int64();
    e.order_id = r.int64();
    read_contract(r, e.contract);
    e.exec_id = r.text();
    e.time = r.text();
    e.account = r.text();
    e.exchange = r.text();
    e.side = r.text();
    e.shares = r.decimal();
    e.price = r.number();
    e.perm_id = r.int64();
    e.client_id = r.int32();
    r.skip(1);  // liquidation
    e.cum_quantity = r.decimal();
    e.avg_price = r.number();
    e.order_ref = r.text();
    r.skip(4);  // EV rule, EV multiplier, model code, last liquidity
    return e;
}

CommissionReport read_commission_report(FieldReader& r) {
    CommissionReport c;
    r.skip(1);  // message version
    c.exec_id = r.text();
    c.commission = r.optional_number();
    c.currency = r.text();
    c.realized_pnl = r.optional_number();
    r.skip(2);  // yield, yield redemption date
    return c;
}

// Skips the order conditions block: the count, each condition, and the two flags after them.
void skip_conditions(FieldReader& r) {
    const std::size_t conditions = r.count(4);
    for (std::size_t i = 0; i < conditions && r.ok(); ++i) {
        const std::int64_t type = r.int64();
        r.skip(1);  // conjunction
        const auto fields = condition_fields(type);
        if (!fields) {
            r.fail("unknown order condition type " + std::to_string(type));
            break;
        }
        r.skip(*fields);
    }
    if (conditions > 0) r.skip(2);  // conditions ignore RTH, cancel order
}

// COMPLETED_ORDER has a layout of its own (not OPEN_ORDER's): no order id, client id or
// margin block, a shorter delta-neutral block, and the completion fields at the end.
CompletedOrder read_completed_order(FieldReader& r, int version) {
    CompletedOrder o;
    read_contract(r, o.contract);
    o.action = r.text();
    o.total_quantity = r.decimal();
    o.order_type = r.text();
    o.limit_price = r.optional_number();
    r.skip(1);  // aux price
    o.tif = r.text();
    r.skip(1);  // OCA group
    o.account = r.text();
    r.skip(3);  // open/close, origin, order reference
    o.perm_id = r.int64();
    r.skip(29);                                   // outside RTH .. volatility type
    const bool delta_neutral = !r.raw().empty();  // "None" counts as a value here
    r.skip(1);                                    // delta-neutral aux price
    if (delta_neutral) r.skip(4);
    r.skip(5);               // continuous update .. combo legs description
    r.skip(r.count(8) * 8);  // combo legs
    r.skip(r.count(1));      // order combo leg prices
    r.skip(r.count(2) * 2);  // smart combo routing parameters
    r.skip(2);               // scale initial and subsequent level size
    const auto scale_increment = r.optional_number();
    if (scale_increment && *scale_increment > 0) r.skip(7);
    if (!r.raw().empty()) r.skip(1);               // hedge type, then its parameter
    r.skip(3);                                     // clearing account, intent, not held
    if (r.boolean()) r.skip(3);                    // delta-neutral contract
    if (!r.raw().empty()) r.skip(r.count(2) * 2);  // algo strategy and its parameters
    r.skip(1);                                     // solicited
    o.status = r.text();
    r.skip(2);  // randomize size, price
    if (o.order_type == "PEG BENCH" || o.order_type == "PEGBENCH") r.skip(5);
    skip_conditions(r);
    r.skip(6);  // trail stop price .. auto cancel date
    o.filled_quantity = r.decimal();
    r.skip(6);  // reference futures contract id .. parent perm id
    o.completed_time = r.text();
    o.completed_status = r.text();
    if (version >= version_gate::kPegOffsets) r.skip(5);
    return o;
}

std::string message_name(std::int64_t id) {
    switch (id) {
        case in_id::kOrderStatus:
            return "ORDER_STATUS";
        case in_id::kErrMsg:
            return "ERR_MSG";
        case in_id::kOpenOrder:
            return "OPEN_ORDER";
        case in_id::kNextValidId:
            return "NEXT_VALID_ID";
        case in_id::kContractData:
            return "CONTRACT_DATA";
        case in_id::kManagedAccts:
            return "MANAGED_ACCTS";
        case in_id::kContractDataEnd:
            return "CONTRACT_DATA_END";
        case in_id::kOpenOrderEnd:
            return "OPEN_ORDER_END";
        case in_id::kPosition:
            return "POSITION";
        case in_id::kPositionEnd:
            return "POSITION_END";
        case in_id::kAccountSummary:
            return "ACCOUNT_SUMMARY";
        case in_id::kAccountSummaryEnd:
            return "ACCOUNT_SUMMARY_END";
        case in_id::kSymbolSamples:
            return "SYMBOL_SAMPLES";
        case in_id::kPnl:
            return "PNL";
        case in_id::kTickSize:
            return "TICK_SIZE";
        case in_id::kTickGeneric:
            return "TICK_GENERIC";
        case in_id::kExecutionData:
            return "EXECUTION_DATA";
        case in_id::kExecutionDataEnd:
            return "EXECUTION_DATA_END";
        case in_id::kCommissionReport:
            return "COMMISSION_REPORT";
        case in_id::kCompletedOrder:
            return "COMPLETED_ORDER";
        case in_id::kCompletedOrdersEnd:
            return "COMPLETED_ORDERS_END";
        default:
            return "message " + std::to_string(id);
    }
}

std::optional<IncomingMessage> read_body(std::int64_t id, FieldReader& r, int version) {
    switch (id) {
        case in_id::kOrderStatus:
            return read_order_status(r);
        case in_id::kErrMsg:
            return read_error(r, version);
        case in_id::kOpenOrder:
            return read_open_order(r, version);
        case in_id::kNextValidId: {
            r.skip(1);
            return NextValidId{r.int64()};
        }
        case in_id::kContractData:
            return read_contract_details(r, version);
        case in_id::kManagedAccts:
            return read_managed_accounts(r);
        case in_id::kContractDataEnd: {
            r.skip(1);
            return ContractDetailsEnd{r.int64()};
        }
        case in_id::kOpenOrderEnd:
            return OpenOrderEnd{};
        case in_id::kPosition:
            return read_position(r);
        case in_id::kPositionEnd:
            return PositionEnd{};
        case in_id::kAccountSummary:
            return read_account_summary(r);
        case in_id::kAccountSummaryEnd: {
            r.skip(1);
            return AccountSummaryEnd{r.int64()};
        }
        case in_id::kSymbolSamples:
            return read_symbol_samples(r, version);
        case in_id::kPnl:
            return read_pnl(r);
        case in_id::kTickSize:
            return read_tick_size(r);
        case in_id::kTickGeneric:
            return read_tick_generic(r);
        case in_id::kExecutionData:
            return read_execution(r);
        case in_id::kExecutionDataEnd: {
            r.skip(1);
            return ExecutionEnd{r.int64()};
        }
        case in_id::kCommissionReport:
            return read_commission_report(r);
        case in_id::kCompletedOrder:
            return read_completed_order(r, version);
        case in_id::kCompletedOrdersEnd:
            return CompletedOrdersEnd{};
        default:
            return std::nullopt;
    }
}

}  // namespace

std::expected<std::optional<IncomingMessage>, DecodeError> decode_message(std::string_view payload,
                                                                          int server_version) {
    if (payload.empty() || payload.front() == '\0') {
        return std::unexpected(DecodeError{"message", "no message id"});
    }
    FieldReader r(payload);
    const std::int64_t id = r.int64();
    if (!r.ok()) return std::unexpected(DecodeError{"message", "message id " + r.error()});
    std::optional<IncomingMessage> message = read_body(id, r, server_version);
    // What is left at the frame end is newer fields we do not read; only a shortfall is a fault.
    if (!r.ok()) return std::unexpected(DecodeError{message_name(id), r.error()});
    return message;
}

std::expected<VersionReply, std::string> decode_version_reply(std::string_view payload) {
    FieldReader r(payload);
    VersionReply reply;
    // An empty version is no version, not version 0.
    const bool no_version = payload.empty() || payload.front() == '\0';
    const std::int64_t version = r.int64();
    reply.connection_time = r.text();
    if (!r.ok() || no_version) {
        return std::unexpected("malformed handshake reply from the server (" +
                               (no_version ? std::string("no version") : r.error()) + ")");
    }
    if (version < kMinServerVersion || version > kMaxServerVersion) {
        return std::unexpected(
            "server version " + std::to_string(version) + " is outside the supported range " +
            std::to_string(kMinServerVersion) + ".." + std::to_string(kMaxServerVersion) +
            "; use a TWS or IB Gateway " + "that supports this range");
    }
    reply.server_version = static_cast<int>(version);
    return reply;
}

}  // namespace corvdesk::ibkr::tws
