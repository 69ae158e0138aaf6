#pragma once

#include <string>

namespace orvanel {

// The window interface's text is UTF-8, Win32's is UTF-16: converted at the binding's edge.
// Invalid sequences become U+FFFD.
std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& utf16);

}  // namespace orvanel
