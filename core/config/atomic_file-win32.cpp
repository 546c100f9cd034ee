/*
 * Replaces a file through a temporary one in the same directory, flushed and closed before it
 * takes the target's name. An existing target goes through ReplaceFileW, while a new one needs
 * only a move. Failures before that last step, or in it, go through one lambda that closes the
 * handle if still open and deletes the temporary file.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "core/config/atomic_file.hpp"
#include "core/util/windows_text.hpp"

namespace corvdesk {
namespace {

std::string os_error_text(DWORD code) {
    std::string text = windows_error_message(code);
    // Without a system message, code 5 reads "Windows error 5 (os error 5)".
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text + " (os error " + std::to_string(code) + ")";
}

std::filesystem::path resolve_link(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    auto target = std::filesystem::canonical(path, ec);
    return ec ? path : target;
}

HANDLE create_temp_beside(const std::filesystem::path& target, std::filesystem::path& temp) {
    static std::atomic<unsigned> counter{0};
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = dir / (L"." + target.filename().wstring() + L".tmp-" +
                      std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter.fetch_add(1)));
        // Share mode 0 keeps others from opening the file while it is written; CREATE_NEW refuses
        // a name already taken.
        HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    // Sets the reason again for the caller, which reads GetLastError after the last attempt.
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

bool write_all(HANDLE file, std::string_view contents) {
    while (!contents.empty()) {
        // WriteFile takes a 32-bit length, so large contents go in pieces of at most 256 MiB: 600
        // MiB is written as 256, 256 and 88.
        DWORD chunk =
            contents.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(contents.size());
        DWORD written = 0;
        if (!WriteFile(file, contents.data(), chunk, &written, nullptr)) return false;
        contents.remove_prefix(written);
    }
    return true;
}

}  // namespace

std::expected<void, std::string> replace_file_contents(const std::filesystem::path& path,
                                                       std::string_view contents) {
    const std::filesystem::path target = resolve_link(path);
    std::filesystem::path temp;
    HANDLE file = create_temp_beside(target, temp);
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(os_error_text(GetLastError()));

    auto fail = [&](DWORD code) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteFileW(temp.c_str());
        return std::unexpected(os_error_text(code));
    };
    if (!write_all(file, contents)) return fail(GetLastError());
    if (!FlushFileBuffers(file)) return fail(GetLastError());
    // The handle shares nothing, so the replace or move below would fail while it is open.
    CloseHandle(file);
    // Marks the handle as closed, so a later fail only deletes the file.
    file = INVALID_HANDLE_VALUE;

    // ReplaceFileW keeps the replaced file's security descriptor and attributes.
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // No backup name is given, and attributes or access rights that cannot be merged do not
        // fail the replacement.
        if (!ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                          nullptr, nullptr)) {
            return fail(GetLastError());
        }
    } else if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return fail(GetLastError());
    }
    return {};
}

}  // namespace corvdesk
