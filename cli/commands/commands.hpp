// One entry point per command. Each returns the process exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/command_io.hpp"
#include "cli/commands/output_format.hpp"
#include "core/broker/broker.hpp"
#include "core/broker/check_step.hpp"
#include "core/config/config.hpp"
#include "core/credentials/credential_store.hpp"

namespace corvdesk::cli {

// Fixed waits of the commands that listen on the event stream.
inline constexpr std::chrono::milliseconds kOrderHistoryWindow{15'000};
inline constexpr std::chrono::milliseconds kProbeHistoryWindow{10'000};
inline constexpr std::chrono::milliseconds kLocateQuoteWindow{30'000};
// How long order, cancel and close wait for the broker to report what they sent.
inline constexpr std::chrono::milliseconds kOrderAnswerWindow{10'000};

// Exit status of order, cancel and close when the request went out but the broker did not
// report its outcome in time: it may have taken effect, so a script must not send it again.
inline constexpr int kSentUnconfirmedStatus = 3;

struct OrderHistoryArgs {
    std::optional<std::string> account;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::string output = "table";
};

struct LocateRequestArgs {
    std::string symbol;
    std::int64_t quantity = 0;
    std::optional<std::string> destination;
};

struct OrderArgs {
    std::string side;    // "BUY" or "SELL"
    std::string symbol;  // as typed; upper-cased by the command
    double quantity = 0.0;
    std::optional<double> limit_price;
    std::optional<double> stop_price;
    std::string time_in_force = "DAY";
    bool dry_run = false;
    bool yes = false;
    OutputFormat output = OutputFormat::Table;
};

struct CancelArgs {
    std::string order_id;
    bool yes = false;
};

struct CloseArgs {
    std::string symbol;
    bool dry_run = false;
    bool yes = false;
};

struct LoginArgs {
    // Read the user name and the password from standard input, one per line, instead of
    // asking on the terminal.
    bool password_stdin = false;
};

// Commands that connect to no broker.
int run_login(const LoginArgs& args, CredentialStore& store, CommandIo& io);
int run_logout(CredentialStore& store, CommandIo& io);

struct CheckArgs {
    std::optional<std::filesystem::path> config;  // the default path when absent
    std::optional<std::string> broker;            // --broker, over the file's type
};
// What check asks of the connectors; cli/connect_broker.hpp has both.
struct BrokerChecks {
    ReachCheck reach;
    std::function<bool(BrokerType)> needs_login;
};
int run_check(const CheckArgs& args, CredentialStore& store, const BrokerChecks& brokers,
              CommandIo& io);

// Account reports: read only the state snapshot. The table is the default; JSON and CSV are
// for scripts (report_data.hpp).
int run_status(const ConnectOutcome& outcome, CommandIo& io,
               OutputFormat format = OutputFormat::Table);
int run_positions(const ConnectOutcome& outcome, CommandIo& io,
                  OutputFormat format = OutputFormat::Table);
int run_orders(const ConnectOutcome& outcome, CommandIo& io,
               OutputFormat format = OutputFormat::Table);
// With `ids`, the table has an "Id" column first: the id `cancel` takes.
int run_orders(const ConnectOutcome& outcome, CommandIo& io, OutputFormat format, bool ids);
int run_accounts(const ConnectOutcome& outcome, CommandIo& io,
                 OutputFormat format = OutputFormat::Table);

int run_order_history(ConnectOutcome& outcome, const OrderHistoryArgs& args, CommandIo& io,
                      std::chrono::milliseconds window = kOrderHistoryWindow);
int run_lookup(ConnectOutcome& outcome, const std::vector<std::string>& symbols, CommandIo& io);
int run_probe_history(ConnectOutcome& outcome, CommandIo& io,
                      std::chrono::milliseconds window = kProbeHistoryWindow);

int run_locate_destinations(const ConnectOutcome& outcome, CommandIo& io);
int run_locate_list(const ConnectOutcome& outcome, CommandIo& io);
int run_locate_request(ConnectOutcome& outcome, const LocateRequestArgs& args, CommandIo& io,
                       std::chrono::milliseconds window = kLocateQuoteWindow);
int run_locate_accept(ConnectOutcome& outcome, const std::string& locate_id, CommandIo& io);
int run_locate_decline(ConnectOutcome& outcome, const std::string& locate_id, CommandIo& io);

// Each previews on standard error, asks for confirmation (or takes --yes), sends, and waits up to
// `window` for the broker's report: 0 done, 1 refused or failed, 2 a ticket the broker does not
// take, kSentUnconfirmedStatus when the report did not come in time.
int run_order(ConnectOutcome& outcome, const OrderArgs& args, CommandIo& io,
              std::chrono::milliseconds window = kOrderAnswerWindow);
int run_cancel(ConnectOutcome& outcome, const CancelArgs& args, CommandIo& io,
               std::chrono::milliseconds window = kOrderAnswerWindow);
int run_close(ConnectOutcome& outcome, const CloseArgs& args, CommandIo& io,
              std::chrono::milliseconds window = kOrderAnswerWindow);

}  // namespace corvdesk::cli
