/*
 * Forks and execs child processes and follows them to their end. spawn_child builds the argument
 * and environment arrays, forks, and learns from a close-on-exec pipe whether exec worked: end of
 * file means it did, an errno means it did not. ServerChild builds on it with a second pipe for
 * the child's standard output, which read_until can poll for a ready line. An ended child stays a
 * zombie until wait_child reaps it, so whoever calls spawn_child owes a wait_child for the
 * returned pid; ServerChild does that in stop.
 */
#include "support/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace corvdesk::test {
namespace {

// Makes `fd` the child's descriptor `target`; dup2 onto itself would keep close-on-exec.
void place(int fd, int target) {
    if (fd < 0) return;
    if (fd == target) {
        ::fcntl(fd, F_SETFD, 0);
    } else {
        ::dup2(fd, target);
    }
}

// The child's report that it could not start: its errno through `report_fd`.
[[noreturn]] void fail(int report_fd) {
    // Copied before write can change errno. _exit then skips the exit handlers and stdio buffers
    // inherited from the parent, which exit would run and flush a second time.
    const int code = errno;
    [[maybe_unused]] auto n = ::write(report_fd, &code, sizeof code);
    ::_exit(127);
}

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const ChildSpec& spec, char* const* args, char* const* envp,
                             int report_fd) {
    if (spec.group == ChildGroup::Own) ::setpgid(0, 0);
    // TIOCSCTTY needs a session leader, so setsid comes first. The ioctl takes spec.stdin_fd
    // because place has not yet moved it to descriptor 0.
    if (spec.group == ChildGroup::Session &&
        (::setsid() < 0 || ::ioctl(spec.stdin_fd, TIOCSCTTY, 0) != 0)) {
        fail(report_fd);
    }
    ::signal(SIGPIPE, SIG_DFL);
    place(spec.stdin_fd, STDIN_FILENO);
    place(spec.stdout_fd, STDOUT_FILENO);
    place(spec.stderr_fd, STDERR_FILENO);
    if (spec.working_dir && ::chdir(spec.working_dir->c_str()) != 0) fail(report_fd);
    ::execvpe(args[0], args, envp);
    // Reached only when exec failed, since a successful one does not return.
    fail(report_fd);
}

}  // namespace

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::expected<Pipe, std::string> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

std::expected<pid_t, std::string> spawn_child(const ChildSpec& spec) {
    if (spec.argv.empty()) return std::unexpected(std::string("no program given"));
    auto report = make_pipe();
    if (!report) return std::unexpected(report.error());

    // Everything the child needs is built before fork.
    std::vector<char*> args;
    for (const auto& arg : spec.argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env_pointers;
    if (spec.env) {
        for (const auto& entry : *spec.env)
            env_pointers.push_back(const_cast<char*>(entry.c_str()));
        env_pointers.push_back(nullptr);
    }
    char* const* envp = spec.env ? env_pointers.data() : environ;

    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (pid == 0) exec_child(spec, args.data(), envp, report->write_end.get());
    // Also from here, so the group exists before anyone signals it.
    if (spec.group == ChildGroup::Own) ::setpgid(pid, pid);

    // The parent's own write end has to go before the read: while it is open, a successful exec
    // would never show as end of file.
    report->write_end.reset();
    int exec_errno = 0;
    ssize_t got = 0;
    while ((got = ::read(report->read_end.get(), &exec_errno, sizeof exec_errno)) < 0 &&
           errno == EINTR) {
    }
    // A missing program, for example, sends ENOENT. The child is then about to _exit, and it is
    // reaped here because the caller gets no pid to wait for.
    if (got == sizeof exec_errno) {
        wait_child(pid);
        return std::unexpected("cannot start " + spec.argv[0] + ": " + std::strerror(exec_errno));
    }
    return pid;
}

ChildExit wait_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that exits with 3 gives exit_code 3 and signal 0; one ended by SIGKILL gives
    // exit_code -1 and signal 9.
    ChildExit end;
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

std::expected<void, std::string> ServerChild::start(ChildSpec spec) {
    auto out = make_pipe();
    if (!out) return std::unexpected("pipe failed: " + out.error());
    // Only lent to the child: this process's write end closes when `out` goes, so output_ can
    // reach end of file once the child's side is closed.
    spec.stdout_fd = out->write_end.get();
    const auto pid = spawn_child(spec);
    if (!pid) return std::unexpected(pid.error());
    pid_ = *pid;
    output_ = std::move(out->read_end);
    return {};
}

void ServerChild::stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    wait_child(pid_);
    // A reaped pid may be given to another process; -1 keeps a second stop, such as the
    // destructor's, from signalling it.
    pid_ = -1;
}

std::string read_until(int fd, const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout) {
    std::string text;
    // Fixed once, so neither interrupted polls nor output arriving in small pieces extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(text)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace corvdesk::test
