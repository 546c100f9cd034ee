// The server's TWS messages, built from scenario objects at the negotiated version. Each function
// gives one framed message (4-byte length, NUL-terminated fields). The scenario keys are listed in
// README.md; missing keys take what a server sends for a plain stock order or contract.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim::tws {

// Message ids the server sends.
enum ServerId : int {
    kTickPrice = 1,
    kTickSize = 2,
    kOrderStatus = 3,
    kErrMsg = 4,
    kOpenOrder = 5,
    kNextValidId = 9,
    kContractData = 10,
    kExecutionData = 11,
    kManagedAccts = 15,
    kTickGeneric = 45,
    kContractDataEnd = 52,
    kOpenOrderEnd = 53,
    kExecutionDataEnd = 55,
    kMarketDataType = 58,
    kCommissionReport = 59,
    kPosition = 61,
    kPositionEnd = 62,
    kAccountSummary = 63,
    kAccountSummaryEnd = 64,
    kSymbolSamples = 79,
    kTickReqParams = 81,
    kPnl = 94,
    kCompletedOrder = 101,
    kCompletedOrdersEnd = 102,
};

// Tick types of the shortable answer and of the ticks around it.
inline constexpr int kTickShortable = 46;
inline constexpr int kTickShortableShares = 89;
inline constexpr int kTickHalted = 49;
inline constexpr int kTickDelayedVolume = 74;

// The field lists (message id first), for callers that cut or alter a message before framing.
std::vector<std::string> open_order_fields(const nlohmann::json& order, int version);
std::vector<std::string> order_status_fields(const nlohmann::json& order);
std::vector<std::string> position_fields(const nlohmann::json& position);
std::vector<std::string> contract_data_fields(long long request_id, const nlohmann::json& contract,
                                              int version);
std::vector<std::string> symbol_samples_fields(long long request_id,
                                               const std::vector<nlohmann::json>& contracts,
                                               int version);
std::vector<std::string> error_fields(long long id, int code, const std::string& text, int version);
std::vector<std::string> account_summary_fields(long long request_id, const nlohmann::json& entry);
std::vector<std::string> pnl_fields(long long request_id, const nlohmann::json& values);
std::vector<std::string> managed_accounts_fields(const std::string& list);
std::vector<std::string> next_valid_id_fields(long long order_id);
// Market data answers: MARKET_DATA_TYPE, TICK_REQ_PARAMS, and ticks (message version 6).
std::vector<std::string> market_data_type_fields(long long request_id, int type);
std::vector<std::string> tick_req_params_fields(long long request_id,
                                                const nlohmann::json& contract);
std::vector<std::string> tick_fields(int message_id, long long request_id, int tick_type,
                                     const nlohmann::json& value);
// EXECUTION_DATA for the request id (-1 when pushed), and the COMMISSION_REPORT of an
// execution from its "commission" (a number, or an object of the report's fields).
std::vector<std::string> execution_fields(long long request_id, const nlohmann::json& execution);
std::vector<std::string> commission_report_fields(const nlohmann::json& execution);
std::vector<std::string> completed_order_fields(const nlohmann::json& order, int version);
// Messages of the form `id|1|[request id|]` (the end markers).
std::vector<std::string> end_fields(int message_id);
std::vector<std::string> end_fields(int message_id, long long request_id);

// The order's status as ORDER_STATUS sends it: the order's "order_status" object over defaults
// taken from the order (status, remaining = quantity - filled, perm id, client id).
nlohmann::json status_of(const nlohmann::json& order);

}  // namespace sim::tws
