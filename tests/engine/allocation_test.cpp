// A frame allocates nothing: with every option on, ProcessFrame (and the
// SetVHS and SetDynamic calls a host makes before every frame) never reach
// the allocator once SetSize has run. The global allocation functions of this
// test program count their calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/denoise.h"
#include "tests/support/random_bytes.h"

namespace {

std::atomic<int64_t> gAllocations{0};

void* CountedAllocation(std::size_t size, std::size_t alignment = 0) {
    ++gAllocations;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
    } else {
        p = std::malloc(size);
    }
    return p;
}

void* CountedOrThrow(std::size_t size, std::size_t alignment = 0) {
    if (void* p = CountedAllocation(size, alignment)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return CountedOrThrow(size); }
void* operator new[](std::size_t size) { return CountedOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t a) { return CountedOrThrow(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return CountedOrThrow(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace corvane {
namespace {

TEST(FrameAllocation, ProcessFrameAllocatesNothingAfterSetSize) {
    struct Case {
        int32_t width, height, rowBytes;
    };
    for (const CpuFeatures& cpu : {CpuFeatures{false, false}, CpuFeatures{true, false}, CpuFeatures{true, true}}) {
        for (const Case& c : {Case{45, 31, 200}, Case{721, 479, 4 * 721}, Case{8, 8, 32}}) {
            SCOPED_TRACE(::testing::Message() << "mmx " << cpu.mmx << " sse " << cpu.sse << ", " << c.width << "x"
                                              << c.height);
            const std::vector<uint8_t> src = RandomBytes(size_t(c.rowBytes) * size_t(c.height), 5);
            std::vector<uint8_t> dst(src.size());
            TQvDeNoise engine(cpu);
            engine.LumaLevel = 20;
            engine.ChromaLevel = 48;
            engine.LumaSmooth = engine.ChromaSmooth = 10;
            engine.SharpFactor = 1.15f;
            for (bool& on : engine.LevelOn) on = true;
            engine.KeepAlpha = true;
            engine.SetSize(c.width, c.height, c.rowBytes);
            engine.SetVHS(true);
            engine.SetDynamic(true);
            ASSERT_TRUE(engine.IsSized());

            const int64_t before = gAllocations.load();
            for (int frame = 0; frame < 3; ++frame) {
                engine.SetVHS(true);
                engine.SetDynamic(true);
                engine.ProcessFrame(src.data(), dst.data(), frame == 1);
            }
            EXPECT_EQ(gAllocations.load() - before, 0);
        }
    }
}

// The counter works: a resize that must grow is seen.
TEST(FrameAllocation, TheCounterSeesAllocations) {
    const int64_t before = gAllocations.load();
    std::vector<int16_t> v;
    v.resize(1000);
    EXPECT_GT(gAllocations.load() - before, 0);
}

}  // namespace
}  // namespace corvane
