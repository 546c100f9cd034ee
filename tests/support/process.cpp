#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "support/spawn.hpp"

namespace corvdesk::test {
namespace {

// A pseudo-terminal whose far end becomes the child's standard input: `read_end` is the
// terminal side, `write_end` the side we type into. Without echo, so nothing comes back.
std::expected<Pipe, std::string> open_terminal() {
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    const char* name = nullptr;
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        (name = ::ptsname(master.get())) == nullptr) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) return std::unexpected(std::string(std::strerror(errno)));
    termios settings{};
    if (::tcgetattr(slave.get(), &settings) == 0) {
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(slave.get(), TCSANOW, &settings);
    }
    return Pipe{std::move(slave), std::move(master)};
}

// What is still running in the child's process group, for the report of a run that timed out:
// which process (the program, or one it started) kept it from ending. Not asked again while
// the listing itself runs.
std::string process_group_listing(pid_t group) {
    static thread_local bool listing = false;
    std::string text = "\n[still running when the run timed out]\n";
    if (listing) return text;
    listing = true;
    ProcessOptions options;
    options.timeout = std::chrono::seconds(10);
    const ProcessResult ps =
        run_process({"ps", "-e", "-o", "pid,ppid,pgid,stat,etime,wchan:20,args"}, options);
    listing = false;
    std::istringstream lines(ps.out + ps.err);
    std::string line;
    for (bool header = true; std::getline(lines, line); header = false) {
        std::istringstream columns(line);
        std::string pid, ppid, pgid;
        columns >> pid >> ppid >> pgid;
        if (header || pgid == std::to_string(group)) text += line + "\n";
    }
    return text;
}

// Feeds the child's input and collects its output until both output pipes close or the
// time-out passes (which kills the child's group).
void exchange(pid_t pid, const ProcessOptions& options, Fd& in, Fd& out, Fd& err,
              std::string_view pending_input, ProcessResult& result) {
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    char buffer[65536];
    while (out || err) {
        pollfd fds[3] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {in.get(), POLLOUT, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            result.err += process_group_listing(pid);
            ::kill(-pid, options.timeout_signal);
            break;
        }
        int ready = ::poll(fds, 3, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (i == 0 ? out : err).reset();
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in.get(), pending_input.data(), pending_input.size());
            if (n > 0) pending_input.remove_prefix(static_cast<std::size_t>(n));
            if (pending_input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                in.reset();
            }
        }
    }
}

}  // namespace

std::vector<std::string> child_environment(const ProcessOptions& options) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& [key, value] : options.env) overridden = overridden || key == name;
        if (!overridden) env_strings.emplace_back(entry);
    }
    for (const auto& [key, value] : options.env) {
        if (value) env_strings.push_back(key + "=" + *value);
    }
    return env_strings;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // A child that exits before reading its input must not kill us with SIGPIPE.
    static const bool sigpipe_ignored = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)sigpipe_ignored;
    ProcessResult result;
    auto in = options.stdin_terminal ? open_terminal() : make_pipe();
    auto out = make_pipe();
    auto err = make_pipe();
    for (const auto* made : {&in, &out, &err}) {
        if (!*made) {
            result.spawn_error = made->error();
            return result;
        }
    }
    const auto pid = spawn_child({.argv = argv,
                                  .env = child_environment(options),
                                  .working_dir = options.working_dir,
                                  .stdin_fd = in->read_end.get(),
                                  .stdout_fd = out->write_end.get(),
                                  .stderr_fd = err->write_end.get(),
                                  .group = ChildGroup::Own});
    in->read_end.reset();
    out->write_end.reset();
    err->write_end.reset();
    if (!pid) {
        result.spawn_error = pid.error();
        return result;
    }

    std::string_view pending_input = options.stdin_text ? *options.stdin_text : std::string_view();
    // A terminal's typed line waits in the terminal until read; closing our side would hang up
    // the child's, so it stays open until the child is gone.
    Fd terminal;
    if (options.stdin_terminal) {
        terminal = std::move(in->write_end);
        if (!pending_input.empty()) {
            [[maybe_unused]] auto n =
                ::write(terminal.get(), pending_input.data(), pending_input.size());
        }
        pending_input = {};
    } else if (pending_input.empty()) {
        in->write_end.reset();
    } else {
        ::fcntl(in->write_end.get(), F_SETFL, O_NONBLOCK);
    }

    exchange(*pid, options, in->write_end, out->read_end, err->read_end, pending_input, result);
    in->write_end.reset();
    out->read_end.reset();
    err->read_end.reset();
    static_cast<ChildExit&>(result) = wait_child(*pid);
    return result;
}

}  // namespace corvdesk::test
