// The memory of the engine's buffers: per geometry one block, which SetSize
// cuts into the planes, masks, level images, contrast maps and strip tables.
//
// One block rather than a few dozen arrays, because what a new engine (and
// every change of frame size) costs is mostly the page faults of first
// touching its buffers: the block is aligned to 2 MiB and asks the system for
// huge pages, so a 1080p engine is backed by a few dozen large pages instead
// of some ten thousand small ones. Its memory arrives zeroed from the system,
// so nothing is written before the first frame writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>

namespace corvane {

class TBufferBlock {
public:
    TBufferBlock() = default;
    // A zeroed block of at least `bytes` bytes; std::bad_alloc when the
    // system has no memory for it.
    explicit TBufferBlock(size_t bytes);
    ~TBufferBlock();
    TBufferBlock(TBufferBlock&& other) noexcept;
    TBufferBlock& operator=(TBufferBlock&& other) noexcept;
    TBufferBlock(const TBufferBlock&) = delete;
    TBufferBlock& operator=(const TBufferBlock&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }

private:
    void Free() noexcept;

    void* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
};

// Cuts consecutive buffers from a block, each on a cache-line boundary and
// followed by at least a cache line that belongs to no buffer (which the
// address sanitizer watches). Without a block it only adds up the size that
// the same sequence of buffers needs; std::bad_alloc when that passes the
// address space.
class TBlockCarver {
public:
    explicit TBlockCarver(uint8_t* base) : base_(base) {}

    template <typename T>
    std::span<T> Take(size_t count) {
        const size_t offset = used_;
        if (count > (std::numeric_limits<size_t>::max() - offset - 2 * kLine) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = count * sizeof(T);
        used_ = (offset + bytes + 2 * kLine - 1) & ~(kLine - 1);
        if (base_ == nullptr) return {};
        Guard(base_ + offset + bytes, used_ - offset - bytes);
        return {reinterpret_cast<T*>(base_ + offset), count};
    }

    size_t Used() const { return used_; }

private:
    static constexpr size_t kLine = 64;
    static void Guard(uint8_t* gap, size_t bytes);

    uint8_t* base_;
    size_t used_ = 0;
};

}  // namespace corvane
