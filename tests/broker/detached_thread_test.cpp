/*
 * Checks what start_detached_thread writes to standard error when a thread body throws and when it
 * returns normally. Both tests capture the stream before starting the thread, then wait with a
 * limit of ten seconds, since a detached thread cannot be joined. The captured text is compared
 * whole, so an extra line fails too.
 */
#include "core/broker/detached_thread.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/diag/quiet.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk {
namespace {

using namespace std::chrono_literals;

// What escapes a thread's body ends that thread with one line a person sees, also in quiet
// mode, and the program (this test) goes on.
TEST(DetachedThread, AnExceptionEscapingTheBodyIsOneKeptLine) {
    const struct {
        const char* what;
        std::function<void()> body;
        std::string line;
    } cases[] = {
        {"std::exception", [] { throw std::runtime_error("boom"); },
         "[test] the worker thread failed: boom\n"},
        {"anything else", [] { throw 7; }, "[test] the worker thread failed: unknown exception\n"},
    };
    set_quiet(true);
    for (const auto& c : cases) {
        // A fresh capture each round keeps one case's line out of the next comparison.
        test::StderrCapture capture;
        ASSERT_TRUE(start_detached_thread("[test]", "worker", c.body)) << c.what;
        EXPECT_TRUE(capture.wait_for(c.line, 10s)) << c.what;
        EXPECT_EQ(capture.finish(), c.line) << c.what;
    }
    set_quiet(false);
}

TEST(DetachedThread, ABodyThatReturnsWritesNothing) {
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    test::StderrCapture capture;
    // A promise can only be moved, and set_value changes it, hence the init capture and mutable.
    ASSERT_TRUE(start_detached_thread("[test]", "worker",
                                      [ran = std::move(ran)]() mutable { ran.set_value(); }));
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(capture.finish(), "");
}

}  // namespace
}  // namespace corvdesk
