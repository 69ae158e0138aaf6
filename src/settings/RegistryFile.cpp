/*
 * Keeps the settings in one export file that is parsed afresh for each operation, with no copy
 * held in memory. Queries parse it without the lock, which works because the file is replaced
 * whole. Writes go through Change, which locks, reads, lets a callback edit the document and
 * replaces the file if the callback returns true. A refused read or write leaves its reason in
 * lastWriteFailure_.
 */
#include "settings/RegistryFile.h"

#include "platform/Files.h"

namespace orvanel {

namespace {

// Used for the settings file and for the damaged copy, which may hold the same values.
constexpr unsigned kFileMode = 0600;

std::string NumberData(NumberWidth width, uint64_t value) {
    return width == NumberWidth::Dword ? DwordData(static_cast<uint32_t>(value)) : QwordData(value);
}

int ReadNumber(const RegistryExport& document, const std::string& path, const std::string& name,
               NumberWidth width, uint64_t& value) {
    // The number is stored only on success, so callers can preset a default.
    const auto data = document.ValueData(path, name);
    if (!data) return kSettingsNotFound;
    const std::optional<uint64_t> number =
        width == NumberWidth::Dword ? std::optional<uint64_t>(ReadDword(*data)) : ReadQword(*data);
    if (!number) return kSettingsInvalidData;
    value = *number;
    return kSettingsOk;
}

}  // namespace

RegistryFile::RegistryFile(std::string path) : path_(std::move(path)) {}

std::string RegistryFile::DefaultPath() {
    return platform::UserConfigDirectory() + "/Velmora/Orvanel.reg";
}

RegistryExport RegistryFile::Read() const {
    return RegistryExport::Parse(platform::ReadWholeFile(path_).value_or(""));
}

// Returns the result code so that a failing step can end with it. A later success does not clear
// the words.
int RegistryFile::Refuse(const std::string& what, const std::string& file, std::error_code reason) {
    lastWriteFailure_ = what + " " + file + ": " + reason.message();
    return kSettingsAccessDenied;
}

int RegistryFile::Change(const std::function<bool(RegistryExport&)>& change) {
    // The lock has a file of its own because the settings file is replaced by renaming; a lock on
    // that would stay with the old file. It is held until the function returns.
    platform::FileLock lock(path_ + ".lock");
    std::error_code reason;
    const auto text = platform::ReadWholeFile(path_, reason);
    // Only a file that is not there starts empty: replacing one that cannot be read would
    // lose every value in it.
    if (!text && !platform::IsMissing(path_)) return Refuse("Cannot read", path_, reason);
    RegistryExport document = RegistryExport::Parse(text.value_or(""));
    const bool damaged = document.damaged();
    if (damaged) document.KeepOnlyKeysAndValues();
    if (!change(document)) return kSettingsOk;
    const std::string aside = path_ + ".damaged";
    // The copy comes first: if it cannot be written, the damaged original stays as it is. Damaged
    // implies that text was read, so text holds a value here.
    if (damaged && !platform::ReplaceFile(aside, *text, kFileMode, reason))
        return Refuse("Cannot write", aside, reason);
    if (!platform::ReplaceFile(path_, document.Render(), kFileMode, reason))
        return Refuse("Cannot write", path_, reason);
    return kSettingsOk;
}

// A key that may be read but not written counts as missing, as in the registry when it is
// opened for full access.
int RegistryFile::OpenKey(const std::string& path, bool create) {
    std::error_code reason;
    if (!platform::MayReplaceFile(path_, reason))
        return create ? Refuse("Cannot write", path_, reason) : kSettingsNotFound;
    if (Read().HasKey(path)) return kSettingsOk;
    if (!create) return kSettingsNotFound;
    // The file is read again under the lock. If another process has added the key since the check
    // above, AddKey finds it and adds no second one.
    return Change([&path](RegistryExport& document) {
        document.AddKey(path);
        return true;
    });
}

int RegistryFile::QueryNumber(const std::string& path, const std::string& name, NumberWidth width,
                              uint64_t& value) {
    return ReadNumber(Read(), path, name, width, value);
}

int RegistryFile::SetNumber(const std::string& path, const std::string& name, NumberWidth width,
                            uint64_t value) {
    return Change([&](RegistryExport& document) {
        document.SetValue(path, name, NumberData(width, value));
        return true;
    });
}

int RegistryFile::ChangeNumbers(const std::string& path, const NumberChange& change) {
    return Change([&](RegistryExport& document) {
        // The callback sees the same document that is then edited, and it finishes all its reading
        // before the first value is set.
        const std::vector<NumberValue> values =
            change([&](const std::string& name, NumberWidth width, uint64_t& value) {
                return ReadNumber(document, path, name, width, value);
            });
        for (const NumberValue& set : values)
            document.SetValue(path, set.name, NumberData(set.width, set.value));
        return !values.empty();
    });
}

}  // namespace orvanel
