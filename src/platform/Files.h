#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace orvanel::platform {

// The per-user configuration folder: $XDG_CONFIG_HOME, or ~/.config when it is unset; on
// Windows %APPDATA%. Paths are UTF-8 on every system; Windows takes / and \ alike.
std::string UserConfigDirectory();

// The path that the standard library's files take for a UTF-8 path.
std::filesystem::path PathOf(const std::string& utf8);

// The whole content of a regular file; nothing when it cannot be read (missing, a folder),
// with the system's reason when asked for.
std::optional<std::string> ReadWholeFile(const std::string& path, std::error_code& reason);
inline std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::error_code reason;
    return ReadWholeFile(path, reason);
}

// True when nothing is at the path, as opposed to something there that cannot be read.
bool IsMissing(const std::string& path);

// Replaces the file with the content at once for every reader: a temporary file beside it
// is written, flushed to disk and renamed over it, with the given mode. Creates the
// folder (mode 0700) when missing. False when any step failed, with the system's reason
// when asked for; the old file then stays. Windows has no modes: there the file takes the
// rights of its folder, which under %APPDATA% only its user has.
bool ReplaceFile(const std::string& path, const std::string& content, unsigned mode,
                 std::error_code& reason);
inline bool ReplaceFile(const std::string& path, const std::string& content, unsigned mode) {
    std::error_code reason;
    return ReplaceFile(path, content, mode, reason);
}

// True when this process may replace the file (or create it, when it does not exist yet);
// otherwise the reason is the system's for why not.
bool MayReplaceFile(const std::string& path, std::error_code& reason);

// An exclusive advisory lock on a file of its own (created with mode 0600), held while the
// object lives; other processes that take the same lock wait for it.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::intptr_t handle_;  // a descriptor on Linux, a HANDLE on Windows
};

}  // namespace orvanel::platform
