/*
 * Reads, replaces and locks files with POSIX calls, reporting failures as errno values through
 * Failed(). ReplaceFile() makes the folder, fills a temporary file and renames it into place,
 * while MayReplaceFile() checks the permissions those steps need without writing anything.
 * FolderOf() gives both of them, and FileLock, the folder to work in.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace orvanel::platform {

namespace {

// Sets the reason to the error number, errno unless given; false, to be returned at once.
bool Failed(std::error_code& reason, int error = errno) {
    // The default argument reads errno at the call, so no other system call may come between the
    // failing one and this.
    reason.assign(error, std::system_category());
    return false;
}

// The reason why something that is not a regular file is neither read nor replaced.
int NotARegularFile(mode_t mode) {
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// "a" gives ".", "/a" gives "/" and "/a/b" gives "/a". "/" and "." give themselves, which is where
// climbing towards the root ends.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the folder and its missing parents; false with errno set when it cannot.
bool MakeFolders(const std::string& folder) {
    struct stat info{};
    if (stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    const std::string parent = FolderOf(folder);
    if (parent != folder && !MakeFolders(parent)) return false;
    // Another process may have made the folder since the stat() above, so EEXIST is a success.
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        // write() may take only part of the content, so each round goes on from what is done.
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string UserConfigDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is passed over in favour of ~/.config.
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config";
}

std::filesystem::path PathOf(const std::string& utf8) { return utf8; }

std::optional<std::string> ReadWholeFile(const std::string& path, std::error_code& reason) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Failed(reason);
        return std::nullopt;
    }
    struct stat info{};
    std::optional<std::string> content;
    // A folder can be opened for reading, so the type is checked here, on the open descriptor.
    if (fstat(fd, &info) != 0) {
        Failed(reason);
    } else if (!S_ISREG(info.st_mode)) {
        Failed(reason, NotARegularFile(info.st_mode));
    } else {
        content.emplace();
        char buffer[65536];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) content->append(buffer, static_cast<size_t>(n));
        if (n < 0) {
            Failed(reason);
            // Content read before a failure is dropped, so callers never get half a file.
            content.reset();
        }
    }
    close(fd);
    return content;
}

bool IsMissing(const std::string& path) {
    struct stat info{};
    // lstat() does not follow links, so a link whose target is gone still counts as present.
    return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool ReplaceFile(const std::string& path, const std::string& content, unsigned mode,
                 std::error_code& reason) {
    const std::string folder = FolderOf(path);
    if (!MakeFolders(folder)) return Failed(reason);
    // In the same folder the rename stays within one file system; the process number keeps two
    // processes from sharing a temporary file.
    const std::string temporary = path + ".tmp." + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return Failed(reason);
    // The umask may narrow the mode given to open(), and a leftover file keeps its old one, hence
    // fchmod(). The content must reach the disk before the rename makes it visible.
    const bool written = fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
    // Saved because close() may change errno.
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        Failed(reason, written ? errno : writeError);
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself lasts only once the folder is on disk too.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

bool MayReplaceFile(const std::string& path, std::error_code& reason) {
    struct stat info{};
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return Failed(reason, NotARegularFile(info.st_mode));
        if (access(path.c_str(), W_OK) != 0) return Failed(reason);
        // Replacing makes and renames a file in the folder, so write access to the file alone is
        // not enough.
        return access(FolderOf(path).c_str(), W_OK | X_OK) == 0 || Failed(reason);
    }
    // A file yet to be made needs its nearest existing folder to be writable.
    std::string folder = FolderOf(path);
    while (stat(folder.c_str(), &info) != 0 && folder != FolderOf(folder)) folder = FolderOf(folder);
    // With a file at /a/b, the path /a/b/c stops at /a/b and fails here.
    if (!S_ISDIR(info.st_mode)) return Failed(reason, ENOTDIR);
    return access(folder.c_str(), W_OK | X_OK) == 0 || Failed(reason);
}

FileLock::FileLock(const std::string& path) {
    MakeFolders(FolderOf(path));
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    handle_ = fd;
    if (fd >= 0)
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
}

FileLock::~FileLock() {
    // Closing the descriptor releases the lock; the lock file stays.
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

}  // namespace orvanel::platform
