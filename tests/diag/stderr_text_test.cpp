#include "core/diag/stderr_text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/diag/diag_log.hpp"
#include "core/diag/terminal_text.hpp"
#include "support/eventually.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk {
namespace {

TEST(EscapeControlChars, MakesEveryControlCharacterButTabVisible) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text, tab\tkept", "plain text, tab\tkept"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"a\r\nb", "a\\r\\nb"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\u007f"},
        // C1 controls (U+009B is a one-character CSI) and bytes that are not UTF-8.
        {"csi\xc2\x9b"
         "31m",
         "csi\\u009b31m"},
        {"bad\xff\xc3", "bad\\xff\\xc3"},
        // The bidirectional and zero-width format characters, at both ends of each range; their
        // neighbours (hair space, hyphen, narrow no-break space, U+2065, U+206A) stay.
        {"\u200b\u200f|\u202a\u202e|\u2066\u2069", "\\u200b\\u200f|\\u202a\\u202e|\\u2066\\u2069"},
        {"\u200a\u2010\u202f\u2065\u206a", "\u200a\u2010\u202f\u2065\u206a"},
        // Printable text beyond ASCII stays as it is.
        {"caf\xc3\xa9 \xc2\xa0nbsp \xe2\x82\xac \xf0\x9f\x93\x88",
         "caf\xc3\xa9 \xc2\xa0nbsp \xe2\x82\xac \xf0\x9f\x93\x88"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_control_chars(c.text), c.shown) << c.shown;
}

// Values from servers as they go into a line of a report or a message: whatever they hold, the
// result is one line, and escaping it again changes nothing (a value may pass through twice: in
// a message, then with the whole line).
TEST(OneLine, KeepsAServerValueWithinItsLine) {
    const struct {
        std::string value;
        std::string shown;
    } cases[] = {
        {"AAPL", "AAPL"},
        {"BRK B", "BRK B"},
        {"TSLA\nGME          100.0     15025.00       150.25",
         "TSLA\\nGME          100.0     15025.00       150.25"},
        {"DU1\r\nDU2\r", "DU1\\r\\nDU2\\r"},
        {"\n", "\\n"},
        {"No security definition\n[ibkr] connected", "No security definition\\n[ibkr] connected"},
        // Right-to-left override: "LPAA" would display as "AAPL".
        {"\u202eLPAA", "\\u202eLPAA"},
        {"AA\u200dPL\u2068", "AA\\u200dPL\\u2068"},
        {"already \\n escaped", "already \\n escaped"},
        {"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale \u20ac",
         "Soci\u00e9t\u00e9 G\u00e9n\u00e9rale \u20ac"},
    };
    for (const auto& c : cases) {
        const std::string shown = one_line(c.value);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shown.find_first_of("\r\n"), std::string::npos) << shown;
        EXPECT_EQ(one_line(shown), shown);
        EXPECT_EQ(stderr_text(shown), shown);
    }
}

TEST(StderrText, MasksRegisteredSecretsAsSentAndAsEchoedInJson) {
    mask_on_stderr("pw\"with\\quote-7731");
    mask_on_stderr("tok-55ab19");
    mask_on_stderr("abc");  // too short: masking it would mangle ordinary words
    EXPECT_EQ(stderr_text("raw pw\"with\\quote-7731 json \"pw\\\"with\\\\quote-7731\" abc"),
              "raw <redacted> json \"<redacted>\" abc");
    // Masked before escaping, so a secret next to a control character is still found.
    EXPECT_EQ(stderr_text("\x1btok-55ab19\n"), "\\x1b<redacted>\\n");
    // A secret holding control characters, in a value escaped before it was put into the line.
    mask_on_stderr("pw\x1b\u202e-8812");
    EXPECT_EQ(stderr_text("raw pw\x1b\u202e-8812 value " + one_line("pw\x1b\u202e-8812")),
              "raw <redacted> value <redacted>");
}

TEST(StderrText, EveryDirectAndDiagnosticLineGoesThroughIt) {
    mask_on_stderr("sekret-90e1");
    test::StderrCapture capture;
    always_line("Login failed: sekret-90e1 \x1b[31mred");
    trace_unless_quiet("[wire/http-rx] sekret-90e1\r");
    const std::string written = capture.finish();
    EXPECT_NE(written.find("Login failed: <redacted> \\x1b[31mred\n"), std::string::npos)
        << written;
    EXPECT_NE(written.find("] [wire/http-rx] <redacted>\\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("sekret"), std::string::npos) << written;
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
}

// A run ends with its stream thread still running (it is detached and ends with the process),
// so that thread may write a line while the exit destroys static objects. The secrets must
// still be there and still be masked then.
std::atomic<long> lines_masked{0};

void keep_writing_lines() {
    for (;;) {
        if (stderr_text("late exit-secret-4417 line") != "late <redacted> line") std::_Exit(3);
        lines_masked.fetch_add(1, std::memory_order_relaxed);
    }
}

// Exit handlers run in the reverse order of their registration: registered before the first
// secret, this one runs after whatever the secrets' first use set up has been torn down, and
// lets the thread write more lines then.
void let_the_thread_write_on() {
    const long before = lines_masked.load();
    test::eventually([&] { return lines_masked.load() >= before + 1000; },
                     std::chrono::seconds(10));
}

TEST(StderrTextDeathTest, ALineWrittenWhileTheProcessExitsIsStillMasked) {
    EXPECT_EXIT(
        {
            std::atexit(let_the_thread_write_on);
            mask_on_stderr("exit-secret-4417");
            std::thread(keep_writing_lines).detach();
            test::eventually([] { return lines_masked.load() >= 1000; }, std::chrono::seconds(10));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvdesk
