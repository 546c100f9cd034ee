// Reading a small file that must be an ordinary file: a FIFO, a device or a huge file named by
// mistake is refused at once instead of hanging the run or exhausting memory.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace corvdesk {

// Far above any real configuration file.
inline constexpr std::size_t kMaxConfigFileBytes = 4 * 1024 * 1024;

// The whole file as bytes. Errors are texts for "Failed to read {path}: {error}": the operating
// system's text, "not a regular file", or "larger than N bytes". Opening never blocks, so a FIFO
// without a writer is refused rather than waited on.
std::expected<std::string, std::string> read_regular_file(
    const std::filesystem::path& path, std::size_t max_bytes = kMaxConfigFileBytes);

}  // namespace corvdesk
