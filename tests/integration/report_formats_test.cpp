// The four account reports in their three forms, on the state a real connect to the simulator
// left: the tables as before, JSON and CSV read back field by field.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands/commands.hpp"
#include "integration/in_process_connect.hpp"
#include "integration/report_scenario.hpp"

namespace corvdesk::test {
namespace {

using Report = int (*)(const ConnectOutcome&, cli::CommandIo&, cli::OutputFormat);

// RFC 4180: fields split at commas and line feeds outside double quotes, "" inside quotes is one
// quote. Gives the records, each a list of fields.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote has to be tested before a closing one. In the cell "grid,7 ""b"""
            // the pairs around b each add one quote, and the last quote, which has no partner,
            // ends the quoting and leaves grid,7 "b".
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // A moved-from string has an unspecified value, so clear() is what makes the next
            // field start empty.
            fields.push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            // A line feed closes the field and the record together, so a record counts only once
            // its line feed is read, and an empty line would give a record with one empty field. A
            // carriage return would stay in the field.
            fields.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(fields));
            fields.clear();
        } else {
            field += c;
        }
    }
    // A missing final line feed leaves a pending field or record here, which the returned list
    // lacks.
    EXPECT_TRUE(fields.empty() && field.empty() && !quoted) << "unterminated last record";
    return records;
}

// A CSV cell read back by the type of the value it must stand for.
void expect_cell(const std::string& cell, const ordered& expected, const std::string& where) {
    // Null must give an empty cell, so in CSV a null and an empty string look the same.
    if (expected.is_null()) {
        EXPECT_EQ(cell, "") << where;
    } else if (expected.is_string()) {
        EXPECT_EQ(cell, expected.get<std::string>()) << where;
    } else if (expected.is_boolean()) {
        EXPECT_EQ(cell, expected.get<bool>() ? "true" : "false") << where;
    } else if (expected.is_number()) {
        // std::stod would accept an exponent, so it is ruled out separately: 1e21 has to be
        // written out in digits. The value itself must then read back as exactly the same double.
        EXPECT_EQ(cell.find_first_of("eE"), std::string::npos) << where << ": " << cell;
        EXPECT_EQ(std::stod(cell), expected.get<double>()) << where << ": " << cell;
    } else if (expected.is_array() && !expected.empty() && expected.front().is_string()) {
        // A list of strings is one cell joined with semicolons: ["STOCK", "OPTION"] becomes
        // STOCK;OPTION.
        std::string joined;
        for (const auto& item : expected)
            joined += (joined.empty() ? "" : ";") + item.get<std::string>();
        EXPECT_EQ(cell, joined) << where;
    } else {
        // Objects and the remaining arrays, such as take_profit and legs, stand in their cell as
        // JSON text. The ordered type compares members in sequence, so their key order counts too.
        EXPECT_EQ(ordered::parse(cell), expected) << where;
    }
}

// One CSV row per expected record; the header names its keys in order.
void expect_csv(const std::string& text, const ordered& records) {
    const auto rows = parse_csv(text);
    // The extra row is the header. The assertion stops before the loops below could index past the
    // rows.
    ASSERT_EQ(rows.size(), records.size() + 1) << text;
    std::vector<std::string> keys;
    // The first record supplies the header, so there must be at least one record, and each record
    // needs all of these keys because at() throws on a missing one. Nulls are therefore spelled
    // out in the expected values.
    for (const auto& member : records.front().items()) keys.push_back(member.key());
    EXPECT_EQ(rows[0], keys);
    for (std::size_t r = 0; r < records.size(); ++r) {
        ASSERT_EQ(rows[r + 1].size(), keys.size()) << "row " << r + 1;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            expect_cell(rows[r + 1][k], records[r].at(keys[k]),
                        "row " + std::to_string(r + 1) + " " + keys[k]);
        }
    }
}

// The table pointer is borrowed from the namespace-level strings below, which outlive the cases.
struct ReportCase {
    const char* name;
    Report report;
    ordered expected;   // the JSON document
    const char* table;  // the text report, unchanged
};

// The text form rounds to two decimals, where JSON and CSV keep the value: 80000.125 shows as
// 80000.12 and -0.005 as -0.01.
const std::string kTableStatus =
    "=== Account Status ===\n"
    "Account:  A1 (ACC-1)\n"
    "Type:     Paper\n"
    "Currency: USD\n"
    "\n--- Metrics ---\n"
    "Equity:             100250.50\n"
    "Cash Balance:    1000000000000000000000.00\n"
    "Available Funds:     80000.12\n"
    "Open P&L:               -0.01\n"
    "\nPositions: 2\nOrders:    2\n";
