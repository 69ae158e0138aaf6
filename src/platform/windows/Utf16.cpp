/*
 * Converts between UTF-8 and UTF-16, asking Windows for the length first and filling a string of
 * that length second.
 */
#include "platform/Utf16.h"

#include <windows.h>

namespace orvanel::platform {

std::wstring Utf16(const std::string& utf8) {
    // The conversion call fails on a length of zero, so empty text returns early.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    std::wstring text(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), static_cast<int>(text.size()));
    return text;
}

std::string Utf8(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    // The length is passed explicitly, so no terminating null is counted.
    std::string text(
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), static_cast<int>(text.size()),
                        nullptr, nullptr);
    return text;
}

}  // namespace orvanel::platform
