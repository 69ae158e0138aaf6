/*
 * Gives each test a fresh temporary folder with a store and key on one settings file, plus helpers
 * that write and read that file's raw bytes past the store.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/RegistryFile.h"
#include "settings/StoredSettings.h"
#include "support/TemporaryFolder.h"

namespace orvanel {

// Port 0x130c is 4876; busId lists its bytes lowest first, so it reads 0x0056656CFDD60005.
inline const char* const kActiveExport =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\n"
    "\"port\"=dword:0000130c\n"
    "\"localAddr\"=dword:0100007f\n"
    "\"busId\"=hex(b):05,00,d6,fd,6c,65,56,00\n"
    "\n";

// A settings file in a folder of the test's own.
class SettingsFile : public testing::Test {
protected:
    // Binary mode keeps CR and LF as given.
    void WriteFile(const std::string& text) {
        std::filesystem::create_directories(folder + "/Velmora");
        std::ofstream(path, std::ios::binary) << text;
    }
    // A missing file gives an empty string.
    std::string FileText() {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The seeded busId shows whether the read left it alone.
    ActiveBridgeSettings ReadActive(uint64_t busIdBefore = 0xDEAD) {
        ActiveBridgeSettings settings;
        settings.busId = busIdBefore;
        ReadActiveBridge(key, settings);
        return settings;
    }

    // Members initialise in this order, each from the one before.
    test::TemporaryFolder temporary;
    std::string folder = temporary.path();
    std::string path = folder + "/Velmora/Orvanel.reg";
    RegistryFile store{path};
    SettingsKey key{store};
};

}  // namespace orvanel
