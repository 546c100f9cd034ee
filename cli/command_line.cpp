/*
 * Turns the argument vector into one command with its values and the global options, or into an
 * exit status when the run ends at the command line. Every option is registered first, bound to a
 * plain text or flag in a shared set of values; the parse then fills these, and the last step asks
 * which subcommand was parsed and builds the command from them. Number texts are checked during
 * the parse and converted only afterwards, so the conversions rely on those checks having run.
 * Help, version and usage errors print their text here and hand back only a status.
 */
#include "cli/command_line.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include "core/util/ascii_case.hpp"

namespace corvdesk::cli {
namespace {

// Stands in for the parser library's own set of non-zero error codes, which parse folds into this
// one.
constexpr int kUsageErrorStatus = 2;

// No argument of this program takes a value that begins with a hyphen, so before "--" every
// such word must be one of our options. The parser alone would take "-5" for a positional and
// "-b -x" for the value "-x".
bool is_known_option(std::string_view arg) {
    // A new option has to be added here as well as to the parser, or it is refused before the
    // parser sees it. The list covers the whole program, not one command: "--limit" after `cancel`
    // passes here and is left for the parser to refuse.
    constexpr std::array<std::string_view, 18> kLongNames = {
        "--config",  "--broker", "--quiet", "--no-quiet", "--help",        "--version",
        "--account", "--from",   "--to",    "--output",   "--destination", "--password-stdin",
        "--limit",   "--stop",   "--tif",   "--yes",      "--dry-run",     "--ids"};
    // The short names in one string, one letter each; a new short option needs its letter here.
    constexpr std::string_view kShortNames = "cbqhVafotdy";
    if (arg.starts_with("--")) {
        // Cuts off an attached value, so "--limit=5" is compared as "--limit". Without '=', find
        // returns npos and the whole word is compared.
        const std::string_view name = arg.substr(0, arg.find('='));
        for (std::string_view known : kLongNames) {
            if (name == known) return true;
        }
        return false;
    }
    // Only the first letter is judged, which lets "-cfile", a short option with its value
    // attached, through. "-5" fails because no digit is a short name.
    return arg.size() >= 2 && kShortNames.find(arg[1]) != std::string_view::npos;
}

// Looks at each word without knowing which ones are option values, so in "--limit -5" the "-5" is
// refused too. The error it throws is a parser error, so parse handles it like one the library
// found itself.
void reject_unknown_hyphen_words(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // After "--" words are positionals even with a hyphen, so the scan stops here.
        if (arg == "--") return;
        // A lone "-" is not an option and passes.
        if (arg.size() > 1 && arg[0] == '-' && !is_known_option(arg)) {
            throw CLI::ExtrasError(std::vector<std::string>{std::string(arg)});
        }
    }
}

// Base-10 digits with an optional sign, nothing else, within the signed 64-bit range. The
// parser's own conversion also takes hex, octal, blanks and clamps on overflow.
std::optional<std::int64_t> parse_quantity(std::string_view text) {
    // from_chars accepts a leading minus but not a plus, so the plus is taken off first.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // "12x" leaves stop before the end, and 9223372036854775808, one above the maximum, sets
    // error; both give nullopt instead of a shortened or clamped number.
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// A positive finite decimal: "10", "0.5", "190.50". No hex, no blanks, no "inf" or "nan".
std::optional<double> parse_positive(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    // The general format also takes an exponent, so "1e3" is 1000. A leading plus is not accepted
    // here, unlike in parse_quantity.
    auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    // from_chars reads "inf" and "nan" in full without an error, so they have to be caught here.
    // The comparison alone would let nan through, since nan <= 0.0 is false.
    if (!std::isfinite(value) || value <= 0.0) return std::nullopt;
    return value;
}

// A validator accepts by returning an empty string; other text becomes the error message. This one
// only checks and leaves the text as typed; order_args converts it later with the same function,
// so the two can't disagree.
const CLI::Validator kPositiveNumber(
    [](std::string& text) -> std::string {
        if (parse_positive(text)) return {};
        return fmt::format("'{}' is not a positive number", text);
    },
    "", "");

// One of `words`, in any case; the value is kept upper-cased.
CLI::Validator one_of_upper(std::vector<std::string> words) {
    // The lambda holds its own copy of the words because the option keeps the validator and runs
    // it long after this call has returned.
    return CLI::Validator(
        [words](std::string& text) -> std::string {
            // Works on a copy, so the error message still shows the word as the user typed it.
            // Only a match is written back: "buy" becomes "BUY". The write-back takes effect
            // because the options attach this with transform.
            std::string upper = text;
            for (char& c : upper) c = ascii_upper(c);
            for (const std::string& word : words) {
                if (upper == word) {
                    text = upper;
                    return {};
                }
            }
            std::string choices;
            for (const std::string& word : words) choices += (choices.empty() ? "" : ", ") + word;
            return fmt::format("'{}' is not one of {}", text, choices);
        },
        "", "");
}

// The guard for the unchecked dereference of parse_quantity in command_of; an option converted
// that way must carry this check.
const CLI::Validator kIntegerText(
    [](std::string& text) -> std::string {
        if (parse_quantity(text)) return {};
        return fmt::format("'{}' is not a whole number (a signed 64-bit integer)", text);
    },
    "", "");

// The values the parser writes into while it runs.
struct Values {
    // These members are bound to the parser by address, so the object has to stay in place until
    // the parse is over. Numbers are kept as text and converted by command_of and order_args.
    std::string config;
    std::string broker;
    std::string account;
    std::string from;
    std::string to;
    bool quiet = false;  // the order of the two flags decides; see last_quiet_choice
    bool no_quiet = false;
    // Shared by the reports, order-history and order. The initial value is what a command gets
    // when -o is left out, and capture_default_str shows it in the help.
    std::string output = "table";
    std::vector<std::string> symbols;
    std::string locate_symbol;
    std::string quantity;
    std::string destination;
    std::string locate_id;
    std::vector<std::string> help_topics;
    bool password_stdin = false;
    // order, cancel, close
    std::string side;
    // Filled by both `order` and `close`; only one of them can run.
    std::string order_symbol;
    std::string order_quantity;
    std::string limit;
    std::string stop;
    // Must already be in upper case, as one_of_upper would leave it, because it is used as it
    // stands when --tif is absent.
    std::string tif = "DAY";
    bool dry_run = false;
    bool yes = false;
    bool ids = false;
    std::string order_id;
};

// Goes by whether the option appeared, not by its text, so later code can tell an omitted option,
// nullopt, from one that was given.
std::optional<std::string> given(const CLI::Option* option, const std::string& value) {
    if (option->count() == 0) return std::nullopt;
    return value;
}

// --quiet and --no-quiet may both be given; the last one wins, and either overrides the file.
std::optional<bool> last_quiet_choice(const CLI::App& app, const CLI::Option* quiet,
                                      const CLI::Option* no_quiet) {
    // Stays empty when neither flag was given, which leaves the choice to the config file. The
    // bound bools can't show which flag came last; the parse order can: "--quiet --no-quiet" ends
    // as false.
    std::optional<bool> choice;
    for (const CLI::Option* option : app.parse_order()) {
        if (option == quiet) choice = true;
        if (option == no_quiet) choice = false;
    }
    return choice;
}

std::string help_page(const CLI::App& app, const std::string& shown_name) {
    return app.get_formatter()->make_help(&app, shown_name, CLI::AppFormatMode::Normal);
}

// The full command name as the user types it, for usage lines: "corvdesk-cli locate request".
std::string shown_name(const CLI::App* app) {
    // Walks up to the root and puts each parent's name in front, so it works at any depth of
    // nesting.
    std::string name = app->get_name();
    for (const CLI::App* parent = app->get_parent(); parent; parent = parent->get_parent()) {
        name = parent->get_name() + " " + name;
    }
    return name;
}

// The same option on order-history and the account reports; only one of them runs, so they
// share the value.
void add_output_option(CLI::App& command, std::string& output) {
    command.add_option("-o,--output", output, "Output format: table (default), csv, json")
        ->type_name("OUTPUT")
        ->capture_default_str();
}

// Used at the top level and below `locate`. Each level passes its own vector, which the parser
// fills later, so it must outlive the parse. The topics are not required: a bare `help` leaves the
// vector empty.
CLI::App* add_help_subcommand(CLI::App& parent, std::vector<std::string>& topics) {
    CLI::App* help =
        parent.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    help->add_option("COMMAND", topics, "The subcommand(s) whose help to print")->type_name("");
    return help;
}

// "help a b" below `base`: the help of subcommand b of subcommand a.
int print_help_topic(CLI::App& base, const std::vector<std::string>& topics, std::ostream& out) {
    // With no topics the loop does nothing and the page of `base` itself is printed. For "help
    // locate request" the target moves from the program to locate and then to request.
    CLI::App* target = &base;
    for (const std::string& topic : topics) {
        CLI::App* next = nullptr;
        // The filter that accepts everything makes the library list all registered subcommands;
        // without a filter it returns only those found in this parse, which would be `help` alone.
        for (CLI::App* sub : target->get_subcommands([](CLI::App*) { return true; })) {
            if (sub->get_name() == topic) next = sub;
        }
        // Thrown as a parser error so that parse, which calls this inside its try block, reports
        // an unknown topic as a usage error.
        if (next == nullptr) throw CLI::ExtrasError(std::vector<std::string>{topic});
        target = next;
    }
    out << help_page(*target, shown_name(target));
    return 0;
}

// Appended to the help of the three commands that send something to the broker, so that their
// wording stays the same.
constexpr std::string_view kSentUnconfirmedHelp =
    "Exit status 3: sent, but the broker did not report the outcome within 10 s; check "
    "`corvdesk-cli orders` before sending it again.";

// What command_of needs from the order commands: the subcommands to see which one ran, and the two
// price options because only their count tells whether a price was given.
struct OrderCommandApps {
    CLI::App* order;
    CLI::App* cancel;
    CLI::App* close;
    CLI::Option* limit;
    CLI::Option* stop;
};

CLI::Option* add_yes_flag(CLI::App& command, bool& yes) {
    return command.add_flag("-y,--yes", yes, "Do not ask for confirmation");
}

// Registers order, cancel and close and returns the pointers that command_of will query. The app
// owns what they point to.
OrderCommandApps add_order_commands(CLI::App& app, Values& v) {
    CLI::App* order = app.add_subcommand(
        "order", "Place a stock order: MARKET, or LIMIT / STOP_MARKET / STOP_LIMIT by the prices");
    order->add_option("SIDE", v.side, "buy or sell")
        ->required()
        ->type_name("")
        ->transform(one_of_upper({"BUY", "SELL"}));
    order->add_option("SYMBOL", v.order_symbol, "Symbol to trade")->required()->type_name("");
    order->add_option("QTY", v.order_quantity, "Quantity of shares")
        ->required()
        ->type_name("")
        ->check(kPositiveNumber);
    // No default is set for either price, so a missing one stays absent in OrderArgs instead of
    // becoming zero. Which of the two are present is what sets the order type: neither is a market
    // order, both are a stop limit.
    CLI::Option* limit = order->add_option("--limit", v.limit, "Limit price")
                             ->type_name("PRICE")
                             ->check(kPositiveNumber);
    CLI::Option* stop = order->add_option("--stop", v.stop, "Stop price")
                            ->type_name("PRICE")
                            ->check(kPositiveNumber);
    order->add_option("--tif", v.tif, "Time in force: DAY (default), GTC, IOC, FOK")
        ->type_name("TIF")
        ->transform(one_of_upper({"DAY", "GTC", "IOC", "FOK"}));
    order->add_flag("--dry-run", v.dry_run,
                    "Show the order (and the broker's pre-check, where it has one); place nothing");
    add_yes_flag(*order, v.yes);
    order->footer(
        "Examples:\n  corvdesk-cli order buy AAPL 100 --limit 190.50\n"
        "  corvdesk-cli order sell TSLA 10 --stop 180 --tif GTC --yes\n"
        "  corvdesk-cli order buy AAPL 100 --dry-run\n" +
        std::string(kSentUnconfirmedHelp));
    // Not add_output_option, because this command has no csv form. The check compares exactly, so
    // "csv" and also "JSON" are refused during the parse.
    order->add_option("-o,--output", v.output, "Output format: table (default), json")
        ->type_name("OUTPUT")
        ->capture_default_str()
        ->check(CLI::IsMember({"table", "json"}));

    CLI::App* cancel =
        app.add_subcommand("cancel", "Cancel a pending order by the id `orders --ids` shows");
    cancel->add_option("ORDER_ID", v.order_id, "Order id")->required()->type_name("");
    add_yes_flag(*cancel, v.yes);
    cancel->footer("Example:\n  corvdesk-cli cancel 1042 --yes\n" +
                   std::string(kSentUnconfirmedHelp));

    CLI::App* close = app.add_subcommand("close", "Close the whole position in a symbol");
    close->add_option("SYMBOL", v.order_symbol, "Symbol of the position")
        ->required()
        ->type_name("");
    close->add_flag("--dry-run", v.dry_run, "Show the closing order; send nothing");
    add_yes_flag(*close, v.yes);
    close->footer("Example:\n  corvdesk-cli close AAPL\n" + std::string(kSentUnconfirmedHelp));
    return {order, cancel, close, limit, stop};
}

// Call it only when `order` was parsed. QTY is required and checked there, which is what makes the
// dereference below valid; for another command the text is empty and parse_positive would return
// nullopt.
OrderArgs order_args(const Values& v, const CLI::Option* limit, const CLI::Option* stop) {
    OrderArgs args;
    args.side = v.side;
    args.symbol = v.order_symbol;
    args.quantity = *parse_positive(v.order_quantity);
    // Asks the option's count first, since an omitted price leaves an empty text that does not
    // convert. A price that was given has passed kPositiveNumber.
    if (limit->count() > 0) args.limit_price = *parse_positive(v.limit);
    if (stop->count() > 0) args.stop_price = *parse_positive(v.stop);
    args.time_in_force = v.tif;
    args.dry_run = v.dry_run;
    args.yes = v.yes;
    args.output = output_format(v.output);
    return args;
}

// Every option and subcommand the parser knows, kept to map the parse to a command. Built in
// place: the parser holds the addresses of the values it writes into.
struct OptionSet {
    // These are plain pointers into the CLI::App, which owns the options and subcommands, so they
    // must not be used once it is gone. They stay null until the add functions have run.
    CLI::Option* config = nullptr;
    CLI::Option* broker = nullptr;
    CLI::Option* quiet = nullptr;
    CLI::Option* no_quiet = nullptr;
    CLI::App* positions = nullptr;
    CLI::App* orders = nullptr;
    CLI::App* accounts = nullptr;
    CLI::App* probe = nullptr;
    CLI::App* history = nullptr;
    CLI::Option* account = nullptr;
    CLI::Option* from = nullptr;
    CLI::Option* to = nullptr;
    CLI::App* lookup = nullptr;
    CLI::App* locate = nullptr;
    CLI::App* destinations = nullptr;
    CLI::App* list = nullptr;
    CLI::App* request = nullptr;
    CLI::Option* destination = nullptr;
    CLI::App* accept = nullptr;
    CLI::App* decline = nullptr;
    // Bound to the parser by address like the members of Values, so a copy of this struct would
    // not receive the topics.
    std::vector<std::string> locate_help_topics;
    CLI::App* locate_help = nullptr;
    CLI::App* login = nullptr;
    CLI::App* logout = nullptr;
    CLI::App* check = nullptr;
    OrderCommandApps order_apps{};
    CLI::App* help = nullptr;
};

void add_global_options(CLI::App& app, Values& v, OptionSet& set) {
    app.set_version_flag("-V,--version", fmt::format("{} {}", kProgramName, kProgramVersion),
                         "Print version");
    // Zero subcommands are allowed here so that parse can answer a bare run itself, with the help
    // page and a usage error status. The upper limit of one is what lets the commands share values
    // and lets command_of test them in turn.
    app.require_subcommand(0, 1);
    app.footer(
        "Exit status: 0 done, 1 error, 2 usage error, 3 an order, cancel or close was sent but "
        "the broker did not report its outcome in time (check `corvdesk-cli orders`).");
    set.config = app.add_option("-c,--config", v.config, "Path to config file");
    set.config->type_name("CONFIG");
    set.broker = app.add_option("-b,--broker", v.broker, "Override broker type (dxtrade or ibkr)");
    set.broker->type_name("BROKER");
    set.quiet = app.add_flag(
        "-q,--quiet", v.quiet,
        "Only errors, warnings and hints on standard error: no wire trace or connect narration");
    set.no_quiet = app.add_flag(
        "--no-quiet", v.no_quiet,
        "Show the wire trace and connect narration even if the config file says quiet");
}

// status, positions, orders, accounts, probe-history, order-history, lookup.
void add_report_commands(CLI::App& app, Values& v, OptionSet& set) {
    // The pointer is not kept in the set because command_of starts from StatusCommand and replaces
    // it only when another command was parsed.
    CLI::App* status = app.add_subcommand("status", "Connect and show account status");
    set.positions = app.add_subcommand("positions", "Connect and show open positions");
    set.orders = app.add_subcommand("orders", "Connect and show pending orders");
    set.accounts = app.add_subcommand("accounts", "Show accounts");
    // All four reports write to the same text, so each must offer the same default.
    for (CLI::App* report : {status, set.positions, set.orders, set.accounts}) {
        add_output_option(*report, v.output);
    }
    set.orders->add_flag("--ids", v.ids, "Show each order's id (the one `cancel` takes) first");
    set.probe = app.add_subcommand(
        "probe-history", "Probe trade journal and trade history endpoints (dumps raw JSON)");

    set.history = app.add_subcommand("order-history", "Dump order history for a date range");
    // The defaults named in these help texts are not filled in here. An omitted account or date
    // travels on as nullopt, and the code that runs the command picks the value.
    set.account = set.history->add_option("-a,--account", v.account,
                                          "Account ID (if omitted, uses the default from config)");
    set.account->type_name("ACCOUNT");
    set.from =
        set.history->add_option("-f,--from", v.from, "Start date (YYYY-MM-DD). Defaults to today");
    set.from->type_name("FROM");
    set.to = set.history->add_option("-t,--to", v.to, "End date (YYYY-MM-DD). Defaults to today");
    set.to->type_name("TO");
    add_output_option(*set.history, v.output);

    set.lookup = app.add_subcommand(
        "lookup", "Look up a symbol and show instrument info (including ETB/HTB borrow status)");
    // The bound value is a vector, so one or more symbols are taken: "lookup AAPL TSLA" yields two
    // entries.
    set.lookup->add_option("SYMBOLS", v.symbols, "Symbol(s) to look up")->required()->type_name("");
}

void add_locate_commands(CLI::App& app, Values& v, OptionSet& set) {
    set.locate = app.add_subcommand("locate", "Short locate operations");
    CLI::App& locate = *set.locate;
    // A bare `locate` passes the parser for the same reason as a bare run does: parse shows the
    // help of this group instead.
    locate.require_subcommand(0, 1);
    set.destinations =
        locate.add_subcommand("destinations", "Show available short locate destinations");
    set.list = locate.add_subcommand("list", "Show current short locate requests");
    set.request = locate.add_subcommand("request", "Request a short locate quote");
    set.request->add_option("SYMBOL", v.locate_symbol, "Symbol to locate")
        ->required()
        ->type_name("");
    // Whole shares only, so "100.5" is refused here although the QTY of `order` takes it.
    set.request->add_option("QUANTITY", v.quantity, "Quantity of shares")
        ->required()
        ->type_name("")
        ->check(kIntegerText);
    set.destination = set.request->add_option(
        "-d,--destination", v.destination,
        "Destination (use 'locate destinations' to see options). If omitted, uses first available");
    set.destination->type_name("DESTINATION");
    set.accept = locate.add_subcommand("accept", "Accept a quoted short locate");
    // Shares its value with `decline` below, since a run holds just one of the two.
    set.accept->add_option("LOCATE_ID", v.locate_id, "Locate request ID")
        ->required()
        ->type_name("");
    set.decline = locate.add_subcommand("decline", "Decline a quoted short locate");
    set.decline->add_option("LOCATE_ID", v.locate_id, "Locate request ID")
        ->required()
        ->type_name("");
    set.locate_help = add_help_subcommand(locate, set.locate_help_topics);
}

// The whole option set, in the order the help lists it.
void add_option_set(CLI::App& app, Values& v, OptionSet& set) {
    add_global_options(app, v, set);
    add_report_commands(app, v, set);
    add_locate_commands(app, v, set);
    set.login = app.add_subcommand(
        "login", "Store the broker login in the credential store (asks on the terminal)");
    set.login->add_flag("--password-stdin", v.password_stdin,
                        "Read the user name and the password from standard input, one per line");
    set.logout = app.add_subcommand("logout", "Remove the broker login from the credential store");
    set.check = app.add_subcommand(
        "check",
        "Check the configuration, the credential store and the way to the broker (no login)");
    set.order_apps = add_order_commands(app, v);
    set.help = add_help_subcommand(app, v.help_topics);
}

// Parses the arguments. The exit status when the run ends here: help, version, a usage error,
// or no command.
std::optional<int> parse(CLI::App& app, Values& v, OptionSet& set, int argc,
                         const char* const* argv, std::ostream& out, std::ostream& err) {
    try {
        // Has to run before the parser, which could otherwise take such a word as a value, and
        // inside the try block so that its error is reported in the same way.
        reject_unknown_hyphen_words(argc, argv);
        app.parse(argc, argv);

        // Tested first, as `help` is itself a subcommand and command_of has no command for it.
        if (set.help->parsed()) return print_help_topic(app, v.help_topics, out);
        // Without this return command_of would fall back to StatusCommand, and a run without
        // arguments would connect to the broker. The page goes to err because this counts as a
        // usage error, while help that was asked for goes to out.
        if (app.get_subcommands().empty()) {
            err << help_page(app, kProgramName);
            return kUsageErrorStatus;
        }
        // The group alone is no command, and command_of looks only at its subcommands. A bare
        // `locate`, let through, would therefore run status as well.
        if (set.locate->parsed()) {
            if (set.locate_help->parsed()) {
                return print_help_topic(*set.locate, set.locate_help_topics, out);
            }
            if (set.locate->get_subcommands().empty()) {
                err << help_page(*set.locate, shown_name(set.locate));
                return kUsageErrorStatus;
            }
        }
    } catch (const CLI::ParseError& error) {
        // The library also reports --help and --version by throwing. exit prints the fitting text,
        // to out for those two and to err for errors, and returns 0 only for the former; every
        // other code becomes 2.
        const int status = app.exit(error, out, err);
        return status == 0 ? 0 : kUsageErrorStatus;
    }
    // Empty means that exactly one runnable command was parsed and command_of may be called.
    return std::nullopt;
}

// The command the parse chose, with its values; status when none other was.
Cli command_of(const CLI::App& app, const Values& v, const OptionSet& set) {
    // The fields are filled in order: config path, broker, quiet choice, command. The transform
    // turns the text into a path only if --config was given and otherwise keeps nullopt.
    Cli cli{given(set.config, v.config).transform([](const std::string& text) {
                return std::filesystem::path(text);
            }),
            given(set.broker, v.broker), last_quiet_choice(app, set.quiet, set.no_quiet),
            StatusCommand{v.output}};
    // Separate tests without else are enough, because at most one of these subcommands can have
    // been parsed. A new command needs its own test here, or it would run as status.
    if (set.positions->parsed()) cli.command = PositionsCommand{v.output};
    if (set.orders->parsed()) cli.command = OrdersCommand{v.output, v.ids};
    if (set.accounts->parsed()) cli.command = AccountsCommand{v.output};
    if (set.probe->parsed()) cli.command = ProbeHistoryCommand{};
    if (set.history->parsed()) {
        cli.command = OrderHistoryCommand{{given(set.account, v.account), given(set.from, v.from),
                                           given(set.to, v.to), v.output}};
    }
    if (set.lookup->parsed()) cli.command = LookupCommand{v.symbols};
    // The locate commands are recognised by the inner subcommand and wrapped twice, first in their
    // own type and then in the group that run_locate unpacks.
    if (set.destinations->parsed()) cli.command = LocateCommandGroup{LocateDestinations{}};
    if (set.list->parsed()) cli.command = LocateCommandGroup{LocateList{}};
    if (set.request->parsed()) {
        // The dereference holds because QUANTITY is required and passed kIntegerText, and it is
        // reached only when `request` was parsed. "+100" arrives here as text and becomes 100.
        cli.command = LocateCommandGroup{LocateRequest{
            {v.locate_symbol, *parse_quantity(v.quantity), given(set.destination, v.destination)}}};
    }
    if (set.accept->parsed()) cli.command = LocateCommandGroup{LocateAccept{v.locate_id}};
    if (set.decline->parsed()) cli.command = LocateCommandGroup{LocateDecline{v.locate_id}};
    if (set.login->parsed()) cli.command = LoginCommand{{v.password_stdin}};
    if (set.logout->parsed()) cli.command = LogoutCommand{};
    if (set.check->parsed()) cli.command = CheckCommand{};
    const OrderCommandApps& order_apps = set.order_apps;
    // The test also guards order_args, whose conversions are valid only after `order` was parsed.
    if (order_apps.order->parsed())
        cli.command = OrderCommand{order_args(v, order_apps.limit, order_apps.stop)};
    if (order_apps.cancel->parsed()) cli.command = CancelCommand{{v.order_id, v.yes}};
    if (order_apps.close->parsed()) cli.command = CloseCommand{{v.order_symbol, v.dry_run, v.yes}};
    return cli;
}

}  // namespace

std::expected<Cli, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                           std::ostream& err) {
    // Declared before the app because the parser keeps addresses into it; locals are destroyed in
    // reverse order, so the values outlive the parser that points at them.
    Values v;
    CLI::App app{kProgramAbout, kProgramName};
    OptionSet set;
    add_option_set(app, v, set);
    // A status means that the run is over and its text is already on out or err, so the caller
    // only has to return it.
    if (const std::optional<int> status = parse(app, v, set, argc, argv, out, err)) {
        return std::unexpected(*status);
    }
    return command_of(app, v, set);
}

}  // namespace corvdesk::cli
