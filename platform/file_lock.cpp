#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace corvane {

namespace {

// Never through a link, and never waiting in open: a pipe at the name must
// not stall us before we see what it is.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::string LockError(const std::string& lockPath, const char* reason) {
    return "cannot lock '" + lockPath + "': " + reason;
}

// Opens the lock file, making it when missing (`made` then true). -1 with
// errno set on failure; ELOOP means a symbolic link stands at the name.
int OpenLockFile(const std::string& lockPath, bool& made) {
    made = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
        if (fd >= 0) {
            made = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
        fd = open(lockPath.c_str(), O_RDWR | kOpenFlags);
        // flock works on a descriptor opened for reading only.
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) fd = open(lockPath.c_str(), O_RDONLY | kOpenFlags);
        if (fd >= 0 || errno != ENOENT) return fd;
        // Removed between the two opens by its holder: make it again.
    }
    errno = EAGAIN;
    return -1;
}

// True when `fd` is still the file at `lockPath`: its holder may have removed
// it (and another process made a new one) while we waited.
bool StillThere(int fd, const std::string& lockPath) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Waits for the lock on `fd`: polls for the first second, then tells
// `notice` (once per Lock, `told`) and blocks.
bool WaitForLock(int fd, const std::string& path, const LockWaitNotice& notice, bool& told) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    useconds_t pause = 1000;
    while (Clock::now() - start < std::chrono::seconds(1)) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        usleep(pause);
        pause = pause < 32000 ? pause * 2 : pause;
    }
    if (!told && notice) notice(LockWaitMessage(path));
    told = true;
    int result;
    do {
        result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

std::string LockWaitMessage(const std::string& path) {
    return "waiting for another Corvane process to finish writing '" + path + "'";
}

FileLock::~FileLock() { Unlock(); }

bool FileLock::Lock(const std::string& path, std::string& error, const LockWaitNotice& notice) {
    Unlock();
    const std::string lockPath = path + ".lock";
    bool told = false;
    for (;;) {
        bool made = false;
        const int fd = OpenLockFile(lockPath, made);
        if (fd < 0) {
            error = LockError(lockPath, errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
            return false;
        }
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            error = LockError(lockPath, "it is not a regular file");
            return false;
        }
        if (!WaitForLock(fd, path, notice, told)) {
            error = LockError(lockPath, std::strerror(errno));
            close(fd);
            return false;
        }
        if (StillThere(fd, lockPath)) {
            fd_ = fd;
            lockPath_ = lockPath;
            made_ = made;
            return true;
        }
        close(fd);  // its holder removed it; lock the one there now
    }
}

void FileLock::Unlock(bool removeIfMade) {
    if (fd_ < 0) return;
    // Removed while still held: a waiter then finds it gone and starts over.
    if (removeIfMade && made_) unlink(lockPath_.c_str());
    close(fd_);  // closing releases the lock
    fd_ = -1;
    made_ = false;
}

bool FileLock::Held() const { return fd_ >= 0; }

}  // namespace corvane
