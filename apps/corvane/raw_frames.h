// Raw BGRA frames in files and pipes (top line first, frames back to back),
// read into and written from frames stored bottom-up, the plug-in
// interface's order: the system calls place the rows, so no frame is turned
// over by a copy of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/uio.h>

#include <atomic>

#include "apps/corvane/frame_filter.h"
#include "apps/corvane/frame_pipeline.h"

namespace corvane::app {

// A descriptor closed with its owner (-1: none).
struct OwnedDescriptor {
    int fd = -1;
    OwnedDescriptor() = default;
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor();
};

class RawFrameStream {
public:
    // Frames of `geometry` (its rows rowBytes apart, top line first in the
    // file) on the open descriptor `fd`, which stays the caller's. A call
    // interrupted by a signal gives up once `stop` is set, else goes on.
    RawFrameStream(int fd, const FrameGeometry& geometry, const std::atomic<bool>* stop = nullptr);

    // Reads the next frame into `frame`, bottom line first. 1 for a frame, 0
    // at a clean end of input, -1 on a short or unreadable input (with
    // `error` set); `index` counts the frames read before.
    int Read(uint8_t* frame, int64_t index, std::string& error);
    // Writes `frame`, stored bottom line first, top line first. False with
    // `error` set when the output takes it not.
    bool Write(const uint8_t* frame, std::string& error);

private:
    // The rows of `frame` in the file's order.
    void PointAt(const uint8_t* frame);
    int64_t MoveAll(bool write);

    int fd_;
    FrameGeometry geometry_;
    const std::atomic<bool>* stop_;
    std::vector<iovec> rows_;
};

// Raw frames as a pipeline's source: frames until the input ends.
class RawFrameSource final : public FrameSource {
public:
    RawFrameSource(int fd, const FrameGeometry& geometry) : fd_(fd), geometry_(geometry) {}
    void Run(FramePipeline& pipeline) override;

private:
    int fd_;
    FrameGeometry geometry_;
};

// Raw frames as a pipeline's sink: each filtered frame written as it comes.
class RawFrameSink final : public FrameSink {
public:
    RawFrameSink(int fd, const FrameGeometry& geometry, const std::atomic<bool>& stop) : stream_(fd, geometry, &stop) {}
    bool Write(const PipelineFrame& frame, std::string& error) override { return stream_.Write(frame.result, error); }
    bool WritePassed(PassedItem&, std::string&) override { return true; }
    bool Finish(std::string&) override { return true; }

private:
    RawFrameStream stream_;
};

}  // namespace corvane::app
