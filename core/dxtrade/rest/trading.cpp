/*
 * Builds and sends the order, cancel, close and order-history requests. submit_order and
 * submit_close keep three outcomes apart: an error when the request was refused or could not be
 * built, a receipt with answered = false when no reply came, and an answered receipt with the
 * reply text. place_order and close_position wrap them and reduce this to text or error. A request
 * id is made before each order or close is sent and is kept in the receipt, so it is known even
 * when the reply is lost.
 */
#include "core/dxtrade/rest/trading.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/diag/diag_log.hpp"
#include "core/diag/payload_preview.hpp"
#include "core/diag/quiet.hpp"
#include "core/dxtrade/http/status_error.hpp"
#include "core/dxtrade/http/url_encode.hpp"
#include "core/dxtrade/rest/order_payload.hpp"
#include "core/dxtrade/rest/request_id.hpp"
#include "core/json/json_document.hpp"
#include "core/util/format.hpp"

namespace corvdesk::dxtrade {

namespace {

constexpr std::size_t kLoggedBodyChars = 500;

// Gives the short summary only when "resultingBP" is a number; otherwise the line carries the
// start of the raw body. The HTTP status is printed but not judged, so an error reply also yields
// a line.
std::string pre_check_line(const HttpReply& reply) {
    const auto parsed = json::try_parse(reply.body);
    const json::Value document = parsed ? parsed->root() : json::Value();
    if (const auto resulting_bp = document.find("resultingBP");
        resulting_bp && resulting_bp->is_number()) {
        const double resulting = resulting_bp->as_double();
        const auto effect = document.find("estimatedBPEffect");
        // A missing or non-numeric effect prints as zero, so a zero in the line does not prove
        // that the back end sent one.
        const double estimated = effect && effect->is_number() ? effect->as_double() : 0.0;
        bool day_trader = false;
        if (const auto metrics = document.find("metrics"); metrics && metrics->is_object()) {
            const auto flag = metrics->find("potentialDayTrader");
            // A missing flag or one that is not a boolean reads as false.
            day_trader = flag && flag->is_bool() && flag->as_bool();
        }
        return fmt::format("[order] pre-check ({}): resultingBP={}, estimatedBPEffect={}, PDT={}",
                           reply.status, fixed(resulting, 2), fixed(estimated, 4),
                           day_trader ? "true" : "false");
    }
    return fmt::format("[order] pre-check response ({}): {}", reply.status,
                       first_chars(reply.body, kLoggedBodyChars));
}

std::string pre_check_url(const Session& session) {
    return session.base_url + "/api/prospectiveMetrics/orders/single";
}

// The reply's "orderId", a string or a number; none when the body holds no such member.
std::optional<std::string> reply_order_id(const std::string& body) {
    const auto parsed = json::try_parse(body);
    if (!parsed) return std::nullopt;
    const auto id = parsed->root().find("orderId");
    if (!id) return std::nullopt;
    if (id->is_string()) return std::string(id->as_string());
    // Integers are read as such before the general number case, because a double cannot hold every
    // integer above 2^53: 9007199254740993 would turn into 9007199254740992.
    if (id->kind() == json::Kind::Integer) return std::to_string(id->as_int64());
    if (id->is_number()) return plain_float(id->as_double());
    return std::nullopt;
}

}  // namespace

BrokerResult<std::string> pre_check_order(const Session& session,
                                          const std::optional<std::string>& account_id,
                                          const std::optional<std::string>& stock_route,
                                          const OrderTicket& ticket) {
    // The request id is made for this call alone and is not returned, so a later submit_order uses
    // a different one.
    const std::string payload = order_payload(ticket, account_id.value_or(""), stock_route,
                                              make_request_id(session.tracking_id));
    narrate_unless_quiet(fmt::format("[order] payload: {}", payload));
    narrate_unless_quiet(fmt::format("[order] POST {} (pre-check)", pre_check_url(session)));
    auto reply = send_request(session, "POST", pre_check_url(session), payload);
    // Only a missing reply is an error here; a reply with an error status still comes back as a
    // line of text.
    if (!reply) return std::unexpected(BrokerError::http(reply.error().description));
    return pre_check_line(*reply);
}

BrokerResult<OrderReceipt> submit_order(const Session& session,
                                        const std::optional<std::string>& account_id,
                                        const std::optional<std::string>& stock_route,
                                        const OrderTicket& ticket) {
    // One id and one payload serve both the pre-check and the order, so what was checked is
    // exactly what is sent, and the receipt names the id that went out.
    const std::string request_id = make_request_id(session.tracking_id);
    const std::string payload =
        order_payload(ticket, account_id.value_or(""), stock_route, request_id);
    narrate_unless_quiet(fmt::format("[order] payload: {}", payload));

    narrate_unless_quiet(fmt::format("[order] POST {} (pre-check)", pre_check_url(session)));
    // The pre-check runs to its end before the order is sent, but neither a bad reply nor a
    // missing one stops the order.
    if (auto pre_check = send_request(session, "POST", pre_check_url(session), payload)) {
        always_line(pre_check_line(*pre_check));
    } else {
        always_line(fmt::format("[order] pre-check failed (continuing): {}",
                                pre_check.error().description));
    }

    const std::string order_url = session.base_url + "/api/orders/single";
    narrate_unless_quiet(fmt::format("[order] POST {} (order)", order_url));
    auto reply = send_request(session, "POST", order_url, payload);
    // Without a reply the order may or may not have reached the back end.
    if (!reply)
        return OrderReceipt{reply.error().description, std::nullopt, request_id, false,
                            std::nullopt};
    // A reply exists from here on, so an error now means an answered request, unlike the
    // unanswered receipt above.
    auto body = body_unless_error(std::move(reply), "Order rejected: ");
    if (!body) return std::unexpected(std::move(body.error()));
    // The id must be read before the body is moved into the receipt. A body without a usable
    // "orderId" still gives an answered receipt, just with no order id.
    std::optional<std::string> order_id = reply_order_id(*body);
    return OrderReceipt{std::move(*body), std::move(order_id), request_id, true, std::nullopt};
}

// Drops the order id and the request id. A lost reply and a refusal both become errors here, so a
// caller that must tell them apart, for instance before sending again, needs submit_order.
BrokerResult<std::string> place_order(const Session& session,
                                      const std::optional<std::string>& account_id,
                                      const std::optional<std::string>& stock_route,
                                      const OrderTicket& ticket) {
    auto receipt = submit_order(session, account_id, stock_route, ticket);
    if (!receipt) return std::unexpected(std::move(receipt.error()));
    // For an unanswered receipt, text holds the transport failure's description rather than a
    // reply body.
    if (!receipt->answered) return std::unexpected(BrokerError::http(std::move(receipt->text)));
    return std::move(receipt->text);
}

BrokerResult<std::string> cancel_order(const Session& session, std::string_view account_id,
                                       std::string_view order_chain_id) {
    const std::string url =
        fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", session.base_url,
                    url_encode(account_id), url_encode(order_chain_id));
    // The transport result goes in unchecked, so a lost reply and a refusal both reach the caller
    // as errors. There is no unanswered state as there is for orders and closes.
    return body_unless_error(send_request(session, "DELETE", url, {}), "Cancel rejected: ");
}

