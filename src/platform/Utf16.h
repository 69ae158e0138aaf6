#pragma once

#include <string>

namespace orvanel::platform {

// The program's text is UTF-8; Windows' wide calls take UTF-16. Invalid sequences become
// U+FFFD. Windows only: no other system's calls take UTF-16.
std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& utf16);

}  // namespace orvanel::platform
