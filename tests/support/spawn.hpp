// Starting a child process for a test, the one place that forks and execs: the process runner,
// the pseudo-terminal runner and the servers the tests start (simulator, openssl s_server) all
// come through here. Also the descriptor pieces they share: pipes, reading until a text shows,
// waiting for the end.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvdesk::test {

// A descriptor closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Both ends close on exec, so no other child keeps an end open by accident.
struct Pipe {
    Fd read_end;
    Fd write_end;
};
std::expected<Pipe, std::string> make_pipe();

// What the child's process group is.
enum class ChildGroup {
    Ours,     // it stays in ours
    Own,      // a group of its own, so a signal to the group reaches all it started
    Session,  // a session of its own whose controlling terminal is its standard input
};

struct ChildSpec {
    std::vector<std::string> argv;  // argv[0]: a path, or a name looked up in PATH
    // NAME=value entries; nullopt passes this process's environment on as it is.
    std::optional<std::vector<std::string>> env{};
    std::optional<std::filesystem::path> working_dir{};
    // The child's standard streams; -1 leaves it this process's own.
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    ChildGroup group = ChildGroup::Ours;
};

// The child's process id, or why it could not start ("cannot start <program>: <reason>", also
// when exec failed: the child reports that before it goes). SIGPIPE is back at its default in
// the child whatever this process does with it.
std::expected<pid_t, std::string> spawn_child(const ChildSpec& spec);

struct ChildExit {
    int exit_code = -1;  // the exit status when the child exited normally, else -1
    int signal = 0;      // the terminating signal, if any
};
// Waits for the child to end and reaps it.
ChildExit wait_child(pid_t pid);

// A server a test runs (the simulator, openssl s_server): its standard output comes here, for the
// line that says it listens, and stays open while it runs (a server writing into a closed pipe
// would be ended by SIGPIPE); it is stopped with SIGTERM when this goes.
class ServerChild {
  public:
    ServerChild() = default;
    ~ServerChild() { stop(SIGTERM); }
    ServerChild(const ServerChild&) = delete;
    ServerChild& operator=(const ServerChild&) = delete;

    // Starts `spec` with its standard output piped here (`spec.stdout_fd` is not used).
    std::expected<void, std::string> start(ChildSpec spec);
    int output() const { return output_.get(); }
    // Ends it now with `signal` and waits for it; nothing when it is not running.
    void stop(int signal);

  private:
    pid_t pid_ = -1;
    Fd output_;
};

// Reads `fd` until `done(text so far)` holds, the other side closes or `timeout` passes, and
// returns what was read.
std::string read_until(int fd, const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout);

}  // namespace corvdesk::test
