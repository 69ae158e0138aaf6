#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsBackend.h"

namespace orvanel {

enum class SettingsRoot { CurrentUser };

// One open key of the per-user settings store at a time. Every operation returns
// kSettingsOk or another of the store's result numbers (kSettingsInvalidData for a value of
// the wrong type).
class SettingsKey {
public:
    explicit SettingsKey(SettingsBackend& backend) : backend_(backend) {}
    ~SettingsKey() { CloseKey(); }
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    // Opens the key, creating it when missing. On failure the key held before stays held.
    int CreateKey(SettingsRoot root, const std::string& path);
    // Opens an existing key. On failure the key held before stays held.
    int OpenKey(SettingsRoot root, const std::string& path);
    int QueryDword(const std::string& name, uint32_t& value);
    int QueryQword(const std::string& name, uint64_t& value);
    int SetDword(const std::string& name, uint32_t value);
    int SetQword(const std::string& name, uint64_t value);
    // Sets the values together: no reader sees some of them without the others.
    int SetNumbers(const std::vector<NumberValue>& values);
    // Reads the key and sets what the change returns, with no other writer in between.
    int ChangeNumbers(const NumberChange& change);
    int CloseKey();
    // The store's own words for the last change that failed.
    std::string LastWriteFailure() const { return backend_.LastWriteFailure(); }

private:
    int Open(SettingsRoot root, const std::string& path, bool create);

    SettingsBackend& backend_;
    std::optional<std::string> heldPath_;
};

}  // namespace orvanel
