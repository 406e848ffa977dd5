// An exclusive lock that several processes take before they read, change and
// replace one file. The lock lives on a lock file beside the file (its name
// followed by ".lock"): the file itself is replaced by rename and so cannot
// carry a lock. Every program that changes the file takes the same lock;
// readers need none, since a replacement is atomic.
//
// The lock file is taken only as what it should be: a regular file at that
// very name. A symbolic link there is not followed (nothing is created where
// it points), and a pipe or a device is refused rather than "locked". A lock
// file that its holder removes (see Unlock) is noticed by those waiting on it,
// who then lock the new one, so a removal never lets two holders in at once.
#pragma once

#include <functional>
#include <string>

namespace corvane {

// Told once what a lock has been waited for, after a second of waiting:
// "waiting for another Corvane process to finish writing 'PATH'".
using LockWaitNotice = std::function<void(const std::string& message)>;

class FileLock {
public:
    FileLock() = default;
    ~FileLock();  // releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits until the lock of `path` is this process's; after a second of
    // waiting, `notice` (when set) hears what for. False with `error` set when
    // the lock file cannot be made or locked (the folder must exist) or is no
    // regular file. A read-only lock file is locked all the same.
    bool Lock(const std::string& path, std::string& error, const LockWaitNotice& notice = {});
    // Releases the lock. With `removeIfMade`, a lock file that this Lock made
    // is removed first: for a change that wrote nothing, which then leaves
    // nothing behind.
    void Unlock(bool removeIfMade = false);
    bool Held() const;

private:
    std::string lockPath_;
    bool made_ = false;  // this Lock created the lock file
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// The notice's text for the file `path`.
std::string LockWaitMessage(const std::string& path);

}  // namespace corvane
