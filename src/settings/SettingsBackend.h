#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvanel {

// Results of the settings store's operations. No caller tells the failures apart; they
// follow the registry's own numbers.
constexpr int kSettingsOk = 0;
constexpr int kSettingsNotFound = 2;
constexpr int kSettingsAccessDenied = 5;
constexpr int kSettingsInvalidData = 13;

enum class NumberWidth { Dword, Qword };

// One value to set: its name, its width and the number.
struct NumberValue {
    std::string name;
    NumberWidth width;
    uint64_t value;
};
// Reads one number of a key, as QueryNumber does.
using NumberReader =
    std::function<int(const std::string& name, NumberWidth width, uint64_t& value)>;
// Given a reader of the key as it stands, the values to set; none leaves the key as it is.
using NumberChange = std::function<std::vector<NumberValue>(const NumberReader& read)>;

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
    // Reads the key and sets the values that the change returns, as one step under the key's
    // lock: no other writer comes between the reading and the setting, and no reader sees
    // some of the values set without the others.
    virtual int ChangeNumbers(const std::string& path, const NumberChange& change) = 0;
    // The store's own words for the last change that failed (a key created, values set): what
    // could not be written where, and the system's reason.
    virtual std::string LastWriteFailure() const = 0;
};

}  // namespace orvanel
