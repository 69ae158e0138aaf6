/*
 * Replaces a settings store with one map, so that tests can preset values and check what was
 * written. Path and name are joined by a backslash into a single map key, and the number's width
 * is ignored.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "settings/SettingsBackend.h"

namespace orvanel::test {

// Settings kept in memory: every key exists, every value starts missing.
class MemorySettings : public SettingsBackend {
public:
    int OpenKey(const std::string&, bool) override { return kSettingsOk; }
    int QueryNumber(const std::string& path, const std::string& name, NumberWidth,
                    uint64_t& value) override {
        // Uses find because operator[] would create the missing value as 0 and later queries would
        // then succeed.
        const auto found = values.find(path + "\\" + name);
        if (found == values.end()) return kSettingsNotFound;
        value = found->second;
        return kSettingsOk;
    }
    int SetNumber(const std::string& path, const std::string& name, NumberWidth,
                  uint64_t value) override {
        values[path + "\\" + name] = value;
        return kSettingsOk;
    }
    int ChangeNumbers(const std::string& path, const NumberChange& change) override {
        const auto read = [&](const std::string& name, NumberWidth width, uint64_t& value) {
            return QueryNumber(path, name, width, value);
        };
        // The change is called once, before the first write, so what it reads through the callback
        // are the values from before the change.
        for (const NumberValue& set : change(read)) values[path + "\\" + set.name] = set.value;
        return kSettingsOk;
    }
    std::string LastWriteFailure() const override { return {}; }

    // By "key path\name".
    std::map<std::string, uint64_t> values;
};

}  // namespace orvanel::test
