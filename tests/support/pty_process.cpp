#include "support/pty_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvdesk::test {
namespace {

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

PtyResult run_in_pty(const std::vector<std::string>& argv, const std::vector<PtyStep>& steps,
                     const ProcessOptions& options, unsigned short columns) {
    PtyResult result;
    if (argv.empty()) {
        result.error = "no program given";
        return result;
    }
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings = child_environment(options);
    std::vector<char*> env_pointers;
    for (auto& entry : env_strings) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);

    winsize size{};
    size.ws_row = 40;
    size.ws_col = columns;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        result.error = std::string("forkpty: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        if (options.working_dir && ::chdir(options.working_dir->c_str()) != 0) ::_exit(127);
        ::execvpe(args[0], args.data(), env_pointers.data());
        ::_exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    std::size_t search_from = 0;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fd{master, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO: every holder of the terminal's other side is gone
        result.transcript.append(buffer, static_cast<std::size_t>(n));
        while (result.steps_done < steps.size()) {
            const PtyStep& step = steps[result.steps_done];
            const auto at = result.transcript.find(step.expect, search_from);
            if (at == std::string::npos) break;
            search_from = at + step.expect.size();
            write_all(master, step.send);
            ++result.steps_done;
        }
    }
    ::close(master);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace corvdesk::test
