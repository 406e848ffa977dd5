#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

FileLock::~FileLock() { Unlock(); }

bool FileLock::Lock(const std::string& path, std::string& error) {
    Unlock();
    const std::string lockPath = path + ".lock";
    // Non-blocking open: whatever stands at that name must not stall us.
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    int result = fd_ < 0 ? -1 : 0;
    if (result == 0) {
        do {
            result = flock(fd_, LOCK_EX);
        } while (result != 0 && errno == EINTR);
    }
    if (result != 0) {
        error = "cannot lock '" + lockPath + "': " + std::strerror(errno);
        Unlock();
        return false;
    }
    return true;
}

void FileLock::Unlock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
    fd_ = -1;
}

bool FileLock::Held() const { return fd_ >= 0; }

}  // namespace corvane
