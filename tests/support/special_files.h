// Pipes, devices and sockets as the targets of a write, for tests that check
// that a write leaves them what they are and no temporary file behind.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// What arrives on a descriptor until the writer closes it, waiting at most a
// few seconds for each piece (so a writer that never comes fails the test
// rather than hanging it).
inline std::string Drain(int fd) {
    std::string got;
    char buffer[4096];
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 5000) > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

// A null device to write to: a node of our own in `folder` where the system
// lets us make one, else the system's /dev/null when we may write it, else
// empty. Our own node keeps a faulty writer from replacing the system's.
inline std::string NullDevice(const std::string& folder) {
    const std::string own = folder + "/null";
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const int fd = open(own.c_str(), O_WRONLY);  // a folder mounted nodev refuses it
        if (fd >= 0) {
            close(fd);
            return own;
        }
        unlink(own.c_str());
    }
    return access("/dev/null", W_OK) == 0 ? "/dev/null" : "";
}

// A stream socket listening at `path`; -1 when it cannot be made.
inline int ListeningSocket(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Names of the temporary files of replacements (NAME.tmp-XXXXXX) left in a
// folder.
inline std::vector<std::string> TemporaryFiles(const std::string& folder) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) left.push_back(name);
    }
    return left;
}

// True when `path` is the null device (character device 1, 3).
inline bool IsNullDevice(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3);
}

}  // namespace corvane
