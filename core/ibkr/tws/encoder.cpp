#include "core/ibkr/tws/encoder.hpp"

#include "core/ibkr/tws/field_writer.hpp"
#include "core/ibkr/tws/framing.hpp"
#include "core/ibkr/tws/version_gates.hpp"

namespace corvdesk::ibkr::tws {

namespace {

// Requests made of constant fields only cannot fail to encode.
std::string fixed_fields(FieldWriter& writer) {
    return *writer.framed();
}

std::string id_and_version(int id, int version = 1) {
    FieldWriter w;
    w.integer(id).integer(version);
    return fixed_fields(w);
}

}  // namespace

std::string encode_handshake() {
    std::string out("API\0", 4);
    append_frame(
        out, "v" + std::to_string(kMinServerVersion) + ".." + std::to_string(kMaxServerVersion));
    return out;
}

std::string encode_start_api(std::int32_t client_id) {
    FieldWriter w;
    w.integer(out_id::kStartApi).integer(2).integer(client_id).empty();
    return fixed_fields(w);
}

std::string encode_req_managed_accounts() {
    return id_and_version(out_id::kReqManagedAccts);
}

std::string encode_req_ids() {
    FieldWriter w;
    w.integer(out_id::kReqIds).integer(1).integer(1);
    return fixed_fields(w);
}

std::string encode_req_positions() {
    return id_and_version(out_id::kReqPositions);
}

std::string encode_cancel_positions() {
    return id_and_version(out_id::kCancelPositions);
}

std::string encode_req_all_open_orders() {
    return id_and_version(out_id::kReqAllOpenOrders);
}

Encoded encode_req_account_summary(std::int64_t request_id, std::string_view group,
                                   std::string_view tags) {
    FieldWriter w;
    w.integer(out_id::kReqAccountSummary).integer(1).integer(request_id).text(group).text(tags);
    return w.framed();
}

std::string encode_cancel_account_summary(std::int64_t request_id) {
    FieldWriter w;
    w.integer(out_id::kCancelAccountSummary).integer(1).integer(request_id);
    return fixed_fields(w);
}

Encoded encode_req_pnl(std::int64_t request_id, std::string_view account,
                       std::string_view model_code) {
    FieldWriter w;
    w.integer(out_id::kReqPnl).integer(request_id).text(account).text(model_code);
    return w.framed();
}

std::string encode_cancel_pnl(std::int64_t request_id) {
    FieldWriter w;
    w.integer(out_id::kCancelPnl).integer(request_id);
    return fixed_fields(w);
}

Encoded encode_req_matching_symbols(std::int64_t request_id, std::string_view pattern) {
    FieldWriter w;
    w.integer(out_id::kReqMatchingSymbols).integer(request_id).text(pattern);
    return w.framed();
}

Encoded encode_req_contract_data(int server_version, std::int64_t request_id, const Contract& c) {
    FieldWriter w;
    w.integer(out_id::kReqContractData).integer(8).integer(request_id);
    w.integer(c.con_id).text(c.symbol).text(c.sec_type);
    w.empty();    // last trade date or contract month
    w.text("0");  // strike
    w.empty();    // right
    w.text(c.multiplier).text(c.exchange).text(c.primary_exchange).text(c.currency);
    w.text(c.local_symbol).text(c.trading_class);
    w.boolean(false);                                              // include expired
    w.empty().empty();                                             // security id type, security id
    if (server_version >= version_gate::kBondIssuerId) w.empty();  // issuer id
    return w.framed();
}

Encoded encode_place_order(int server_version, std::int64_t order_id, const Contract& c,
                           const OrderRequest& o) {
    // Combo, peg-to-benchmark and pegged orders carry extra blocks this encoder does not write.
    if (c.sec_type == "BAG") return std::unexpected("combo orders are not supported");
    if (o.order_type.starts_with("PEG")) {
        return std::unexpected("order type " + o.order_type + " is not supported");
    }
    if (c.exchange == "IBKRATS") return std::unexpected("exchange IBKRATS is not supported");

    FieldWriter w;
    w.integer(out_id::kPlaceOrder).integer(order_id);
    // Contract.
    w.integer(c.con_id).text(c.symbol).text(c.sec_type);
    w.empty().text("0").empty();  // last trade date, strike, right
    w.text(c.multiplier).text(c.exchange).text(c.primary_exchange).text(c.currency);
    w.text(c.local_symbol).text(c.trading_class);
    w.empty().empty();  // security id type, security id
    // Main order fields.
    w.text(o.action).number(o.total_quantity).text(o.order_type);
    if (o.limit_price) {
        w.number(*o.limit_price);
    } else {
        w.empty();
    }
    w.empty();  // aux price
    w.text(o.tif);
    w.empty();  // OCA group
    w.text(o.account);
    w.empty();                                  // open/close
    w.integer(0);                               // origin: customer
    w.empty();                                  // order reference
    w.boolean(true);                            // transmit
    w.integer(0);                               // parent id
    w.boolean(false);                           // block order
    w.boolean(false);                           // sweep to fill
    w.integer(0);                               // display size
    w.integer(0);                               // trigger method
    w.boolean(false);                           // outside regular trading hours
    w.boolean(false);                           // hidden
    w.empty();                                  // shares allocation
    w.integer(0);                               // discretionary amount
    w.empty().empty();                          // good after time, good till date
    w.empty().empty().empty().empty();          // FA group, method, percentage, profile
    w.empty();                                  // model code
    w.integer(0);                               // short sale slot
    w.empty();                                  // designated location
    w.integer(-1);                              // exempt code
    w.integer(0);                               // OCA type
    w.empty().empty();                          // rule 80A, settling firm
    w.boolean(false);                           // all or none
    w.empty().empty();                          // minimum quantity, percent offset
    w.boolean(false).boolean(false);            // e-trade only, firm quote only
    w.empty();                                  // NBBO price cap
    w.integer(0);                               // auction strategy
    w.empty().empty().empty().empty().empty();  // starting price .. stock range upper
    w.boolean(false);                           // override percentage constraints
    w.empty().empty();                          // volatility, volatility type
    w.empty().empty();                // delta-neutral order type, aux price (empty: no extra block)
    w.integer(0);                     // continuous update
    w.empty();                        // reference price type
    w.empty().empty();                // trail stop price, trailing percent
    w.empty().empty().empty();        // scale initial, subsequent level size, price increment
    w.empty();                        // scale table
    w.empty().empty();                // active start, stop time
    w.empty();                        // hedge type
    w.boolean(false);                 // opt out of SMART routing
    w.empty().empty();                // clearing account, clearing intent
    w.boolean(false);                 // not held
    w.boolean(false);                 // delta-neutral contract present
    w.empty().empty();                // algo strategy, algo id
    w.boolean(false);                 // what-if
    w.empty();                        // order misc options
    w.boolean(false);                 // solicited
    w.boolean(false).boolean(false);  // randomize size, price
    w.integer(0);                     // condition count
    w.empty().empty().empty().empty().empty().empty();  // adjusted order type .. trailing amount
    w.integer(0);                                       // adjustable trailing unit
    w.empty();                                          // ext operator
    w.empty().empty();                                  // soft dollar tier name, value
    w.empty();                                          // cash quantity
    w.empty().empty().empty().empty();  // MiFID II decision maker/algo, execution trader/algo
    w.boolean(false);                   // don't use auto price for hedge
    w.boolean(false);                   // is OMS container
    w.boolean(false);                   // discretionary up to limit price
    w.empty();                          // use price management algo: server default
    if (server_version >= version_gate::kDuration) w.empty();
    if (server_version >= version_gate::kPostToAts) w.empty();
    if (server_version >= version_gate::kAutoCancelParent) w.boolean(false);
    if (server_version >= version_gate::kAdvancedErrorOverride) w.empty();
    if (server_version >= version_gate::kManualOrderTime) w.empty();
    return w.framed();
}

std::string encode_cancel_order(int server_version, std::int64_t order_id) {
    FieldWriter w;
    w.integer(out_id::kCancelOrder).integer(1).integer(order_id);
    if (server_version >= version_gate::kManualOrderTime) w.empty();  // manual order cancel time
    return fixed_fields(w);
}

std::string encode_req_market_data_type(int type) {
    FieldWriter w;
    w.integer(out_id::kReqMarketDataType).integer(1).integer(type);
    return fixed_fields(w);
}

Encoded encode_req_mkt_data(std::int64_t request_id, const Contract& c,
                            std::string_view generic_ticks) {
    if (c.sec_type == "BAG") return std::unexpected("combo market data is not supported");
    FieldWriter w;
    w.integer(out_id::kReqMktData).integer(11).integer(request_id);
    w.integer(c.con_id).text(c.symbol).text(c.sec_type);
    w.empty().text("0").empty();  // last trade date, strike, right
    w.text(c.multiplier).text(c.exchange).text(c.primary_exchange).text(c.currency);
    w.text(c.local_symbol).text(c.trading_class);
    w.boolean(false);  // delta-neutral contract
    w.text(generic_ticks);
    w.boolean(false).boolean(false);  // snapshot, regulatory snapshot
    w.empty();                        // market data options
    return w.framed();
}

std::string encode_cancel_mkt_data(std::int64_t request_id) {
    FieldWriter w;
    w.integer(out_id::kCancelMktData).integer(1).integer(request_id);
    return fixed_fields(w);
}

Encoded encode_req_executions(std::int64_t request_id, std::string_view account) {
    FieldWriter w;
    w.integer(out_id::kReqExecutions).integer(3).integer(request_id);
    w.integer(0);  // client id 0: the orders of every client and of the TWS window
    w.text(account);
    w.empty().empty().empty().empty().empty();  // time, symbol, security type, exchange, side
    return w.framed();
}

std::string encode_req_completed_orders(bool api_only) {
    FieldWriter w;
    w.integer(out_id::kReqCompletedOrders).boolean(api_only);
    return fixed_fields(w);
}

}  // namespace corvdesk::ibkr::tws
