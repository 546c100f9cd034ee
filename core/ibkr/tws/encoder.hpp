// Every request the client sends, as framed bytes, at a negotiated server version.
// Requests that carry caller text or numbers return an error instead of bytes when a value
// cannot be written safely (a NUL byte, a non-finite number, an order shape we do not encode).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/ibkr/tws/messages.hpp"

namespace corvdesk::ibkr::tws {

using Encoded = std::expected<std::string, std::string>;

// Outgoing message ids.
namespace out_id {
inline constexpr int kReqMktData = 1;
inline constexpr int kCancelMktData = 2;
inline constexpr int kPlaceOrder = 3;
inline constexpr int kCancelOrder = 4;
inline constexpr int kReqExecutions = 7;
inline constexpr int kReqIds = 8;
inline constexpr int kReqContractData = 9;
inline constexpr int kReqAllOpenOrders = 16;
inline constexpr int kReqManagedAccts = 17;
inline constexpr int kReqMarketDataType = 59;
inline constexpr int kReqPositions = 61;
inline constexpr int kReqAccountSummary = 62;
inline constexpr int kCancelAccountSummary = 63;
inline constexpr int kCancelPositions = 64;
inline constexpr int kStartApi = 71;
inline constexpr int kReqMatchingSymbols = 81;
inline constexpr int kReqPnl = 92;
inline constexpr int kCancelPnl = 93;
inline constexpr int kReqCompletedOrders = 99;
}  // namespace out_id

// "API\0" and the framed version range "v157..176": the only unframed bytes and the only frame
// that is not NUL-terminated fields.
std::string encode_handshake();
std::string encode_start_api(std::int32_t client_id);
std::string encode_req_managed_accounts();
std::string encode_req_ids();
std::string encode_req_positions();
std::string encode_cancel_positions();
std::string encode_req_all_open_orders();
Encoded encode_req_account_summary(std::int64_t request_id, std::string_view group,
                                   std::string_view tags);
std::string encode_cancel_account_summary(std::int64_t request_id);
Encoded encode_req_pnl(std::int64_t request_id, std::string_view account,
                       std::string_view model_code);
std::string encode_cancel_pnl(std::int64_t request_id);
Encoded encode_req_matching_symbols(std::int64_t request_id, std::string_view pattern);
Encoded encode_req_contract_data(int server_version, std::int64_t request_id,
                                 const Contract& contract);
Encoded encode_place_order(int server_version, std::int64_t order_id, const Contract& contract,
                           const OrderRequest& order);
std::string encode_cancel_order(int server_version, std::int64_t order_id);

// Market data types of REQ_MARKET_DATA_TYPE: live, or delayed where the account has no live
// subscription (live is still served where it has one).
inline constexpr int kMarketDataLive = 1;
inline constexpr int kMarketDataDelayed = 3;
std::string encode_req_market_data_type(int type);
// A streaming request (snapshot 0: generic ticks are refused with snapshots); `generic_ticks`
// joined by commas, e.g. "236".
Encoded encode_req_mkt_data(std::int64_t request_id, const Contract& contract,
                            std::string_view generic_ticks);
std::string encode_cancel_mkt_data(std::int64_t request_id);
// Every execution TWS keeps for the account (empty: every account), no other filter.
Encoded encode_req_executions(std::int64_t request_id, std::string_view account);
// api_only false: orders entered in the TWS window too.
std::string encode_req_completed_orders(bool api_only);

}  // namespace corvdesk::ibkr::tws
