#include "settings/RegistryFile.h"

#include "platform/Files.h"

namespace orvanel {

namespace {
constexpr unsigned kFileMode = 0600;
}

RegistryFile::RegistryFile(std::string path) : path_(std::move(path)) {}

std::string RegistryFile::DefaultPath() {
    return platform::UserConfigDirectory() + "/Velmora/Orvanel.reg";
}

RegistryExport RegistryFile::Read() const {
    return RegistryExport::Parse(platform::ReadWholeFile(path_).value_or(""));
}

int RegistryFile::Change(const std::function<void(RegistryExport&)>& change) {
    platform::FileLock lock(path_ + ".lock");
    const auto text = platform::ReadWholeFile(path_);
    // Only a file that is not there starts empty: replacing one that cannot be read would
    // lose every value in it.
    if (!text && !platform::IsMissing(path_)) return kSettingsAccessDenied;
    RegistryExport document = RegistryExport::Parse(text.value_or(""));
    if (document.damaged()) {
        if (!platform::ReplaceFile(path_ + ".damaged", *text, kFileMode))
            return kSettingsAccessDenied;
        document.KeepOnlyKeysAndValues();
    }
    change(document);
    return platform::ReplaceFile(path_, document.Render(), kFileMode) ? kSettingsOk
                                                                       : kSettingsAccessDenied;
}

// A key that may be read but not written counts as missing, as in the registry when it is
// opened for full access.
int RegistryFile::OpenKey(const std::string& path, bool create) {
    if (!platform::MayReplaceFile(path_)) return create ? kSettingsAccessDenied : kSettingsNotFound;
    if (Read().HasKey(path)) return kSettingsOk;
    if (!create) return kSettingsNotFound;
    return Change([&path](RegistryExport& document) { document.AddKey(path); });
}

int RegistryFile::QueryNumber(const std::string& path, const std::string& name, NumberWidth width,
                              uint64_t& value) {
    const auto data = Read().ValueData(path, name);
    if (!data) return kSettingsNotFound;
    const std::optional<uint64_t> number =
        width == NumberWidth::Dword ? std::optional<uint64_t>(ReadDword(*data)) : ReadQword(*data);
    if (!number) return kSettingsInvalidData;
    value = *number;
    return kSettingsOk;
}

int RegistryFile::SetNumber(const std::string& path, const std::string& name, NumberWidth width,
                            uint64_t value) {
    const std::string data = width == NumberWidth::Dword
                                 ? DwordData(static_cast<uint32_t>(value))
                                 : QwordData(value);
    return Change([&](RegistryExport& document) { document.SetValue(path, name, data); });
}

}  // namespace orvanel
