#include "engine/buffers.h"

#include <new>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ASAN 1
#endif
#endif
#if defined(CORVANE_ASAN)
#include <sanitizer/asan_interface.h>
#define CORVANE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define CORVANE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define CORVANE_POISON(p, n) ((void)(p), (void)(n))
#define CORVANE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace corvane {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

#if !defined(_WIN32)
// Fresh zeroed pages of the system; null for a size of 0 or when there is no
// room for them.
void* MapZeroed(size_t bytes) {
    if (bytes == 0) return nullptr;
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapping == MAP_FAILED ? nullptr : mapping;
}
#endif

}  // namespace

TBufferBlock::TBufferBlock(size_t bytes) {
    if (bytes == 0) return;
#if defined(_WIN32)
    // Committed pages of the system arrive zeroed; large pages need a
    // privilege that the users' accounts do not have.
    mapping_ = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (mapping_ == nullptr) throw std::bad_alloc();
    mappingBytes_ = bytes;
    data_ = static_cast<uint8_t*>(mapping_);
#else
    // Whole huge pages, on a huge-page boundary: mapped with one huge page
    // of slack, which is given back at both ends once the start is placed, so
    // that the block keeps no more address space than its own pages (a 32-bit
    // process has little to spare). Where the slack does not fit, the block
    // goes without the alignment rather than fail.
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    if (rounded < bytes) throw std::bad_alloc();
    mapping_ = MapZeroed(rounded + kHugePage < rounded ? 0 : rounded + kHugePage);
    if (mapping_ != nullptr) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(mapping_);
        const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        if (aligned > start) munmap(mapping_, aligned - start);
        munmap(reinterpret_cast<void*>(aligned + rounded), start + kHugePage - aligned);
        mapping_ = reinterpret_cast<void*>(aligned);
        mappingBytes_ = rounded;
    } else {
        mapping_ = MapZeroed(bytes);
        if (mapping_ == nullptr) throw std::bad_alloc();
        mappingBytes_ = bytes;
    }
    data_ = static_cast<uint8_t*>(mapping_);
#if defined(MADV_HUGEPAGE)
    madvise(data_, mappingBytes_, MADV_HUGEPAGE);  // only advice: without it the block works the same
#endif
#endif
    bytes_ = bytes;
}

TBufferBlock::~TBufferBlock() { Free(); }

TBufferBlock::TBufferBlock(TBufferBlock&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappingBytes_(std::exchange(other.mappingBytes_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)) {}

TBufferBlock& TBufferBlock::operator=(TBufferBlock&& other) noexcept {
    if (this != &other) {
        Free();
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingBytes_ = std::exchange(other.mappingBytes_, 0);
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void TBufferBlock::Free() noexcept {
    if (mapping_ == nullptr) return;
    CORVANE_UNPOISON(data_, bytes_);
#if defined(_WIN32)
    VirtualFree(mapping_, 0, MEM_RELEASE);
#else
    munmap(mapping_, mappingBytes_);
#endif
    mapping_ = nullptr;
    data_ = nullptr;
    mappingBytes_ = bytes_ = 0;
}

void TBlockCarver::Guard(uint8_t* gap, size_t bytes) { CORVANE_POISON(gap, bytes); }

}  // namespace corvane
