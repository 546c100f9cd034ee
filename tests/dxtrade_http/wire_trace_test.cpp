/*
 * Checks the text that HTTP tracing writes for requests and replies, and that secrets are masked
 * in it. body_preview renders a body and render_headers a header list, and both are compared as
 * plain strings. trace_request and read_reply print a line to stderr, so their tests wrap the
 * calls in a StderrCapture and search the text it returns. read_reply also produces the HttpReply
 * that callers use, and its test checks that the body there agrees with the traced one.
 */
#include <gtest/gtest.h>

#include "core/diag/redact.hpp"
#include "core/dxtrade/http/wire_trace.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

// Taken from the code under test, so most expectations follow a change of the mask. The hex case
// in the table below spells the mask out as bytes and has to be changed by hand.
const std::string kMask(kRedacted);

// label is both the test name and the printed form of a case. secret is the one text to mask, and
// an empty one must mask nothing.
struct PreviewCase {
    const char* label;
    std::optional<std::string> body;
    std::string secret;
    std::string expected;
};

// GoogleTest finds this function through the namespace of PreviewCase, so it has to stay beside
// the type. Failures then show the label instead of a body of up to 20000 characters.
void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.label;
}

class BodyPreview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(BodyPreview, Renders) {
    const auto& c = GetParam();
    // Absent and empty have to stay apart, because the first renders as <no-body> and the second
    // as "text=". The view points into the parameter, which outlives the call.
    const auto body = c.body ? std::optional<std::string_view>(*c.body) : std::nullopt;
    EXPECT_EQ(body_preview(body, {c.secret}), c.expected);
}

// The long body shows the limit: 16384 of its 20000 characters are kept, and both numbers are
// printed. Line breaks are escaped to keep a trace on one line. A byte that is not valid UTF-8
// switches the whole body to hex, and the mask shows up there as hex too, so the secret is
// replaced before the conversion.
INSTANTIATE_TEST_SUITE_P(
    PreviewCases, BodyPreview,
    ::testing::Values(PreviewCase{"absent", std::nullopt, "", "<no-body>"},
                      PreviewCase{"empty_reply", std::string(), "", "text="},
                      PreviewCase{"braces", std::string("{}"), "", "text={}"},
                      PreviewCase{"line_breaks_escaped", std::string("a\r\nb"), "",
                                  "text=a\\r\\nb"},
                      PreviewCase{"long_text_truncated", std::string(20000, 'x'), "",
                                  "text(truncated 16384/20000)=" + std::string(16384, 'x')},
                      PreviewCase{"secret_in_text", std::string("<meta content=\"tok123\">"),
                                  "tok123", "text=<meta content=\"" + kMask + "\">"},
                      PreviewCase{"secret_in_bytes_shown_as_hex", std::string("\xfftok123", 7),
                                  "tok123", "hex=ff3c72656461637465643e"}),
    [](const auto& info) { return std::string(info.param.label); });

// Header names are matched without regard to case, as set-cookie and SET-COOKIE show, but are
// printed as they came. Order and repeated names are kept. The tracking id is not masked.
TEST(RenderHeaders, MasksCookieCsrfAndSetCookieValues) {
    const HeaderList headers = {{"Cookie", "s=1"},     {"X-CSRF-Token", "tok"},
                                {"set-cookie", "s=2"}, {"SET-COOKIE", "s=3"},
                                {"Accept", "*/*"},     {"X-Atmosphere-tracking-id", "trk"}};
    EXPECT_EQ(render_headers(headers), "Cookie=" + kMask + ", X-CSRF-Token=" + kMask +
                                           ", set-cookie=" + kMask + ", SET-COOKIE=" + kMask +
                                           ", Accept=*/*, X-Atmosphere-tracking-id=trk");
}

TEST(TraceRequest, OneLineWithMethodUrlHeadersAndBody) {
    test::StderrCapture capture;
    // For a request an empty body means that there is none, so the line ends in <no-body>, unlike
    // an empty reply.
    trace_request("GET", "http://h/x", {{"Accept", "*/*"}, {"Cookie", "a=1"}}, "");
    trace_request("POST", "http://h/y", {{"Accept", "*/*"}}, "{\n}");
    const std::string trace = capture.finish();
    // The search starts at the bracket that closes the line's prefix, so what stands before it
    // does not matter. The line break at the end proves that nothing follows the body.
    EXPECT_NE(trace.find("] [wire/http-tx] method=GET url=http://h/x headers=[Accept=*/*, Cookie=" +
                         kMask + "] <no-body>\n"),
              std::string::npos)
        << trace;
    // The line break inside the body must appear as a backslash and an n, or the trace would run
    // over two lines.
    EXPECT_NE(trace.find("] [wire/http-tx] method=POST url=http://h/y headers=[Accept=*/*] "
                         "text={\\n}\n"),
              std::string::npos)
        << trace;
}

// A body that was cut off or is not UTF-8 is dropped as a whole, so callers do not get half a
// text. The status and the headers are still traced.
TEST(ReadReply, UnreadableOrNonUtf8BodyBecomesEmptyText) {
    struct Case {
        std::string body;
        bool complete;
        std::string expected;
    };
    // "partial" is readable text, but complete is false, so it gives an empty body. The second
    // case did arrive in full and fails on its bytes alone.
    const Case cases[] = {{"ok", true, "ok"}, {"\xff\xfe", true, ""}, {"partial", false, ""}};
    for (const auto& c : cases) {
        test::StderrCapture capture;
        RawReply raw{200, {{"set-cookie", "a=1"}}, c.body, c.complete, "http://h/"};
        const HttpReply reply = read_reply(raw);
        const std::string trace = capture.finish();
        EXPECT_EQ(reply.body, c.expected);
        // The trace shows the same text as the reply, so a dropped body appears as "text=" with
        // nothing after it.
        EXPECT_NE(trace.find("[wire/http-rx] status=200 headers=[set-cookie=" + kMask +
                             "] text=" + c.expected + "\n"),
                  std::string::npos)
            << trace;
    }
}

}  // namespace
}  // namespace corvdesk::dxtrade
