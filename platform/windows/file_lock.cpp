#include "platform/file_lock.h"

#include <windows.h>

namespace corvane {

namespace {

// Waits for the lock on `file`: tries for the first second, then tells
// `notice` and blocks.
bool WaitForLock(HANDLE file, const std::string& path, const LockWaitNotice& notice) {
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < 1000) {
        OVERLAPPED whole{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
            return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION) return false;
        Sleep(10);
    }
    if (notice) notice(LockWaitMessage(path));
    OVERLAPPED whole{};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

}  // namespace

std::string LockWaitMessage(const std::string& path) {
    return "waiting for another Corvane process to finish writing '" + path + "'";
}

FileLock::~FileLock() { Unlock(); }

bool FileLock::Lock(const std::string& path, std::string& error, const LockWaitNotice& notice) {
    Unlock();
    const std::string lockPath = path + ".lock";
    // A reparse point (a link) at the name is opened itself, never followed;
    // a read-only lock file is opened for reading, which locks all the same.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, flags, nullptr);
    const bool made = file != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileA(lockPath.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot lock '" + lockPath + "'";
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(file);
        error = "cannot lock '" + lockPath + "': it is not a regular file";
        return false;
    }
    if (!WaitForLock(file, path, notice)) {
        CloseHandle(file);
        error = "cannot lock '" + lockPath + "'";
        return false;
    }
    handle_ = file;
    lockPath_ = lockPath;
    made_ = made;
    return true;
}

// Windows keeps a lock file in place: a file removed while others hold it
// open lingers until they close it, so they could not tell it was removed.
void FileLock::Unlock(bool /*removeIfMade*/) {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));  // closing releases the lock
    handle_ = nullptr;
    made_ = false;
}

bool FileLock::Held() const { return handle_ != nullptr; }

}  // namespace corvane
