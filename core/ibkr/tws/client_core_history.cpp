// The day's history TWS keeps: executions (with their commission reports) and completed orders,
// asked for together and answered once both end markers are in.
#include <unordered_map>

#include "core/ibkr/tws/client_core.hpp"
#include "core/ibkr/tws/encoder.hpp"

namespace corvdesk::ibkr::tws {

namespace {

// Commission reports carry no request id: each execution takes the last report for its id,
// wherever it arrived (before or after the execution).
std::vector<ExecutionWithCommission> paired(std::vector<Execution> executions,
                                            std::vector<CommissionReport> commissions) {
    std::unordered_map<std::string, CommissionReport> by_exec_id;
    for (CommissionReport& report : commissions) {
        // The key is copied out first because the same call moves the report, and its id with it,
        // into the map.
        std::string key = report.exec_id;
        by_exec_id.insert_or_assign(std::move(key), std::move(report));
    }
    std::vector<ExecutionWithCommission> out;
    out.reserve(executions.size());
    for (Execution& execution : executions) {
        std::optional<CommissionReport> commission;
        if (auto found = by_exec_id.find(execution.exec_id); found != by_exec_id.end()) {
            // Copied rather than moved, so two executions with the same id both get the report.
            // With no match the execution is still returned, its commission empty.
            commission = found->second;
        }
        out.push_back({std::move(execution), std::move(commission)});
    }
    return out;
}

}  // namespace

void ClientCore::on_message(Execution& m) {
    // Executions pushed after a fill (request id -1) belong to no fetch.
    if (history_ && !history_->executions_done && m.request_id == history_->executions_request) {
        history_->executions.push_back(std::move(m));
    }
}

void ClientCore::on_message(ExecutionEnd& m) {
    // The id check keeps an end marker for an earlier fetch that timed out from completing this
    // one.
    if (history_ && m.request_id == history_->executions_request) history_->executions_done = true;
}

void ClientCore::on_message(CommissionReport& m) {
    // Reports are taken even after the executions end marker, for as long as the slot is
    // registered. Those that match no execution are dropped in paired().
    if (history_) history_->commissions.push_back(std::move(m));
}

void ClientCore::on_message(CompletedOrder& m) {
    if (history_ && !history_->completed_done) history_->completed.push_back(std::move(m));
}

void ClientCore::on_message(CompletedOrdersEnd&) {
    if (history_) history_->completed_done = true;
}

TwsResult<OrderHistoryAnswer> ClientCore::order_history(const std::string& account) {
    // Completed orders carry no request id: one fetch at a time.
    std::lock_guard one_at_a_time(history_call_);
    const std::int64_t id = take_request_id();
    auto executions_request = encode_req_executions(id, account);
    if (!executions_request) {
        return std::unexpected(TwsError{"executions: " + executions_request.error(), {}});
    }
    // Shared with history_, so the collected answers outlive the reset of that pointer below.
    auto slot = std::make_shared<HistorySlot>();
    slot->executions_request = id;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return std::unexpected(closed_error_locked());
        // Registered before anything is sent, since the reader drops answers that find no slot.
        history_ = slot;
    }
    // Set before the sends, so time spent sending counts against the same time-out.
    const auto deadline = Clock::now() + options_.request_timeout;
    auto sent = send(std::move(*executions_request));
    if (sent) sent = send(encode_req_completed_orders(false));

    // Answers that arrived before this lock are not missed: the wait tests its condition before it
    // sleeps.
    std::unique_lock lock(mutex_);
    if (sent) {
        changed_.wait_until(lock, deadline, [&] {
            return (slot->executions_done && slot->completed_done) || slot->error || closed_;
        });
    }
    // Cleared under the lock on success and failure alike. From here the reader cannot reach the
    // slot, so its vectors can be moved out.
    history_ = nullptr;
    if (!sent) return std::unexpected(sent.error());
    if (slot->error) return std::unexpected(*slot->error);
    // Tested before closed_, so a complete answer is returned even if the connection ended
    // meanwhile.
    if (slot->executions_done && slot->completed_done) {
        return OrderHistoryAnswer{paired(std::move(slot->executions), std::move(slot->commissions)),
                                  std::move(slot->completed)};
    }
    if (closed_) return std::unexpected(closed_error_locked());
    // At least one end marker is absent here. With executions done, completed orders not, and a
    // time-out count of 5000, the text reads "TWS did not answer the completed orders request
    // within 5000 ms".
    const std::string missing = !slot->executions_done && !slot->completed_done
                                    ? "executions and completed orders"
                                : !slot->executions_done ? "executions"
                                                         : "completed orders";
    return std::unexpected(TwsError{"TWS did not answer the " + missing + " request within " +
                                        std::to_string(options_.request_timeout.count()) + " ms",
                                    {}});
}

}  // namespace corvdesk::ibkr::tws