// The second position has no symbol, so the table shows its position code P2 instead, and its
// missing cost as 0.00. Its quantity of -5.25 shows as -5.2.
const std::string kTablePositions = "Symbol          Qty         Cost   Cost Basis\n" +
                                    std::string(46, '-') +
                                    "\nAAPL          100.0     18950.50       189.50\n"
                                    "P2             -5.2         0.00         0.00\n";
// The second order has neither type, status nor limit price: the table prints question marks and
// 0.00 where JSON has null.
const std::string kTableOrders = "Symbol       Side     Type      Qty      Price     Status\n" +
                                 std::string(57, '-') +
                                 "\nMSFT          BUY    LIMIT     10.0     401.25    WORKING\n"
                                 "TSLA         SELL        ?     -5.0       0.00          ?\n";
// The star marks the current account. A2 brings only its id, so its code shows as a question mark
// and its unknown paper flag as Live; the space after Live belongs to the expected text.
const std::string kTableAccounts =
    "=== Accounts ===\n  A1 (ACC-1) - Paper STOCK, OPTION *\n  A2 (?) - Live \n";

// One simulator and one connect serve the whole suite, because the reports take the outcome as
// const and write only to the streams they are given.
class ReportForms : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sim_ = new SimProcess(report_scenario());
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        connected_ = new Connected(connect_quietly(config_for(*sim_, std::nullopt)));
        ASSERT_TRUE(connected_->outcome.has_value())
            << connected_->outcome.error().to_string() << connected_->err;
    }
    static void TearDownTestSuite() {
        // Deleted in reverse order of creation, so the connection goes while its simulator still
        // exists. Both pointers start as null, so this also works when the setup stopped early.
        delete connected_;
        delete sim_;
    }

    static std::string run(Report report, cli::OutputFormat format) {
        std::ostringstream out, err;
        cli::CommandIo io{out, err};
        EXPECT_EQ(report(*connected_->outcome, io, format), 0);
        // In each form the report must leave the error stream empty and return 0.
        EXPECT_EQ(err.str(), "");
        return out.str();
    }

    static SimProcess* sim_;
    static Connected* connected_;
};

SimProcess* ReportForms::sim_ = nullptr;
Connected* ReportForms::connected_ = nullptr;

TEST_F(ReportForms, EachReportInEachForm) {
    const std::vector<ReportCase> cases = {
        {"status", cli::run_status, expected_status(), kTableStatus.c_str()},
        {"positions", cli::run_positions, expected_positions(), kTablePositions.c_str()},
        {"orders", cli::run_orders, expected_orders(), kTableOrders.c_str()},
        {"accounts", cli::run_accounts, expected_accounts(), kTableAccounts.c_str()},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.report, cli::OutputFormat::Table), c.table);

        const std::string json_text = run(c.report, cli::OutputFormat::Json);
        ASSERT_TRUE(json_text.ends_with("}\n") || json_text.ends_with("]\n")) << json_text;
        const ordered document = ordered::parse(json_text);
        // For a list this compares the number of records, for the status object the number of
        // keys. It has to pass before document[i] is read below, since that index is not checked.
        ASSERT_EQ(document.size(), c.expected.size()) << json_text;
        // Field by field, so that a mismatch names the field; then the key order as well.
        for (std::size_t i = 0; i < (c.expected.is_array() ? c.expected.size() : 1); ++i) {
            const ordered& got = c.expected.is_array() ? document[i] : document;
            const ordered& want = c.expected.is_array() ? c.expected[i] : c.expected;
            for (const auto& member : want.items()) {
                // Stops at a missing key, as at() would throw on it.
                ASSERT_TRUE(got.contains(member.key())) << member.key();
                EXPECT_EQ(got.at(member.key()), member.value())
                    << "record " << i << " " << member.key();
            }
        }
        EXPECT_EQ(document, c.expected);

        // The status is a single object, so it is wrapped into a list of one record to share the
        // check with the other reports.
        expect_csv(run(c.report, cli::OutputFormat::Csv),
                   c.expected.is_array() ? c.expected : ordered::array({c.expected}));
    }
}

}  // namespace
}  // namespace corvdesk::test
