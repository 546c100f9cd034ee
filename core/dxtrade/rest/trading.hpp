// Orders (with the buying-power pre-check), cancels, position closes and order-history requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/broker/broker.hpp"
#include "core/dxtrade/http/session.hpp"

namespace corvdesk::dxtrade {

// The pre-check alone, as the line place_order writes for it; a transport failure is an error.
BrokerResult<std::string> pre_check_order(const Session& session,
                                          const std::optional<std::string>& account_id,
                                          const std::optional<std::string>& stock_route,
                                          const OrderTicket& ticket);

// Pre-check, then the order; the pre-check's outcome only produces "[order]" lines. The receipt
// carries the reply's "orderId" and the request id (the order's client order id); a transport
// failure of the order request is an unanswered receipt, since the order may have gone out.
BrokerResult<OrderReceipt> submit_order(const Session& session,
                                        const std::optional<std::string>& account_id,
                                        const std::optional<std::string>& stock_route,
                                        const OrderTicket& ticket);

// submit_order, with a transport failure as an error.
BrokerResult<std::string> place_order(const Session& session,
                                      const std::optional<std::string>& account_id,
                                      const std::optional<std::string>& stock_route,
                                      const OrderTicket& ticket);

BrokerResult<std::string> cancel_order(const Session& session, std::string_view account_id,
                                       std::string_view order_chain_id);

// The close request; the receipt as for submit_order.
BrokerResult<OrderReceipt> submit_close(const Session& session,
                                        const std::optional<std::string>& account_id,
                                        std::string_view position_code, std::string_view symbol);

BrokerResult<std::string> close_position(const Session& session,
                                         const std::optional<std::string>& account_id,
                                         std::string_view position_code, std::string_view symbol);

// Asks the back end to push the orders of [from_ms, to_ms] on the stream. A missing reply or a
// refusal is an error, so a caller never waits for orders that will not come.
BrokerResult<void> request_order_history(const Session& session, std::int64_t from_ms,
                                         std::int64_t to_ms);

}  // namespace corvdesk::dxtrade
