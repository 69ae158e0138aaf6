#pragma once

#include <cstdint>
#include <string>

namespace orvanel {

// Results of the settings store's operations. No caller tells the failures apart; they
// follow the registry's own numbers.
constexpr int kSettingsOk = 0;
constexpr int kSettingsNotFound = 2;
constexpr int kSettingsAccessDenied = 5;
constexpr int kSettingsInvalidData = 13;

enum class NumberWidth { Dword, Qword };

// Where the per-user settings live. Key paths are full ("HKEY_CURRENT_USER\SOFTWARE\...").
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;
    // Checks that the key can be opened for reading and writing, creating it (and its
    // parents) when create is set.
    virtual int OpenKey(const std::string& path, bool create) = 0;
    virtual int QueryNumber(const std::string& path, const std::string& name, NumberWidth width,
                            uint64_t& value) = 0;
    virtual int SetNumber(const std::string& path, const std::string& name, NumberWidth width,
                          uint64_t value) = 0;
};

}  // namespace orvanel
