/*
 * Converts text between UTF-8 and UTF-16 through the Windows API and turns error codes into
 * messages. Both conversions call the API twice, first to measure and then to fill a string of
 * that size. The message lookup passes its result through the second conversion.
 */
#include <windows.h>

#include "core/util/windows_text.hpp"

namespace corvdesk {

std::optional<std::wstring> utf16_from_utf8(std::string_view utf8) {
    // The API reports failure for a zero length, so empty text has to be answered before the call.
    if (utf8.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return wide;
}

std::optional<std::string> utf8_from_utf16(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(),
                            static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), static_cast<int>(utf16.size()),
                        text.data(), bytes, nullptr, nullptr);
    return text;
}

std::string windows_error_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        // Works on the length alone and stops at 0 if nothing else remains: "Denied.\r\n" goes
        // from 9 to 7.
        while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                              buffer[length - 1] == L' ')) {
            --length;
        }
        text = utf8_from_utf16(std::wstring_view(buffer, length)).value_or(std::string());
    }
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the buffer, so it is released here,
    // once the text is converted.
    if (buffer != nullptr) LocalFree(buffer);
    return text;
}

}  // namespace corvdesk
