/*
 * Replaces a file by writing a temporary one in the same directory and renaming it over the
 * target. Links are resolved first, since the result decides both the directory and the final
 * name. Permissions, data and fsync must all succeed before the rename, and a failure up to that
 * point removes the temporary file. The helpers leave their reason in errno for the caller to turn
 * into text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/config/atomic_file.hpp"
#include "core/config/os_error.hpp"

namespace corvdesk {
namespace {

std::string error_text(int code) {
    return os_error_text(std::error_code(code, std::generic_category()));
}

std::filesystem::path resolve_link(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    auto target = std::filesystem::canonical(path, ec);
    return ec ? path : target;
}

// Opens a fresh file beside `target` that nobody else can have opened.
int open_temp_beside(const std::filesystem::path& target, std::filesystem::path& temp) {
    // The process id separates programs and the counter separates calls: for config.toml, process
    // 812 tries .config.toml.tmp-812-0 first, then -1.
    static std::atomic<unsigned> counter{0};
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Built piecewise: one long concatenation trips a false -Wrestrict in g++ 12 at -O3.
        std::string name = ".";
        name += target.filename().string();
        name += ".tmp-";
        name += std::to_string(::getpid());
        name += '-';
        name += std::to_string(counter.fetch_add(1));
        temp = dir / name;
        // O_EXCL refuses a name that exists, the one error worth another try with the next number.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part: 4 of 10 bytes written leaves 6 for the next round.
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The new file takes over the old one's permission bits (and owner, where allowed).
bool copy_permissions(int fd, const std::filesystem::path& target) {
    struct stat old {};
    // With no old file there is nothing to copy, and the new one keeps its creation mode.
    if (::stat(target.c_str(), &old) != 0) return errno == ENOENT;
    if (!S_ISREG(old.st_mode)) return true;  // the rename will report what is in the way
    if (::fchmod(fd, old.st_mode & 07777) != 0) return false;
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        // Giving a file to another owner usually needs privileges, so a refusal does not stop the
        // save.
        [[maybe_unused]] int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    return true;
}

// The rename is an entry in the directory, which needs its own fsync to survive a crash. Errors
// are ignored because the new file is already in place.
void sync_directory(const std::filesystem::path& target) {
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::expected<void, std::string> replace_file_contents(const std::filesystem::path& path,
                                                       std::string_view contents) {
    const std::filesystem::path target = resolve_link(path);
    std::filesystem::path temp;
    int fd = open_temp_beside(target, temp);
    if (fd < 0) return std::unexpected(error_text(errno));

    // The code arrives by value, read from errno before close and unlink can change it.
    auto fail = [&](int code) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(error_text(code));
    };
    if (!copy_permissions(fd, target)) return fail(errno);
    if (!write_all(fd, contents)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    int closed = ::close(fd);
    // Cleared before the check so that fail cannot close the same descriptor number twice.
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    sync_directory(target);
    return {};
}

}  // namespace corvdesk
