// The three forms of the order-history report, and the order they are printed in.
#pragma once

#include <string>
#include <vector>

#include "core/model/records.hpp"

namespace corvdesk::cli {

// transaction_time, else issue_time, else empty.
std::string order_time_key(const Order& order);

// Ascending by time key, byte by byte; equal keys keep their arrival order.
void sort_by_time_key(std::vector<Order>& orders);

// Each gives the whole report, every line ending with a line feed.
std::string orders_table(const std::vector<Order>& orders);
std::string orders_csv(const std::vector<Order>& orders);
std::string orders_json(const std::vector<Order>& orders);

}  // namespace corvdesk::cli
