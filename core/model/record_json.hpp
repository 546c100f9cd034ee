// Strict JSON reading of the domain records and writing of orders.
// Reading (the rules of core/json/json_record.hpp): unknown keys skipped; absent or null leaves a
// field empty; a wrong type, a repeated key or a non-object input is an error naming the key or
// the record ("struct Order").
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json_document.hpp"
#include "core/model/records.hpp"

namespace corvdesk {

using JsonError = std::string;  // the reader's description of what went wrong

std::expected<Order, JsonError> read_order(json::Value value);
std::expected<OrderLeg, JsonError> read_order_leg(json::Value value);
std::expected<Position, JsonError> read_position(json::Value value);
std::expected<PositionKey, JsonError> read_position_key(json::Value value);
std::expected<Instrument, JsonError> read_instrument(json::Value value);
std::expected<AccountMetrics, JsonError> read_account_metrics(json::Value value);
// A JSON array of records, each read in its place in the list (errors as json::read_list).
std::expected<std::vector<Order>, JsonError> read_order_list(json::Value value);
std::expected<std::vector<Position>, JsonError> read_position_list(json::Value value);
std::expected<std::vector<Instrument>, JsonError> read_instrument_list(json::Value value);

// Every key in declaration order, empty fields as null.
nlohmann::ordered_json write_order(const Order& order);
nlohmann::ordered_json write_order_leg(const OrderLeg& leg);

}  // namespace corvdesk
