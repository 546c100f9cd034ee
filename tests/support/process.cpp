#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvdesk::test {
namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read_end = fds[0];
        write_end = fds[1];
        return true;
    }
};

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(char* const* args, char* const* envp, const ProcessOptions& options,
                             Pipe& in, Pipe& out, Pipe& err, int report_fd) {
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in.read_end, STDIN_FILENO);
    ::dup2(out.write_end, STDOUT_FILENO);
    ::dup2(err.write_end, STDERR_FILENO);
    if (options.working_dir && ::chdir(options.working_dir->c_str()) != 0) {
        int code = errno;
        [[maybe_unused]] auto n = ::write(report_fd, &code, sizeof code);
        ::_exit(127);
    }
    ::execvpe(args[0], args, envp);
    int code = errno;
    [[maybe_unused]] auto n = ::write(report_fd, &code, sizeof code);
    ::_exit(127);
}

// A pseudo-terminal whose far end becomes the child's standard input: `read_end` is the
// terminal side, `write_end` the side we type into. Without echo, so nothing comes back.
bool open_terminal(Pipe& in) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const char* name = nullptr;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        (name = ::ptsname(master)) == nullptr) {
        ::close(master);
        return false;
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    termios settings{};
    if (::tcgetattr(slave, &settings) == 0) {
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(slave, TCSANOW, &settings);
    }
    in.read_end = slave;
    in.write_end = master;
    return true;
}

// What is still running in the child's process group, for the report of a run that timed out:
// which process (the program, or one it started) kept it from ending.
std::string process_group_listing(pid_t group) {
    std::string listing = "\n[still running when the run timed out]\n";
    const std::string command =
        "ps -e -o pid,ppid,pgid,stat,etime,wchan:20,args | awk 'NR == 1 || $3 == " +
        std::to_string(group) + "' 2>&1";
    FILE* ps = ::popen(command.c_str(), "r");
    if (!ps) return listing;
    char line[512];
    while (std::fgets(line, sizeof line, ps)) listing += line;
    ::pclose(ps);
    return listing;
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
    // A child that exits before reading its input must not kill us with SIGPIPE; the child
    // gets the default disposition back before exec.
    static const bool sigpipe_ignored = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)sigpipe_ignored;
    ProcessResult result;
    if (argv.empty()) {
        result.spawn_error = "no program given";
        return result;
    }
    Pipe in, out, err, report;
    const bool input_ready = options.stdin_terminal ? open_terminal(in) : in.open();
    if (!input_ready || !out.open() || !err.open() || !report.open()) {
        result.spawn_error = std::strerror(errno);
        return result;
    }

    // Everything the child needs is built before fork: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings = child_environment(options);
    std::vector<char*> env_pointers;
    for (auto& entry : env_strings) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) {
        result.spawn_error = std::strerror(errno);
        return result;
    }
    if (pid == 0)
        exec_child(args.data(), env_pointers.data(), options, in, out, err, report.write_end);
    ::setpgid(pid, pid);  // also from here, so the group exists before we might kill it

    close_fd(in.read_end);
    close_fd(out.write_end);
    close_fd(err.write_end);
    close_fd(report.write_end);

    int exec_errno = 0;
    if (::read(report.read_end, &exec_errno, sizeof exec_errno) == sizeof exec_errno) {
        result.spawn_error =
            std::string("cannot start ") + argv[0] + ": " + std::strerror(exec_errno);
    }
    close_fd(report.read_end);

    std::string_view pending_input = options.stdin_text ? *options.stdin_text : std::string_view();
    // A terminal's typed line waits in the terminal until read; closing our side would hang up
    // the child's, so it stays open until the child is gone.
    int terminal = -1;
    if (options.stdin_terminal) {
        terminal = in.write_end;
        in.write_end = -1;
        if (!pending_input.empty()) {
            [[maybe_unused]] auto n = ::write(terminal, pending_input.data(), pending_input.size());
        }
    } else if (pending_input.empty()) {
        close_fd(in.write_end);
    } else {
        ::fcntl(in.write_end, F_SETFL, O_NONBLOCK);
    }

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    char buffer[65536];
    while (out.read_end >= 0 || err.read_end >= 0) {
        pollfd fds[3] = {
            {out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}, {in.write_end, POLLOUT, 0}};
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
                close_fd(i == 0 ? out.read_end : err.read_end);
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in.write_end, pending_input.data(), pending_input.size());
            if (n > 0) pending_input.remove_prefix(static_cast<std::size_t>(n));
            if (pending_input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                close_fd(in.write_end);
            }
        }
    }
    close_fd(in.write_end);
    close_fd(out.read_end);
    close_fd(err.read_end);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close_fd(terminal);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace corvdesk::test
