#include "platform/file_lock.h"

#include <windows.h>

namespace corvane {

FileLock::~FileLock() { Unlock(); }

bool FileLock::Lock(const std::string& path, std::string& error) {
    Unlock();
    const std::string lockPath = path + ".lock";
    HANDLE file = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot lock '" + lockPath + "'";
        return false;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(file);
        error = "cannot lock '" + lockPath + "'";
        return false;
    }
    handle_ = file;
    return true;
}

void FileLock::Unlock() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));  // closing releases the lock
    handle_ = nullptr;
}

bool FileLock::Held() const { return handle_ != nullptr; }

}  // namespace corvane
