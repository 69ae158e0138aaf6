/*
 * Reads and writes numeric settings in the current user's part of the registry. A call turns the
 * full path into a subkey, opens that key just for its own duration and returns the registry's
 * status as a settings code. Values are written through ChangeNumbers alone, which takes the
 * writers' mutex, opens the key, lets the caller's function read what is stored and then sets what
 * it returns. QueryNumber takes no mutex, so only reads made inside a change are held steady
 * against this program's other writers.
 */
#include "settings/WindowsRegistry.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/Utf16.h"
#include "settings/UserSettings.h"

namespace orvanel {

namespace {

// The closing backslash is part of the match, so the bare root name is refused as well as any
// other root.
const std::string kRoot = "HKEY_CURRENT_USER\\";
// Held by each writer of the program's settings for the whole of a change.
constexpr wchar_t kWritersMutex[] = L"Local\\Velmora Orvanel settings";
// A writer that holds the mutex longer than this has hung; the change then fails.
constexpr DWORD kMutexWaitMs = 10000;

// The system's words for a registry code, without the line end it comes with.
std::string SystemText(long code) {
    // The system allocates the buffer and stores its address here, hence the cast of a pointer to
    // this pointer. It stays null on failure, which LocalFree accepts.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    LocalFree(text);
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' '))
        words.pop_back();
    return platform::Utf8(words);
}

// Our codes are the registry's own; a value of another type reads as invalid data.
int SettingsCode(LSTATUS status) {
    return status == ERROR_UNSUPPORTED_TYPE ? kSettingsInvalidData : static_cast<int>(status);
}

// Owns one key handle and closes it on every return path. Open it once per object: a second Open
// would overwrite the handle without closing it.
class OpenedKey {
public:
    ~OpenedKey() {
        if (key_) RegCloseKey(key_);
    }
    LSTATUS Open(const std::wstring& subkey, bool create) {
        // Creating opens a key that already exists and leaves its values alone. Without create, a
        // missing key is an error.
        if (create)
            return RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0,
                                   KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        return RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ | KEY_WRITE, &key_);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The type restriction makes a value stored with the other width fail instead of being converted.
// On failure the caller's value is untouched.
LSTATUS ReadNumber(HKEY key, const std::string& name, NumberWidth width, uint64_t& value) {
    const DWORD restriction = width == NumberWidth::Dword ? RRF_RT_REG_DWORD : RRF_RT_REG_QWORD;
    // Zero first, because a DWORD fills only the four low bytes and the upper half must read as 0.
    uint64_t data = 0;
    DWORD size = width == NumberWidth::Dword ? sizeof(DWORD) : sizeof(uint64_t);
    const LSTATUS status =
        RegGetValueW(key, nullptr, platform::Utf16(name).c_str(), restriction, nullptr, &data, &size);
    if (status == ERROR_SUCCESS) value = data;
    return status;
}

LSTATUS WriteNumber(HKEY key, const NumberValue& number) {
    const std::wstring name = platform::Utf16(number.name);
    if (number.width == NumberWidth::Dword) {
        // Only the low 32 bits are kept: 0x100000005 is stored as 5.
        const DWORD data = static_cast<DWORD>(number.value);
        return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                              sizeof data);
    }
    const uint64_t data = number.value;
    return RegSetValueExW(key, name.c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof data);
}

// The writers' mutex, held while the object lives; failure() says why it is not.
class WritersLock {
public:
    // CreateMutexW opens the mutex if another process already made it. It is created unowned, so
    // ownership comes from the wait alone.
    WritersLock() : mutex_(CreateMutexW(nullptr, FALSE, kWritersMutex)) {
        if (!mutex_) {
            failure_ = static_cast<long>(GetLastError());
            return;
        }
        // An abandoned mutex also passes to the waiter, so that result counts as held.
        // WAIT_TIMEOUT doubles as a system error code, which lets SystemText put it into words.
        const DWORD waited = WaitForSingleObject(mutex_, kMutexWaitMs);
        // A writer that ended while holding it left the values it had set whole, each of them.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
            failure_ = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : static_cast<long>(GetLastError());
    }
    ~WritersLock() {
        // Only an owner may release, so a failed wait skips this and just closes the handle.
        if (mutex_ && failure_ == ERROR_SUCCESS) ReleaseMutex(mutex_);
        if (mutex_) CloseHandle(mutex_);
    }
    long failure() const { return failure_; }

private:
    HANDLE mutex_;
    long failure_ = ERROR_SUCCESS;
};

}  // namespace

std::unique_ptr<SettingsBackend> OpenUserSettings() {
    return std::make_unique<WindowsRegistry>();
}

// With base_ "Test", "HKEY_CURRENT_USER\A\B" becomes "Test\A\B"; with no base it becomes "A\B".
std::optional<std::wstring> WindowsRegistry::UserSubkey(const std::string& path) const {
    if (path.compare(0, kRoot.size(), kRoot) != 0) return std::nullopt;
    const std::string subkey = path.substr(kRoot.size());
    return platform::Utf16(base_.empty() ? subkey : base_ + "\\" + subkey);
}

// A later success does not clear these words, so they describe the latest refusal, not necessarily
// the latest call.
int WindowsRegistry::Refuse(const std::string& path, long code) {
    lastWriteFailure_ = "Cannot write " + path + ": " + SystemText(code);
    return SettingsCode(code);
}

int WindowsRegistry::OpenKey(const std::string& path, bool create) {
    const auto subkey = UserSubkey(path);
    if (!subkey) return kSettingsNotFound;
    OpenedKey key;
    const LSTATUS status = key.Open(*subkey, create);
    if (status != ERROR_SUCCESS && create) return Refuse(path, status);
    return SettingsCode(status);
}

int WindowsRegistry::QueryNumber(const std::string& path, const std::string& name,
                                 NumberWidth width, uint64_t& value) {
    const auto subkey = UserSubkey(path);
    if (!subkey) return kSettingsNotFound;
    OpenedKey key;
    if (const LSTATUS status = key.Open(*subkey, false); status != ERROR_SUCCESS)
        return SettingsCode(status);
    return SettingsCode(ReadNumber(key.get(), name, width, value));
}

// Goes through ChangeNumbers so that a single value waits for the same mutex as a group.
int WindowsRegistry::SetNumber(const std::string& path, const std::string& name, NumberWidth width,
                               uint64_t value) {
    return ChangeNumbers(path, [&](const NumberReader&) {
        return std::vector<NumberValue>{{name, width, value}};
    });
}

int WindowsRegistry::ChangeNumbers(const std::string& path, const NumberChange& change) {
    const auto subkey = UserSubkey(path);
    if (!subkey) return Refuse(path, ERROR_FILE_NOT_FOUND);
    // Declared before the key, so the key is closed before the mutex is released.
    const WritersLock lock;
    if (lock.failure() != ERROR_SUCCESS) return Refuse(path, lock.failure());
    OpenedKey key;
    if (const LSTATUS status = key.Open(*subkey, true); status != ERROR_SUCCESS)
        return Refuse(path, status);
    const std::vector<NumberValue> values =
        change([&key](const std::string& name, NumberWidth width, uint64_t& value) {
            return SettingsCode(ReadNumber(key.get(), name, width, value));
        });
    // An empty list writes nothing and still succeeds, which lets a change decline after reading.
    // The first refusal ends the loop.
    for (const NumberValue& value : values)
        if (const LSTATUS status = WriteNumber(key.get(), value); status != ERROR_SUCCESS)
            return Refuse(path, status);
    return kSettingsOk;
}

}  // namespace orvanel
