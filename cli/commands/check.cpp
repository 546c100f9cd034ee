// check: one line per step from the configuration file to the broker's door, each ok, FAILED
// with the reason, or skipped when an earlier failure leaves nothing to check. Every step runs;
// nothing logs in and nothing is placed. Status 0 when no step failed, else 1.
#include <fmt/format.h>

#include "cli/commands/commands.hpp"
#include "cli/terminal_input.hpp"
#include "core/config/config.hpp"
#include "core/config/config_path.hpp"

namespace corvdesk::cli {
namespace {

// Runs the configuration, broker type, credential and connection checks in that order, passing
// each result through one report callback that prints it and remembers any failure. The first two
// steps hand their result on as an optional, and an empty one tells later steps what they cannot
// rely on. The credential step runs even without a known type, while the connection step needs
// both the configuration and the type.
constexpr const char* kCredentialStep = "credential store";

// Skipped leaves the switch for the last return. An Ok step without detail drops the parentheses:
// "name: ok" instead of "name: ok (detail)".
std::string step_line(const CheckStep& step) {
    switch (step.result) {
        case CheckStep::Result::Ok:
            return step.detail.empty() ? fmt::format("{}: ok\n", step.name)
                                       : fmt::format("{}: ok ({})\n", step.name, step.detail);
        case CheckStep::Result::Failed:
            return fmt::format("{}: FAILED: {}\n", step.name, step.detail);
        case CheckStep::Result::Skipped:
            break;
    }
    return fmt::format("{}: skipped ({})\n", step.name, step.detail);
}

std::optional<Config> check_config(const CheckArgs& args, CredentialStore& store,
                                   const CheckReport& report) {
    constexpr const char* kStep = "configuration file";
    auto config = load_config(args.config, store);
    if (!config) {
        report(CheckStep::failed(kStep, config.error()));
        return std::nullopt;
    }
    // Both branches need one type, so the given path is wrapped in an expected. If the default
    // path cannot be named here, the step still passes, with no detail, because the file has
    // already loaded.
    const auto path = args.config ? std::expected<std::filesystem::path, std::string>(*args.config)
                                  : default_config_path();
    report(CheckStep::ok(kStep, path ? path_text(*path) : std::string()));
    return std::move(*config);
}

// The type the run would use: --broker over the file's.
std::optional<BrokerType> check_broker_type(const CheckArgs& args,
                                            const std::optional<Config>& config,
                                            const CheckReport& report) {
    constexpr const char* kStep = "broker type";
    // Looked at before the file, so a valid --broker gives a type even when the configuration
    // failed. An unknown one fails the step and does not fall back to the file's type.
    if (args.broker) {
        auto type = broker_type_from_text(*args.broker);
        if (!type) {
            report(CheckStep::failed(
                kStep, fmt::format("unknown broker type '{}' given with --broker (expected: "
                                   "dxtrade, ibkr)",
                                   *args.broker)));
            return std::nullopt;
        }
        report(CheckStep::ok(kStep, fmt::format("{}, from --broker", text_name(*type))));
        return type;
    }
    if (!config) {
        report(CheckStep::skipped(kStep, "needs the configuration file"));
        return std::nullopt;
    }
    report(CheckStep::ok(kStep, text_name(config->broker.broker_type)));
    return config->broker.broker_type;
}

// NoEntry means the store itself works and only the login is absent, so the advice is to log in;
// other errors keep their own description.
std::string missing_entry_reason(const CredentialError& error, std::string_view missing) {
    if (error.kind != CredentialError::Kind::NoEntry) return error.description();
    return fmt::format("it answers, but holds no {}: run corvdesk-cli login", missing);
}

// Reads both entries as the connect does; neither is shown.
void check_credentials(std::optional<BrokerType> type, CredentialStore& store,
                       const BrokerChecks& brokers, const CheckReport& report) {
    // With no known type the store is read anyway, as a login may be needed.
    if (type && !brokers.needs_login(*type)) {
        report(CheckStep::skipped(kCredentialStep,
                                  fmt::format("the {} broker needs no login", text_name(*type))));
        return;
    }
    auto username = store.read(kUsernameEntry);
    if (!username) {
        report(CheckStep::failed(kCredentialStep, missing_entry_reason(username.error(), "login")));
        return;
    }
    // Only the presence of the entry matters, so the value is wiped as soon as the read succeeds.
    wipe(*username);
    auto password = store.read(kPasswordEntry);
    if (!password) {
        report(
            CheckStep::failed(kCredentialStep, missing_entry_reason(password.error(), "password")));
        return;
    }
    wipe(*password);
    report(CheckStep::ok(kCredentialStep, "it holds a login"));
}

}  // namespace

int run_check(const CheckArgs& args, CredentialStore& store, const BrokerChecks& brokers,
              CommandIo& io) {
    bool all_hold = true;
    // Captures all_hold by reference, so failures that brokers.reach reports through it count
    // towards the exit status too; skipped steps do not. The flush shows each line before the next
    // step starts.
    const CheckReport report = [&](const CheckStep& step) {
        if (step.result == CheckStep::Result::Failed) all_hold = false;
        io.out << step_line(step) << std::flush;
    };
    std::optional<Config> config = check_config(args, store, report);
    const std::optional<BrokerType> type = check_broker_type(args, config, report);
    check_credentials(type, store, brokers, report);
    if (config && type) {
        // Puts a --broker choice into the configuration, so that the connection check tries the
        // same type the earlier steps reported.
        config->broker.broker_type = *type;
        brokers.reach(*config, report);
    } else {
        // A loaded configuration without a type means --broker was not recognised; otherwise the
        // missing file is the reason given.
        report(CheckStep::skipped("broker connection", config ? "needs a known broker type"
                                                              : "needs the configuration file"));
    }
    return all_hold ? 0 : 1;
}

}  // namespace corvdesk::cli
