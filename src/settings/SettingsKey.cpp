/*
 * Puts the notion of an open key on top of a backend that takes a full path with every call.
 * Opening checks the key with the backend and remembers its path, the other operations pass that
 * path on, and closing only forgets it. Without a held path they return kSettingsNotFound and do
 * not reach the backend.
 */
#include "settings/SettingsKey.h"

namespace orvanel {

namespace {

// The root is not looked at, as there is only one; a second would need a choice here.
std::string FullPath(SettingsRoot, const std::string& path) { return "HKEY_CURRENT_USER\\" + path; }

}  // namespace

int SettingsKey::Open(SettingsRoot root, const std::string& path, bool create) {
    const std::string full = FullPath(root, path);
    const int result = backend_.OpenKey(full, create);
    if (result == kSettingsOk) heldPath_ = full;
    return result;
}

int SettingsKey::CreateKey(SettingsRoot root, const std::string& path) { return Open(root, path, true); }

int SettingsKey::OpenKey(SettingsRoot root, const std::string& path) { return Open(root, path, false); }

int SettingsKey::QueryDword(const std::string& name, uint32_t& value) {
    if (!heldPath_) return kSettingsNotFound;
    uint64_t number = 0;
    const int result = backend_.QueryNumber(*heldPath_, name, NumberWidth::Dword, number);
    // The caller's value changes only on success.
    if (result == kSettingsOk) value = static_cast<uint32_t>(number);
    return result;
}

int SettingsKey::QueryQword(const std::string& name, uint64_t& value) {
    if (!heldPath_) return kSettingsNotFound;
    return backend_.QueryNumber(*heldPath_, name, NumberWidth::Qword, value);
}

int SettingsKey::SetDword(const std::string& name, uint32_t value) {
    if (!heldPath_) return kSettingsNotFound;
    return backend_.SetNumber(*heldPath_, name, NumberWidth::Dword, value);
}

int SettingsKey::SetQword(const std::string& name, uint64_t value) {
    if (!heldPath_) return kSettingsNotFound;
    return backend_.SetNumber(*heldPath_, name, NumberWidth::Qword, value);
}

int SettingsKey::SetNumbers(const std::vector<NumberValue>& values) {
    // Goes through ChangeNumbers without using the reader, so that all the values are set in one
    // step.
    return ChangeNumbers([&values](const NumberReader&) { return values; });
}

int SettingsKey::ChangeNumbers(const NumberChange& change) {
    if (!heldPath_) return kSettingsNotFound;
    return backend_.ChangeNumbers(*heldPath_, change);
}

int SettingsKey::CloseKey() {
    heldPath_.reset();
    return kSettingsOk;
}

}  // namespace orvanel
