/*
 * Feeds argument lists to parse_command_line and checks either the parsed command or how the
 * parser ended. The parse helper stands between the tests and the parser: it builds argv and hands
 * back the text of the two streams. On success the result holds the global options and a variant
 * with the chosen subcommand, which the tests open with std::get; on failure, and also for help
 * and version, it holds an exit status. Two parameterised suites cover locate requests and the
 * runs that end without a command.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_line.hpp"

namespace corvdesk::cli {
namespace {

// Tests pass just the arguments after the program name. The text pointers are optional, and are
// filled whether parsing succeeds or not, so a failed run can still be checked for its messages.
std::expected<Cli, int> parse(std::vector<std::string> args, std::string* out_text = nullptr,
                              std::string* err_text = nullptr) {
    // Has to come before argv is built: inserting may move the strings, and c_str pointers taken
    // earlier would dangle.
    args.insert(args.begin(), "corvdesk-cli");
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    auto cli = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
    if (out_text) *out_text = out.str();
    if (err_text) *err_text = err.str();
    return cli;
}

TEST(CommandLine, GlobalOptionsBeforeTheSubcommand) {
    // One long and one short option name, both placed ahead of the subcommand; after it, --broker
    // is a usage error, as the OptionAfterSubcommand case shows.
    auto cli = parse({"--config", "/tmp/c.toml", "-b", "ibkr", "status"});
    ASSERT_TRUE(cli);
    EXPECT_EQ(cli->config, std::filesystem::path("/tmp/c.toml"));
    EXPECT_EQ(cli->broker, "ibkr");
    EXPECT_TRUE(std::holds_alternative<StatusCommand>(cli->command));

    // A config path or broker left out stays unset instead of taking a default, so a caller can
    // tell it from a given one.
    auto bare = parse({"positions"});
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->config);
    EXPECT_FALSE(bare->broker);
    EXPECT_TRUE(std::holds_alternative<PositionsCommand>(bare->command));
}

TEST(CommandLine, QuietSwitchAndReportOutput) {
    auto plain = parse({"status"});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->quiet);
    EXPECT_EQ(std::get<StatusCommand>(plain->command).output, "table");

    // The quiet switch belongs to the program and goes before the subcommand; the output option
    // belongs to the report and goes after it.
    auto quiet = parse({"-q", "orders", "-o", "json"});
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->quiet, true);
    EXPECT_EQ(std::get<OrdersCommand>(quiet->command).output, "json");

    auto loud = parse({"--no-quiet", "accounts", "--output=csv"});
    ASSERT_TRUE(loud);
    EXPECT_EQ(loud->quiet, false);
    EXPECT_EQ(std::get<AccountsCommand>(loud->command).output, "csv");

    // Report output is carried as text and not checked here: xml comes through, while order takes
    // an OutputFormat and turns down csv in the OrderCsv case.
    auto positions = parse({"--quiet", "positions", "--output", "xml"});
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->quiet, true);
    EXPECT_EQ(std::get<PositionsCommand>(positions->command).output, "xml");
}

TEST(CommandLine, OrderHistoryOptions) {
    auto defaults = parse({"order-history"});
    ASSERT_TRUE(defaults);
    const auto& plain = std::get<OrderHistoryCommand>(defaults->command).args;
    EXPECT_FALSE(plain.account);
    EXPECT_FALSE(plain.from);
    EXPECT_FALSE(plain.to);
    EXPECT_EQ(plain.output, "table");

    // Dates are handed on as the text given, with no conversion, and the output value may be
    // attached with an equals sign.
    auto full = parse({"order-history", "-a", "ACC", "--from", "2024-01-02", "-t", "2024-01-05",
                       "--output=json"});
    ASSERT_TRUE(full);
    const auto& args = std::get<OrderHistoryCommand>(full->command).args;
    EXPECT_EQ(args.account, "ACC");
    EXPECT_EQ(args.from, "2024-01-02");
    EXPECT_EQ(args.to, "2024-01-05");
    EXPECT_EQ(args.output, "json");
}

TEST(CommandLine, LookupKeepsSymbolsInOrder) {
    auto cli = parse({"lookup", "AAPL", "msft"});
    ASSERT_TRUE(cli);
    // Comparing whole vectors checks order and count as well as spelling; msft stays in lower
    // case, so the parser does no upper-casing.
    EXPECT_EQ(std::get<LookupCommand>(cli->command).symbols,
              (std::vector<std::string>{"AAPL", "msft"}));
}

// One locate request: the arguments and what they must parse to. An empty destination means -d was
// not given. The name becomes part of the test's name, so it must keep to letters, digits and
// underscores.
struct LocateCase {
    const char* name;
    std::vector<std::string> args;
    std::string symbol;
    std::int64_t quantity;
    std::optional<std::string> destination;
};

class LocateRequestParse : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateRequestParse, TakesSymbolQuantityAndDestination) {
    auto cli = parse(GetParam().args);
    ASSERT_TRUE(cli);
    // Locate is nested: the outer variant holds the group, and the group's own variant holds the
    // request. std::get throws when another alternative is held, which gtest reports as a failure.
    const auto& group = std::get<LocateCommandGroup>(cli->command);
    const auto& args = std::get<LocateRequest>(group.command).args;
    EXPECT_EQ(args.symbol, GetParam().symbol);
    EXPECT_EQ(args.quantity, GetParam().quantity);
    EXPECT_EQ(args.destination, GetParam().destination);
}

// Quantity reaches the signed 64-bit maximum 9223372036854775807; one more is the QuantityOverflow
// case further down. Zero is let through here, unlike in an order. A negative number needs the --
// separator, which ends the options: a bare -5 is refused in BareNegativeQuantity.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateRequestParse,
    ::testing::Values(
        LocateCase{"Plain", {"locate", "request", "XYZ", "100"}, "XYZ", 100, {}},
        LocateCase{"Zero", {"locate", "request", "XYZ", "0"}, "XYZ", 0, {}},
        LocateCase{
            "NegativeAfterSeparator", {"locate", "request", "ABC", "--", "-5"}, "ABC", -5, {}},
        LocateCase{"Destination",
                   {"locate", "request", "-d", "ROUTE1", "XYZ", "9223372036854775807"},
                   "XYZ",
                   9223372036854775807,
                   "ROUTE1"}),
    [](const auto& info) { return info.param.name; });

// Both carry a locate_id but are distinct types, so picking the alternative also proves which
// action was chosen.
TEST(CommandLine, LocateAcceptAndDecline) {
    auto accept = parse({"locate", "accept", "L-1"});
    ASSERT_TRUE(accept);
    EXPECT_EQ(
        std::get<LocateAccept>(std::get<LocateCommandGroup>(accept->command).command).locate_id,
        "L-1");
    auto decline = parse({"locate", "decline", "L-2"});
    ASSERT_TRUE(decline);
    EXPECT_EQ(
        std::get<LocateDecline>(std::get<LocateCommandGroup>(decline->command).command).locate_id,
        "L-2");
}

TEST(CommandLine, OrderTakesSidePricesTimeInForceAndSwitches) {
    auto market = parse({"order", "buy", "aapl", "10"});
    ASSERT_TRUE(market);
    // The side is put in upper case by the parser, and the time in force too (gtc to GTC below),
    // so the expected values differ from what was typed.
    const OrderArgs& m = std::get<OrderCommand>(market->command).args;
    EXPECT_EQ(m.side, "BUY");
    EXPECT_EQ(m.symbol, "aapl");  // upper-cased by the command, as lookup does
    EXPECT_EQ(m.quantity, 10.0);
    // No price given leaves both prices unset, not zero, which OrderLimitZero shows to be an
    // invalid limit.
    EXPECT_FALSE(m.limit_price);
    EXPECT_FALSE(m.stop_price);
    EXPECT_EQ(m.time_in_force, "DAY");
    EXPECT_FALSE(m.dry_run);
    EXPECT_FALSE(m.yes);
    EXPECT_EQ(m.output, OutputFormat::Table);

    auto full = parse({"order", "Sell", "TSLA", "2.5", "--limit", "184.5", "--stop=185", "--tif",
                       "gtc", "--dry-run", "-y", "-o", "json"});
    ASSERT_TRUE(full);
    const OrderArgs& f = std::get<OrderCommand>(full->command).args;
    EXPECT_EQ(f.side, "SELL");
    EXPECT_EQ(f.quantity, 2.5);
    EXPECT_EQ(f.limit_price, 184.5);
    EXPECT_EQ(f.stop_price, 185.0);
    EXPECT_EQ(f.time_in_force, "GTC");
    EXPECT_TRUE(f.dry_run);
    EXPECT_TRUE(f.yes);
    EXPECT_EQ(f.output, OutputFormat::Json);
}

TEST(CommandLine, CancelCloseAndOrderIds) {
    auto cancel = parse({"cancel", "ch-1", "--yes"});
    ASSERT_TRUE(cancel);
    EXPECT_EQ(std::get<CancelCommand>(cancel->command).args.order_id, "ch-1");
    EXPECT_TRUE(std::get<CancelCommand>(cancel->command).args.yes);

    auto close = parse({"close", "aapl", "--dry-run"});
    ASSERT_TRUE(close);
    EXPECT_EQ(std::get<CloseCommand>(close->command).args.symbol, "aapl");
    EXPECT_TRUE(std::get<CloseCommand>(close->command).args.dry_run);
    EXPECT_FALSE(std::get<CloseCommand>(close->command).args.yes);

    auto ids = parse({"orders", "--ids"});
    ASSERT_TRUE(ids);
    EXPECT_TRUE(std::get<OrdersCommand>(ids->command).ids);
    // The temporary result lives to the end of the statement, long enough for the reference
    // std::get gives into it.
    EXPECT_FALSE(std::get<OrdersCommand>(parse({"orders"})->command).ids);
}

// A run that ends without a command: help and version with status 0, usage errors with 2. The text
// parts need to occur somewhere in the stream, not match it whole.
struct EndCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out_part;  // nullptr: nothing on standard output
    const char* err_part;  // nullptr: nothing on standard error
};

class CommandLineEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(CommandLineEnds, WithTheParsersStatusAndText) {
    std::string out, err;
    auto cli = parse(GetParam().args, &out, &err);
    ASSERT_FALSE(cli);
    EXPECT_EQ(cli.error(), GetParam().status);
    if (GetParam().out_part) {
        EXPECT_NE(out.find(GetParam().out_part), std::string::npos) << out;
    } else {
        // A null part demands an empty stream: help must leave standard error alone, and a usage
        // error standard output, so piped output stays free of messages.
        EXPECT_EQ(out, "");
    }
    if (GetParam().err_part) {
        EXPECT_NE(err.find(GetParam().err_part), std::string::npos) << err;
    } else {
        EXPECT_EQ(err, "");
    }
}

// NoArguments and LocateAlone show that a missing subcommand prints the subcommand descriptions
// but still counts as a usage error. Order numbers must be finite and above zero in decimal form:
// 1e400 is too large for a double, and inf, nan and 0x10 are refused although strtod would take
// them. OptionValueLooksLikeAnOption has -b followed by -x, which is not swallowed as the broker's
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineEnds,
    ::testing::Values(
        EndCase{"Version", {"-V"}, 0, "corvdesk-cli 0.9.358 (4a35bf83)\n", nullptr},
        EndCase{"LongVersion", {"--version"}, 0, "corvdesk-cli 0.9.358 (4a35bf83)", nullptr},
        EndCase{"Help", {"--help"}, 0, "Corvane Trader CLI", nullptr},
        EndCase{"HelpSubcommand", {"help"}, 0, "probe-history", nullptr},
        EndCase{"HelpOfLocate",
                {"help", "locate"},
                0,
                "Show available short locate destinations",
                nullptr},
        EndCase{
            "HelpOfLocateRequest", {"locate", "help", "request"}, 0, "Quantity of shares", nullptr},
        EndCase{"HelpOfNested", {"help", "locate", "request"}, 0, "DESTINATION", nullptr},
        EndCase{"SubcommandHelpFlag",
                {"order-history", "-h"},
                0,
                "Output format: table (default), csv, json",
                nullptr},
        EndCase{"NoArguments", {}, 2, nullptr, "Connect and show account status"},
        EndCase{"LocateAlone", {"locate"}, 2, nullptr, "Decline a quoted short locate"},
        EndCase{"HelpOfUnknown", {"help", "nope"}, 2, nullptr, "nope"},
        EndCase{"UnknownSubcommand", {"nope"}, 2, nullptr, "nope"},
        EndCase{"UnknownOption", {"--nope", "status"}, 2, nullptr, "--nope"},
        EndCase{"OptionAfterSubcommand", {"status", "--broker", "ibkr"}, 2, nullptr, "--broker"},
        EndCase{"QuietAfterSubcommand", {"positions", "-q"}, 2, nullptr, "-q"},
        EndCase{"OutputOnLookup", {"lookup", "AAPL", "-o", "json"}, 2, nullptr, "-o"},
        EndCase{"MissingOptionValue", {"-b"}, 2, nullptr, "-b"},
        EndCase{"OptionValueLooksLikeAnOption", {"-b", "-x", "status"}, 2, nullptr, "-x"},
        EndCase{"LookupWithoutSymbol", {"lookup"}, 2, nullptr, "SYMBOLS"},
        EndCase{"QuantityNotANumber", {"locate", "request", "ABC", "x"}, 2, nullptr, "'x'"},
        EndCase{"QuantityHex", {"locate", "request", "ABC", "0x10"}, 2, nullptr, "0x10"},
        EndCase{"QuantityOverflow",
                {"locate", "request", "ABC", "9223372036854775808"},
                2,
                nullptr,
                "9223372036854775808"},
        EndCase{"QuantityFraction", {"locate", "request", "ABC", "1.5"}, 2, nullptr, "1.5"},
        EndCase{"BareNegativeQuantity", {"locate", "request", "ABC", "-5"}, 2, nullptr, "-5"},
        EndCase{"MissingQuantity", {"locate", "request", "ABC"}, 2, nullptr, "QUANTITY"},
        EndCase{"MissingLocateId", {"locate", "accept"}, 2, nullptr, "LOCATE_ID"},
        EndCase{"TwoSubcommands", {"status", "orders"}, 2, nullptr, "orders"},
        EndCase{"OrderQuantityZero",
                {"order", "buy", "A", "0"},
                2,
                nullptr,
                "'0' is not a positive number"},
        EndCase{"OrderQuantityText",
                {"order", "buy", "A", "x"},
                2,
                nullptr,
                "'x' is not a positive number"},
        EndCase{"OrderQuantityInfinite", {"order", "buy", "A", "inf"}, 2, nullptr, "'inf'"},
        EndCase{"OrderQuantityNan", {"order", "buy", "A", "nan"}, 2, nullptr, "'nan'"},
        EndCase{"OrderQuantityHuge", {"order", "buy", "A", "1e400"}, 2, nullptr, "'1e400'"},
        EndCase{"OrderQuantityHex", {"order", "buy", "A", "0x10"}, 2, nullptr, "'0x10'"},
        EndCase{"OrderNegativeQuantity", {"order", "buy", "A", "-5"}, 2, nullptr, "-5"},
        EndCase{"OrderLimitZero", {"order", "buy", "A", "1", "--limit", "0"}, 2, nullptr, "'0'"},
        EndCase{"OrderStopText", {"order", "buy", "A", "1", "--stop", "s"}, 2, nullptr, "'s'"},
        EndCase{
            "OrderSide", {"order", "hold", "A", "1"}, 2, nullptr, "'hold' is not one of BUY, SELL"},
        EndCase{"OrderTif", {"order", "buy", "A", "1", "--tif", "GTD"}, 2, nullptr, "'GTD'"},
        EndCase{"OrderCsv", {"order", "buy", "A", "1", "-o", "csv"}, 2, nullptr, "csv"},
        EndCase{"OrderWithoutQuantity", {"order", "buy", "A"}, 2, nullptr, "QTY"},
        EndCase{"CancelWithoutId", {"cancel"}, 2, nullptr, "ORDER_ID"},
        EndCase{"CloseWithoutSymbol", {"close"}, 2, nullptr, "SYMBOL"},
        EndCase{"IdsOnPositions", {"positions", "--ids"}, 2, nullptr, "--ids"},
        EndCase{"OrderHelp",
                {"order", "--help"},
                0,
                "corvdesk-cli order buy AAPL 100 --limit 190.50",
                nullptr},
        EndCase{"CancelHelp", {"help", "cancel"}, 0, "Exit status 3", nullptr},
        EndCase{"CloseHelp", {"close", "-h"}, 0, "corvdesk-cli close AAPL", nullptr}),
    [](const auto& info) { return info.param.name; });

TEST(CommandLine, HelpShowsNamesValueNamesAndTexts) {
    std::string out;
    ASSERT_FALSE(parse({"--help"}, &out));
    // Parts are looked for singly, so their order and the spacing between columns are free to
    // change.
    for (const char* part : {"corvdesk-cli",
                             "-c,--config CONFIG",
                             "Path to config file",
                             "-b,--broker BROKER",
                             "Override broker type (dxtrade or ibkr)",
                             "-q,--quiet",
                             "--no-quiet",
                             "-V,--version",
                             "status",
                             "positions",
                             "orders",
                             "accounts",
                             "probe-history",
                             "order-history",
                             "lookup",
                             "locate",
                             "help",
                             "Print this message or the help of the given subcommand(s)",
                             "order",
                             "cancel",
                             "close",
                             "Exit status: 0 done, 1 error, 2 usage error, 3 "}) {
        // EXPECT lets the loop go on after a missing part, so one run lists them all, each with
        // the full help text.
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    }
}

}  // namespace
}  // namespace corvdesk::cli
