#pragma once

#include <optional>
#include <string>
#include <utility>

#include "settings/SettingsBackend.h"

namespace orvanel {

// The settings store on Windows: the current user's registry itself, where the PC's other CAN
// software looks for the active bridge. Key paths name their root, "HKEY_CURRENT_USER\...";
// values are REG_DWORD and REG_QWORD. The registry keeps each value whole; a change of several
// values is made under a named mutex that every writer of this program takes, so that two
// writers never leave a mix of their values.
class WindowsRegistry : public SettingsBackend {
public:
    // base: where HKEY_CURRENT_USER's keys are kept, a key under it; none for the user's own.
    // Tests give each their own.
    explicit WindowsRegistry(std::string base = "") : base_(std::move(base)) {}

    int OpenKey(const std::string& path, bool create) override;
    int QueryNumber(const std::string& path, const std::string& name, NumberWidth width,
                    uint64_t& value) override;
    int SetNumber(const std::string& path, const std::string& name, NumberWidth width,
                  uint64_t value) override;
    int ChangeNumbers(const std::string& path, const NumberChange& change) override;
    std::string LastWriteFailure() const override { return lastWriteFailure_; }

private:
    // Keeps the words for a change refused, "Cannot write KEY: REASON", and returns the
    // registry's code.
    int Refuse(const std::string& path, long code);
    // The key under HKEY_CURRENT_USER that a full path names: under base_, and nothing for
    // another root.
    std::optional<std::wstring> UserSubkey(const std::string& path) const;

    std::string base_;
    std::string lastWriteFailure_;
};

}  // namespace orvanel
