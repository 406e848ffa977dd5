/*
 * Writes a file on Windows by replacing it whole. Open creates a temporary file beside the target
 * and wraps it in a stdio stream. Commit flushes that stream to disk, closes it, and moves the
 * temporary over the target. Any failure, and the destructor, goes through Discard, which closes
 * the stream and deletes the temporary. RemoveStaleTemporaryFiles deletes leftover temporaries of
 * the target that were last written more than a minute ago.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

namespace corvane {

namespace {

// Callers call this straight after the failing call, because GetLastError is read first, before
// anything else can change it.
std::string SystemError(const std::string& what, const std::string& path) {
    const DWORD code = GetLastError();
    char message[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        message, sizeof(message), nullptr);
    // Trailing CR, LF and periods of the system text are trimmed; when FormatMessageA fails
    // (length 0) the reason becomes "error N".
    std::string reason(message, length);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == '.')) reason.pop_back();
    if (reason.empty()) reason = "error " + std::to_string(code);
    return what + " '" + path + "': " + reason;
}

// A name beside the target that no other writer uses: the process id and a
// counter, with a few tries in case an old file of that name was left over.
HANDLE CreateTemporaryBeside(const std::string& target, std::string& temp) {
    // Shared by all writers of the process and atomic, so concurrent threads get distinct names.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = target + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        // CREATE_NEW fails if the name exists, and a share mode of 0 keeps other opens out while
        // writing.
        const HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name clash retries; any other error returns INVALID_HANDLE_VALUE at once, and 16
        // clashes give up.
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Open(const std::string& path, std::string& error) {
    // Reopening first drops any unfinished temporary of an earlier Open.
    Discard();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A missing target passes this check and is created by Commit.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "cannot write '" + path + "': it is a folder";
        return false;
    }
    return OpenReplacement(path, 0, error);
}

// Devices are not written through this class on Windows; every target is
// replaced.
bool AtomicFileWriter::OpenDirect(const std::string& path, std::string& error) {
    return OpenReplacement(path, 0, error);
}

bool AtomicFileWriter::OpenReplacement(const std::string& path, unsigned /*permissions*/, std::string& error) {
    target_ = path;
    const HANDLE file = CreateTemporaryBeside(target_, temp_);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemError("cannot create a temporary file for", target_);
        temp_.clear();
        return false;
    }
    // On success the descriptor owns the handle; on failure the handle must still be closed here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(file);
    stream_ = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (stream_ == nullptr) {
        if (fd >= 0) _close(fd);
        error = "cannot write '" + temp_ + "'";
        // With stream_ null, Discard only deletes the temporary file.
        Discard();
        return false;
    }
    return true;
}

bool AtomicFileWriter::Commit(std::string& error) {
    if (stream_ == nullptr) {
        error = "no file is open for writing";
        return false;
    }
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)));
    // fflush empties the stdio buffer and FlushFileBuffers pushes the data to disk before the
    // rename, so the target never shows the new name with partial content.
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && FlushFileBuffers(file);
    // fclose runs even when flushing failed, so the file is always closed before any deletion.
    ok = (std::fclose(stream_) == 0) && ok;
    // Cleared whatever fclose returned, so Discard never closes the stream twice.
    stream_ = nullptr;
    if (!ok) {
        error = SystemError("cannot write", target_);
        Discard();
        return false;
    }
    // MOVEFILE_REPLACE_EXISTING overwrites the old target; MOVEFILE_WRITE_THROUGH returns only
    // once the move is flushed.
    if (!MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = SystemError("cannot replace", target_);
        Discard();
        return false;
    }
    // The temporary name is gone after the move, so a later Discard must not delete it.
    temp_.clear();
    return true;
}

void AtomicFileWriter::Discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temp_.empty()) {
        DeleteFileA(temp_.c_str());
        temp_.clear();
    }
}

// A temporary file still open by its writer cannot be deleted (it is opened
// without sharing), so only those of ended writers go.
void RemoveStaleTemporaryFiles(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    // cFileName is a bare name, so the folder keeps its separator: "C:\d\f.ini" gives "C:\d\".
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + ".tmp-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // FILETIME counts 100-nanosecond ticks: 60 × 10,000,000 is one minute.
    const ULONGLONG minute = 60ULL * 10000000ULL;  // in 100-nanosecond ticks
    do {
        // Folders and reparse points matching the pattern are left alone.
        const bool plainFile = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (plainFile && ticks(found.ftLastWriteTime) + minute < ticks(now)) DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace corvane
