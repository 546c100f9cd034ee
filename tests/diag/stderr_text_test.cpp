#include "core/diag/stderr_text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/diag/diag_log.hpp"
#include "core/diag/terminal_text.hpp"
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
        // Printable text beyond ASCII stays as it is.
        {"caf\xc3\xa9 \xc2\xa0nbsp \xe2\x82\xac \xf0\x9f\x93\x88",
         "caf\xc3\xa9 \xc2\xa0nbsp \xe2\x82\xac \xf0\x9f\x93\x88"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_control_chars(c.text), c.shown) << c.shown;
}

TEST(StderrText, MasksRegisteredSecretsAsSentAndAsEchoedInJson) {
    mask_on_stderr("pw\"with\\quote-7731");
    mask_on_stderr("tok-55ab19");
    mask_on_stderr("abc");  // too short: masking it would mangle ordinary words
    EXPECT_EQ(stderr_text("raw pw\"with\\quote-7731 json \"pw\\\"with\\\\quote-7731\" abc"),
              "raw <redacted> json \"<redacted>\" abc");
    // Masked before escaping, so a secret next to a control character is still found.
    EXPECT_EQ(stderr_text("\x1btok-55ab19\n"), "\\x1b<redacted>\\n");
}

TEST(StderrText, EveryDirectAndDiagnosticLineGoesThroughIt) {
    mask_on_stderr("sekret-90e1");
    test::StderrCapture capture;
    direct_line("Login failed: sekret-90e1 \x1b[31mred");
    diag_log("[wire/http-rx] sekret-90e1\r");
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
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lines_masked.load() < before + 1000 && std::chrono::steady_clock::now() < guard) {
        std::this_thread::yield();
    }
}

TEST(StderrTextDeathTest, ALineWrittenWhileTheProcessExitsIsStillMasked) {
    EXPECT_EXIT(
        {
            std::atexit(let_the_thread_write_on);
            mask_on_stderr("exit-secret-4417");
            std::thread(keep_writing_lines).detach();
            while (lines_masked.load() < 1000) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvdesk
