#include "apps/corvane/raw_frames.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace corvane::app {


OwnedDescriptor::~OwnedDescriptor() {
    if (fd >= 0) close(fd);
}

RawFrameStream::RawFrameStream(int fd, const FrameGeometry& geometry, const std::atomic<bool>* stop)
    : fd_(fd), geometry_(geometry), stop_(stop), rows_(size_t(geometry.height)) {}

// Moves every byte the row vectors describe through readv or writev, going
// on after short transfers and interrupted calls. Answers the bytes moved
// (fewer only at the end of the input) or -1 with errno set. The vectors are
// used up on the way.
int64_t RawFrameStream::MoveAll(bool write) {
    int64_t moved = 0;
    size_t next = 0;
    while (next < rows_.size()) {
        const int count = int(std::min<size_t>(rows_.size() - next, IOV_MAX));
        ssize_t n = write ? writev(fd_, &rows_[next], count) : readv(fd_, &rows_[next], count);
        if (n < 0 && errno == EINTR && (stop_ == nullptr || !*stop_)) continue;
        if (n < 0) return -1;
        if (n == 0) break;  // the end of the input (a write never answers 0 for a non-empty vector)
        moved += n;
        for (; next < rows_.size() && size_t(n) >= rows_[next].iov_len; ++next) n -= ssize_t(rows_[next].iov_len);
        if (n > 0) {
            rows_[next].iov_base = static_cast<uint8_t*>(rows_[next].iov_base) + n;
            rows_[next].iov_len -= size_t(n);
        }
    }
    return moved;
}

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
    const int64_t got = MoveAll(false);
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
    if (MoveAll(true) >= 0) return true;
    error = "cannot write the output: " + std::string(std::strerror(errno));
    return false;
}

void RawFrameSource::Run(FramePipeline& pipeline) {
    RawFrameStream input(fd_, geometry_, &pipeline.stopping());
    std::string error;
    for (int64_t frames = 0;; ++frames) {
        PipelineFrame* frame = pipeline.Take();
        if (frame == nullptr) return;
        const int r = input.Read(frame->source, frames, error);
        if (r < 0 && !pipeline.stopping()) pipeline.Fail(error);
        if (r <= 0) return;
        frame->number = frames + 1;
        if (!pipeline.Send(*frame)) return;
    }
}

}  // namespace corvane::app
