#include "apps/corvane/raw_frames.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace corvane::app {

namespace {

// Moves every byte the vectors describe through readv or writev, going on
// after short transfers and interrupted calls. Answers the bytes moved
// (fewer only at the end of the input) or -1 with errno set. The vectors are
// used up on the way.
int64_t MoveAll(int fd, std::vector<iovec>& vectors, bool write) {
    int64_t moved = 0;
    size_t next = 0;
    while (next < vectors.size()) {
        const int count = int(std::min<size_t>(vectors.size() - next, IOV_MAX));
        ssize_t n = write ? writev(fd, &vectors[next], count) : readv(fd, &vectors[next], count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;  // the end of the input (a write never answers 0 for a non-empty vector)
        moved += n;
        for (; next < vectors.size() && size_t(n) >= vectors[next].iov_len; ++next) n -= ssize_t(vectors[next].iov_len);
        if (n > 0) {
            vectors[next].iov_base = static_cast<uint8_t*>(vectors[next].iov_base) + n;
            vectors[next].iov_len -= size_t(n);
        }
    }
    return moved;
}

}  // namespace

OwnedDescriptor::~OwnedDescriptor() {
    if (fd >= 0) close(fd);
}

RawFrameStream::RawFrameStream(int fd, const FrameGeometry& geometry)
    : fd_(fd), geometry_(geometry), rows_(size_t(geometry.height)) {}

void RawFrameStream::PointAt(const uint8_t* frame) {
    const size_t rowBytes = size_t(geometry_.rowBytes), height = size_t(geometry_.height);
    for (size_t y = 0; y < height; ++y) {
        rows_[y].iov_base = const_cast<uint8_t*>(frame) + (height - 1 - y) * rowBytes;
        rows_[y].iov_len = rowBytes;
    }
}

int RawFrameStream::Read(uint8_t* frame, int64_t index, std::string& error) {
    PointAt(frame);
    const int64_t frameBytes = int64_t(geometry_.rowBytes) * geometry_.height;
    const int64_t got = MoveAll(fd_, rows_, false);
    if (got == frameBytes) return 1;
    if (got < 0) {
        error = "cannot read the input: " + std::string(std::strerror(errno));
        return -1;
    }
    if (got == 0) return 0;
    error = "the input ends inside frame " + std::to_string(index + 1) + " (" + std::to_string(got) + " of " +
            std::to_string(frameBytes) + " bytes)";
    return -1;
}

bool RawFrameStream::Write(const uint8_t* frame, std::string& error) {
    PointAt(frame);
    if (MoveAll(fd_, rows_, true) >= 0) return true;
    error = "cannot write the output: " + std::string(std::strerror(errno));
    return false;
}

}  // namespace corvane::app
