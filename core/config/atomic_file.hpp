// Replacing a file's contents without ever leaving it half-written.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvdesk {

// Writes `contents` to a new file beside `path`, flushes it to disk and moves it over `path` in
// one step, keeping the old file's permissions. On any failure the old file is left exactly as
// it was and the error is the operating system's text. A symbolic link at `path` stays a link:
// its target receives the new contents.
std::expected<void, std::string> replace_file_contents(const std::filesystem::path& path,
                                                       std::string_view contents);

}  // namespace corvdesk
