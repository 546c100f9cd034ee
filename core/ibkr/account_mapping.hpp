// TWS account answers to broker-neutral records: the account summary to metrics (and the P&L
// overlay on them), position entries to positions, and the account list entry of an id.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ibkr/tws/messages.hpp"
#include "core/model/records.hpp"

namespace corvdesk::ibkr {

// The summary group and the 30 tags, comma-joined as the request carries them.
inline constexpr std::string_view kSummaryGroup = "All";
// Constant data, not a std::string: the detached P&L thread may still ask for the summary
// while the process exits and destroys its static objects.
inline constexpr std::string_view kSummaryTags =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,"
    "EquityWithLoanValue,PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,"
    "SMA,InitMarginReq,MaintMarginReq,AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,"
    "FullMaintMarginReq,FullAvailableFunds,FullExcessLiquidity,LookAheadNextChange,"
    "LookAheadInitMarginReq,LookAheadMaintMarginReq,LookAheadAvailableFunds,"
    "LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

// Entries of `account` only; values that are not numbers are skipped and the last value of a tag
// wins. None when nothing was stored.
std::optional<AccountMetrics> metrics_from_summary(
    const std::vector<tws::AccountSummaryEntry>& entries, const std::string& account);

// The metrics the P&L thread sends: the fetched metrics with the update's P&L values on top.
AccountMetrics overlay_pnl(const std::optional<AccountMetrics>& fetched, const tws::PnlUpdate& pnl);

// Positions of `account` with a size other than 0, in arrival order.
std::vector<Position> positions_from_entries(const std::vector<tws::PositionEntry>& entries,
                                             const std::string& account);

// An IBKR account as the account list shows it: paper exactly when the id begins with "DU".
AccountInfo account_info(const std::string& account_id);

}  // namespace corvdesk::ibkr
