/*
 * Checks by path that the target is a regular file, then reads it whole through C stdio, enforcing
 * the size limit on the bytes as they arrive.
 */
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "core/config/os_error.hpp"
#include "core/config/regular_file.hpp"

namespace corvdesk {

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          std::size_t max_bytes) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    if (std::filesystem::is_directory(status)) {
        return std::unexpected(os_error_text(std::make_error_code(std::errc::is_a_directory)));
    }
    // Pipes, consoles and other devices are not configuration files.
    if (!std::filesystem::is_regular_file(status)) {
        return std::unexpected(std::string("not a regular file"));
    }
    const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";

    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::FILE* raw = nullptr;
    // The error code is the return value, so errno is not consulted. Binary mode keeps CR LF pairs
    // and Ctrl-Z as they are in the file.
    const int open_error = _wfopen_s(&raw, path.c_str(), L"rb");
    // After a failed open the pointer is null, and unique_ptr does not call Closer on null.
    std::unique_ptr<std::FILE, Closer> file(raw);
    if (!file) {
        return std::unexpected(os_error_text(std::error_code(open_error, std::generic_category())));
    }
    std::string text;
    char buffer[8192];
    while (true) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        // Tested before the append, so the text never grows past the limit; a file of exactly
        // max_bytes is accepted.
        if (text.size() + n > max_bytes) return std::unexpected(too_large);
        text.append(buffer, n);
        // A short count means end of file or an error, and ferror below tells them apart. An
        // 8192-byte file takes a second read, which returns 0.
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file.get())) {
        return std::unexpected(os_error_text(std::error_code(errno, std::generic_category())));
    }
    return text;
}

}  // namespace corvdesk
