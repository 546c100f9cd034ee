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
inline constexpr int kPlaceOrder = 3;
inline constexpr int kCancelOrder = 4;
inline constexpr int kReqIds = 8;
inline constexpr int kReqContractData = 9;
inline constexpr int kReqAllOpenOrders = 16;
inline constexpr int kReqManagedAccts = 17;
inline constexpr int kReqPositions = 61;
inline constexpr int kReqAccountSummary = 62;
inline constexpr int kCancelAccountSummary = 63;
inline constexpr int kCancelPositions = 64;
inline constexpr int kStartApi = 71;
inline constexpr int kReqMatchingSymbols = 81;
inline constexpr int kReqPnl = 92;
inline constexpr int kCancelPnl = 93;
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

}  // namespace corvdesk::ibkr::tws
