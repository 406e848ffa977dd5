// An exclusive lock that several processes take before they read, change and
// replace one file. The lock lives on a lock file beside the file (its name
// followed by ".lock"), which stays in place: the file itself is replaced by
// rename and so cannot carry a lock. Every program that changes the file
// takes the same lock; readers need none, since a replacement is atomic.
#pragma once

#include <string>

namespace corvane {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();  // releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits until the lock of `path` is this process's. False with `error`
    // set when the lock file cannot be made or locked (the folder must exist).
    bool Lock(const std::string& path, std::string& error);
    void Unlock();
    bool Held() const;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace corvane
