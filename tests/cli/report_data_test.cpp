// The script forms of the account reports where the simulator cannot lead: values JSON cannot
// hold, instants without a four-digit year, texts CSV must quote, empty lists.
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "cli/commands/csv_text.hpp"
#include "cli/commands/report_data.hpp"

namespace corvdesk::cli {
namespace {

TEST(ReportData, ValuesWithoutAJsonOrTextFormAreNull) {
    AccountState state;
    AccountMetrics metrics;
    // JSON has no NaN or infinity, so both must turn into null; the unset account_id does as well.
    metrics.equity = std::numeric_limits<double>::quiet_NaN();
    metrics.open_pl = -std::numeric_limits<double>::infinity();
    state.metrics = metrics;
    Position position;
    // One millisecond less is the last instant with a four-digit year; the -1 below shows that
    // times before 1970 are still printed.
    position.time = 253'402'300'800'000;  // 10000-01-01T00:00:00Z
    position.modified_time = -1;          // 1969-12-31T23:59:59.999Z
    state.positions = {position};

    const auto status = nlohmann::json::parse(status_json(state));
    EXPECT_TRUE(status.at("equity").is_null());
    EXPECT_TRUE(status.at("open_pl").is_null());
    EXPECT_TRUE(status.at("account_id").is_null());
    const auto positions = nlohmann::json::parse(positions_json(state));
    EXPECT_TRUE(positions.at(0).at("time").is_null());
    EXPECT_EQ(positions.at(0).at("modified_time"), "1969-12-31T23:59:59.999Z");
    // The leading newline ties the match to the start of the last row, so it pins every cell: the
    // NaN and the infinity leave theirs empty, like the unset values.
    EXPECT_TRUE(status_csv(state).ends_with("\n,,,,,,,,,,,,,,,,1,0\n")) << status_csv(state);
}

TEST(ReportData, EmptyListsGiveAnEmptyArrayAndOnlyTheHeader) {
    const AccountState empty;
    EXPECT_EQ(positions_json(empty), "[]\n");
    EXPECT_EQ(pending_orders_json(empty), "[]\n");
    EXPECT_EQ(accounts_json(empty), "[]\n");
    EXPECT_EQ(accounts_csv(empty),
              "id,account_code,cash_type,currency,paper_money,trade_asset_types,current\n");
    // The first newline is also the last character, so the header stands alone without its columns
    // being spelled out here.
    EXPECT_EQ(pending_orders_csv(empty).find('\n') + 1, pending_orders_csv(empty).size());
}

TEST(CsvText, QuotesOnlyWhatRfc4180Requires) {
    // Comma, double quote, line feed and carriage return call for quoting, and an inner quote is
    // doubled; spaces, semicolons and empty text do not.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain text; with semicolon", "plain text; with semicolon"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;
    EXPECT_EQ(csv_record({"a", "", "b,c"}), "a,,\"b,c\"\n");
}

}  // namespace
}  // namespace corvdesk::cli
