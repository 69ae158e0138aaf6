/*
 * Reads, replaces and locks files through the wide Windows calls, converting UTF-8 paths on the
 * way. A replacement goes to a temporary file beside the target, is flushed, and is then renamed
 * over it, so the target is never seen half written. Errors come from GetLastError, so each is
 * fetched before a cleanup call can change it.
 */
#include "platform/Files.h"

#include "platform/windows/Winsock.h"

// windows.h names a call of its own ReplaceFile, as a macro over ReplaceFileW.
#undef ReplaceFile

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvanel::platform {

namespace {

// Sets the reason to the system's last error, unless given; false, to be returned at once.
bool Failed(std::error_code& reason, DWORD error = GetLastError()) {
    reason.assign(static_cast<int>(error), std::system_category());
    return false;
}

// "C:\a\b.txt" gives "C:\a", "b.txt" gives "." and "/b" gives "/". Both "." and "/" give
// themselves, which is what ends the climbs through parent folders.
std::string FolderOf(const std::string& path) {
    const auto separator = path.find_last_of("/\\");
    if (separator == std::string::npos) return ".";
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Utf16(path).c_str()); }

bool IsFolder(DWORD attributes) {
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates the folder and its missing parents; a drive ("C:") counts as there.
bool MakeFolders(const std::string& folder) {
    if (IsFolder(AttributesOf(folder))) return true;
    const std::string parent = FolderOf(folder);
    // Parents are made first, since CreateDirectoryW makes only the last folder of a path. A path
    // that is its own parent ends the recursion.
    if (parent != folder && !MakeFolders(parent)) return false;
    // Another process may create the folder after the check above, so finding it there counts as
    // success.
    return CreateDirectoryW(Utf16(folder).c_str(), nullptr) ||
           GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteAll(HANDLE file, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so each call is offered at most 1 MiB: 2.5 MiB goes as
        // 1, 1 and 0.5 if each write is complete. Empty content needs no call and succeeds.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 20));
        if (!WriteFile(file, content.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

std::string UserConfigDirectory() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    // An empty string tells the caller that APPDATA is not set.
    return appData != nullptr ? Utf8(appData) : std::string();
}

std::filesystem::path PathOf(const std::string& utf8) { return Utf16(utf8); }

std::optional<std::string> ReadWholeFile(const std::string& path, std::error_code& reason) {
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: it reads as nothing.
    const HANDLE file = CreateFileW(Utf16(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Failed(reason);
        return std::nullopt;
    }
    std::optional<std::string> content;
    // Only disk files are read; a device or a pipe could block or never end.
    if (GetFileType(file) == FILE_TYPE_DISK) {
        content.emplace();
        char buffer[65536];
        DWORD read = 0;
        bool succeeded;
        // A successful read of 0 bytes is the end of the file, while a failed one is an error.
        while ((succeeded = ReadFile(file, buffer, sizeof buffer, &read, nullptr)) && read > 0)
            content->append(buffer, read);
        if (!succeeded) {
            Failed(reason);
            // What was read before the error is dropped, so a caller never takes a part for the
            // whole.
            content.reset();
        }
    } else {
        Failed(reason, ERROR_INVALID_FUNCTION);
    }
    CloseHandle(file);
    return content;
}

bool IsMissing(const std::string& path) {
    // Other failures, such as denied access, do not count as missing, because the file may well be
    // there.
    if (AttributesOf(path) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool ReplaceFile(const std::string& path, const std::string& content, unsigned,
                 std::error_code& reason) {
    if (!MakeFolders(FolderOf(path))) return Failed(reason);
    // The process id keeps two processes from writing the same temporary file. Staying in the
    // target's folder keeps the rename on one volume, which MoveFileExW needs without its copy
    // flag.
    const std::wstring temporary =
        Utf16(path + ".tmp." + std::to_string(GetCurrentProcessId()));
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed(reason);
    const bool written = WriteAll(file, content) && FlushFileBuffers(file);
    // Saved now because CloseHandle may change the last error. The file must be closed before the
    // rename, as it was opened without sharing.
    const DWORD writeError = written ? ERROR_SUCCESS : GetLastError();
    const bool closed = CloseHandle(file);
    // The write-through flag returns only once the rename is on disk.
    if (!written || !closed ||
        !MoveFileExW(temporary.c_str(), Utf16(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // If the writing went well, the close or the rename failed last. Its error is fetched
        // before DeleteFileW can replace it.
        const DWORD error = written ? GetLastError() : writeError;
        DeleteFileW(temporary.c_str());
        return Failed(reason, error);
    }
    return true;
}

// Windows' access lists are not read here: a file that is there must be a writable file,
// and one yet to be made needs its nearest existing folder.
bool MayReplaceFile(const std::string& path, std::error_code& reason) {
    const DWORD attributes = AttributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0 ||
               Failed(reason, ERROR_ACCESS_DENIED);
    // Climbs to the nearest path that exists: for "C:\a\b\c.txt" with only "C:\a" there, it tries
    // "C:\a\b" and stops at "C:\a".
    std::string folder = FolderOf(path);
    while (AttributesOf(folder) == INVALID_FILE_ATTRIBUTES && folder != FolderOf(folder))
        folder = FolderOf(folder);
    return IsFolder(AttributesOf(folder)) || Failed(reason, ERROR_PATH_NOT_FOUND);
}

FileLock::FileLock(const std::string& path) {
    MakeFolders(FolderOf(path));
    // All sharing is allowed so that other holders can open the file too; the lock, not the
    // opening, keeps them apart.
    const HANDLE file =
        CreateFileW(Utf16(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // Stored even when the opening failed, so that the destructor can tell there is nothing to
    // close.
    handle_ = reinterpret_cast<std::intptr_t>(file);
    if (file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED whole{};
    // Without LOCKFILE_FAIL_IMMEDIATELY this waits until the present holder lets go. The range
    // starts at offset 0 and is as long as can be asked, so it covers an empty file too.
    LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
}

// Closing the file gives up its lock.
FileLock::~FileLock() {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace orvanel::platform