BrokerResult<OrderReceipt> submit_close(const Session& session,
                                        const std::optional<std::string>& account_id,
                                        std::string_view position_code, std::string_view symbol) {
    // Two UUIDs go into this id: make_request_id draws one for the number, and the other is the
    // suffix in full, where orders use the session's tracking id.
    const std::string request_id = make_request_id(uuid_text(random_uuid()));
    auto payload = close_position_payload(account_id, position_code, symbol, request_id);
    // This return comes before anything is sent, so the error means that no close request went
    // out.
    if (!payload) {
        return std::unexpected(
            BrokerError::http("Failed to serialize close-position payload: " + payload.error()));
    }
    auto reply = send_request(session, "POST", session.base_url + "/api/positions/close", *payload);
    if (!reply)
        return OrderReceipt{reply.error().description, std::nullopt, request_id, false,
                            std::nullopt};
    auto body = body_unless_error(std::move(reply), "Close rejected: ");
    if (!body) return std::unexpected(std::move(body.error()));
    // As in submit_order, the id is read while the body is still intact.
    std::optional<std::string> order_id = reply_order_id(*body);
    return OrderReceipt{std::move(*body), std::move(order_id), request_id, true, std::nullopt};
}

// The counterpart of place_order: an unanswered close becomes an error although the request may
// have reached the back end. submit_close keeps that difference.
BrokerResult<std::string> close_position(const Session& session,
                                         const std::optional<std::string>& account_id,
                                         std::string_view position_code, std::string_view symbol) {
    auto receipt = submit_close(session, account_id, position_code, symbol);
    if (!receipt) return std::unexpected(std::move(receipt.error()));
    if (!receipt->answered) return std::unexpected(BrokerError::http(std::move(receipt->text)));
    return std::move(receipt->text);
}

BrokerResult<void> request_order_history(const Session& session, std::int64_t from_ms,
                                         std::int64_t to_ms) {
    // Both bounds are milliseconds and go out as given, without a check of their order.
    const std::string url = fmt::format("{}/api/orders/historyToOrders?from={}&to={}",
                                        session.base_url, from_ms, to_ms);
    auto reply = body_unless_error(send_request(session, "POST", url, {}),
                                   "Order history request rejected: ");
    // The reply body is dropped on success; the caller learns only that the request was not
    // refused.
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

}  // namespace corvdesk::dxtrade
