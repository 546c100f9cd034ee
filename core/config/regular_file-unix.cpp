#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/config/os_error.hpp"
#include "core/config/regular_file.hpp"

namespace corvdesk {
namespace {

std::string error_text(int code) {
    return os_error_text(std::error_code(code, std::generic_category()));
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          std::size_t max_bytes) {
    // Non-blocking open: a FIFO would otherwise wait for a writer before fstat can refuse it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(error_text(errno));
    // Judged on the opened file, so a swap after a check cannot slip a device in.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return std::unexpected(error_text(errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));

    const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
    if (static_cast<unsigned long long>(info.st_size) > max_bytes) {
        return std::unexpected(too_large);
    }
    // The size may change while reading; the cap holds whatever the file does meanwhile.
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_text(errno));
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
            return std::unexpected(too_large);
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace corvdesk
