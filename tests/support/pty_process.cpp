/*
 * Drives a program through a scripted dialogue on a pseudo-terminal. The child gets the terminal's
 * far side as all three standard streams, while the parent reads the near side, matches prompts in
 * the growing transcript and types the answers. Once the dialogue ends, by hang-up or time-out,
 * the child is waited for and its exit status joins the result.
 */
#include "support/pty_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/spawn.hpp"

namespace corvdesk::test {
namespace {

// Repeats after short writes and interrupted calls; on any other error the rest of the text is
// dropped silently, and the caller sees the effect only in the transcript.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Records what the terminal shows and types each step's answer once its prompt has shown,
// until every holder of the terminal's other side is gone or the time-out passes.
void converse(pid_t pid, int master, const std::vector<PtyStep>& steps,
              const ProcessOptions& options, PtyResult& result) {
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    // Where the next prompt may start in the transcript, so that text already matched is not
    // matched again.
    std::size_t search_from = 0;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            return;
        }
        pollfd fd{master, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        // A poll that timed out or was interrupted goes back to the deadline check above, the one
        // place that declares a time-out.
        if (ready <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EIO: every holder of the terminal's other side is gone
        result.transcript.append(buffer, static_cast<std::size_t>(n));
        // One read can bring several prompts, and a prompt can be split over two reads, so the
        // whole unmatched transcript is searched each time and as many steps as possible are done.
        while (result.steps_done < steps.size()) {
            const PtyStep& step = steps[result.steps_done];
            const auto at = result.transcript.find(step.expect, search_from);
            if (at == std::string::npos) break;
            // If "PIN: " was found at 0, the next search starts at 5, so a second step expecting
            // "PIN: " needs a second prompt. The echo of typed text also lands after this point
            // and can match a later step.
            search_from = at + step.expect.size();
            write_all(master, step.send);
            ++result.steps_done;
        }
    }
}

}  // namespace

PtyResult run_in_pty(const std::vector<std::string>& argv, const std::vector<PtyStep>& steps,
                     const ProcessOptions& options, unsigned short columns) {
    PtyResult result;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = columns;
    int master_fd = -1;
    int slave_fd = -1;
    if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) != 0) {
        result.error = std::string("openpty: ") + std::strerror(errno);
        return result;
    }
    Fd master(master_fd);
    Fd slave(slave_fd);
    ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
    ::fcntl(slave.get(), F_SETFD, FD_CLOEXEC);

    const auto pid = spawn_child({.argv = argv,
                                  .env = child_environment(options),
                                  .working_dir = options.working_dir,
                                  .stdin_fd = slave.get(),
                                  .stdout_fd = slave.get(),
                                  .stderr_fd = slave.get(),
                                  .group = ChildGroup::Session});
    // Only the child holds the terminal's side from now on, so its end reads as EIO here.
    slave.reset();
    if (!pid) {
        result.error = pid.error();
        return result;
    }
    converse(*pid, master.get(), steps, options, result);
    // Our side is closed before the wait, which hangs up the terminal for a child that still has
    // it open.
    master.reset();
    static_cast<ChildExit&>(result) = wait_child(*pid);
    return result;
}

}  // namespace corvdesk::test
