/*
 * Starts a thread that owns its body and labels, then lets it go. A failed start and a failed run
 * are caught in different places, each ending in a logged line.
 */
#include "core/broker/detached_thread.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "core/diag/diag_log.hpp"

namespace corvdesk {
namespace {

// The thread's edge: nothing escapes it, since an exception leaving a thread ends the process.
void run_guarded(const std::string& tag, const std::string& name,
                 std::move_only_function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        always_line(fmt::format("{} the {} thread failed: {}", tag, name, error.what()));
    } catch (...) {
        always_line(fmt::format("{} the {} thread failed: unknown exception", tag, name));
    }
}

}  // namespace

bool start_detached_thread(std::string_view tag, std::string_view name,
                           std::move_only_function<void()> body) {
    try {
        // The views may point at text that is gone before the thread runs, so it takes its own
        // copies.
        std::thread([tag = std::string(tag), name = std::string(name),
                     body = std::move(body)]() mutable {
            run_guarded(tag, name, body);
        }).detach();
        // True says only that the thread started; a later failure in the body shows up in the log
        // alone.
        return true;
    } catch (const std::exception& error) {
        always_line(fmt::format("{} could not start the {} thread: {}", tag, name, error.what()));
        return false;
    }
}

}  // namespace corvdesk
