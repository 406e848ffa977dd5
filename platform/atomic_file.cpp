#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/interrupts.h"

namespace corvane {

namespace {

// A temporary file is named after its target: "<target>.tmp-XXXXXX".
constexpr char kTempInfix[] = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;  // the XXXXXX that mkstemp fills

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

// ---- temporary files that a signal removes ----

// Gives a temporary file to the program's interrupt owner, which removes it
// when a signal ends the process; -1 when there is none (a module inside
// another program) or it holds no more.
int ArmPending(const std::string& path) {
    Interrupts* owner = Interrupts::Program();
    return owner != nullptr ? owner->Hold(path, Interrupts::Kind::File) : -1;
}

void DisarmPending(int slot) {
    if (Interrupts* owner = Interrupts::Program()) owner->Release(slot);
}

// ---- where and how to write ----

// The usual permission bits of a new file, subject to the umask.
unsigned NewFilePermissions() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The name that `path` finally stands for: symbolic links are followed one by
// one (a relative link read from the folder the link is in) up to the first
// name that is no link, existing or not.
std::string FinalTarget(std::string path) {
    std::vector<char> buffer(PATH_MAX);
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || size_t(n) >= buffer.size()) break;
        std::string link(buffer.data(), size_t(n));
        const size_t slash = path.rfind('/');
        if (link.front() != '/' && slash != std::string::npos) link = path.substr(0, slash + 1) + link;
        path = link;
    }
    return path;
}

// A stream connection to the socket at `path`; -1 with errno set on failure.
int ConnectSocket(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Open(const std::string& path, std::string& error) {
    Discard();
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            error = SystemError("cannot write", path);
            return false;
        }
        return OpenReplacement(path, NewFilePermissions(), error);
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot write '" + path + "': it is a folder";
        return false;
    }
    if (!S_ISREG(info.st_mode)) return OpenDirect(path, error);
    return OpenReplacement(path, info.st_mode & 0777, error);
}

bool AtomicFileWriter::OpenDirect(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO) fd = ConnectSocket(path);  // a socket cannot be opened, only connected to
    if (fd < 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
        error = SystemError("cannot write", path);
        if (fd >= 0) close(fd);
        return false;
    }
    target_ = path;
    return true;
}

bool AtomicFileWriter::OpenReplacement(const std::string& path, unsigned permissions, std::string& error) {
    target_ = FinalTarget(path);
    const std::string pattern = target_ + kTempInfix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd;
    {
        Interrupts::SignalsDeferred deferred;
        fd = mkstemp(name.data());
        if (fd >= 0) {
            temp_ = name.data();
            pendingSlot_ = ArmPending(temp_);
        }
    }
    if (fd < 0) {
        error = SystemError("cannot create a temporary file for", target_);
        return false;
    }
    flock(fd, LOCK_EX);  // while it is written: RemoveStaleTemporaryFiles leaves it alone
    fchmod(fd, permissions);  // mkstemp makes the file readable by the owner only
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        error = SystemError("cannot write", temp_);
        close(fd);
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
    const bool replacing = !temp_.empty();
    // Pipes, devices and sockets have nothing to sync.
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && (!replacing || fsync(fileno(stream_)) == 0);
    const int savedErrno = errno;
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    if (!ok) {
        errno = savedErrno != 0 ? savedErrno : errno;
        error = SystemError("cannot write", target_);
        Discard();
        return false;
    }
    if (!replacing) return true;
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = SystemError("cannot replace", target_);
        Discard();
        return false;
    }
    temp_.clear();
    DisarmPending(pendingSlot_);
    pendingSlot_ = -1;
    return true;
}

void AtomicFileWriter::Discard() {
    if (stream_ != nullptr) {
        __fpurge(stream_);  // what is still buffered is dropped, not written into a pipe that may be stalled
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        temp_.clear();
    }
    DisarmPending(pendingSlot_);
    pendingSlot_ = -1;
}

namespace {

bool IsTempName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTempSuffixLength || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// Removes the file at `path` when it is a regular file last changed over a
// minute ago that no writer holds; the lock is kept across the removal.
void RemoveIfStale(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_mtime < time(nullptr) - 60 &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
        unlink(path.c_str());
    }
    close(fd);
}

}  // namespace

void RemoveStaleTemporaryFiles(const std::string& path) {
    const std::string target = FinalTarget(path);
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + kTempInfix;
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) return;
    while (const dirent* entry = readdir(entries)) {
        if (IsTempName(entry->d_name, prefix)) RemoveIfStale((slash == std::string::npos ? "" : folder) + entry->d_name);
    }
    closedir(entries);
}

}  // namespace corvane
