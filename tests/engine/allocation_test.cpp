// A frame allocates nothing: with every option on, ProcessFrame (and the
// SetVHS and SetDynamic calls a host makes before every frame) never reach
// the allocator once SetSize has run. The global allocation functions of this
// test program count their calls, and can be made to refuse large blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/denoise.h"
#include "engine/denoiser.h"
#include "tests/engine/engine_probe.h"
#include "tests/support/pictures.h"
#include "tests/support/random_bytes.h"

namespace {

std::atomic<int64_t> gAllocations{0};
// Blocks larger than this are refused, as when memory runs out.
std::atomic<std::size_t> gLargestBlock{SIZE_MAX};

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

// Out of line: GCC would otherwise see free() meet a pointer from operator
// new where a replaced delete is inlined, and warn of a mismatch.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

void* CountedOrThrow(std::size_t size, std::size_t alignment = 0) {
    if (size > gLargestBlock.load()) throw std::bad_alloc();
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
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace corvane {
namespace {

TEST(FrameAllocation, ProcessFrameAllocatesNothingAfterSetSize) {
    struct Case {
        int32_t width, height, rowBytes;
    };
    for (const CpuFeatures& cpu : {CpuFeatures{KernelFamily::Exact}, CpuFeatures{KernelFamily::Lane16Mixed},
                                   CpuFeatures{KernelFamily::Lane16}}) {
        for (const Case& c : {Case{45, 31, 200}, Case{721, 479, 4 * 721}, Case{8, 8, 32}}) {
            SCOPED_TRACE(::testing::Message()
                         << "family " << KernelFamilyName(cpu.family) << ", " << c.width << "x" << c.height);
            const std::vector<uint8_t> src = RandomBytes(size_t(c.rowBytes) * size_t(c.height), 5);
            std::vector<uint8_t> dst(src.size());
            TQvDeNoise engine(cpu);
            EngineProbe::State(engine).LumaLevel = 20;
            EngineProbe::State(engine).ChromaLevel = 48;
            EngineProbe::State(engine).LumaSmooth = EngineProbe::State(engine).ChromaSmooth = 10;
            EngineProbe::State(engine).SharpFactor = 1.15f;
            for (bool& on : EngineProbe::State(engine).LevelOn) on = true;
            EngineProbe::State(engine).KeepAlpha = true;
            engine.SetSize(c.width, c.height, c.rowBytes);
            engine.SetVHS(true);
            engine.SetDynamic(true);
            ASSERT_TRUE(engine.IsSized());

            const int64_t before = gAllocations.load();
            for (int frame = 0; frame < 3; ++frame) {
                engine.SetVHS(true);
                engine.SetDynamic(true);
                if (frame == 1) {
                    StageByStageFrame(engine, FrameIn(engine, src), FrameOut(engine, dst), false);
                } else {
                    engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
                }
            }
            EXPECT_EQ(gAllocations.load() - before, 0);
        }
    }
}

// The Denoiser as a front end drives it: configured before every frame, in
// either row order, in one pass or several on worker threads, it allocates
// nothing once its buffers are made.
TEST(FrameAllocation, DenoiserFramesAllocateNothingAfterTheFirstConfigure) {
    TFilterSettings settings = BuiltInSettings();
    settings.VHSDeNoise = settings.DynamicDeNoise = 1;
    const FrameGeometry g{721, 479, 4 * 721};
    const std::vector<uint8_t> src = RandomBytes(size_t(g.rowBytes) * size_t(g.height), 6);
    std::vector<uint8_t> dst(src.size());
    const DenoiserOptions runs[] = {{.passes = 1}, {.passes = 4, .threads = 1}, {.passes = 4, .threads = 2}};
    for (const DenoiserOptions& options : runs) {
        Denoiser denoiser(CpuFeatures{KernelFamily::Lane16}, options);
        ASSERT_EQ(denoiser.Configure(g, settings), DenoiserStatus::Ok);
        const int64_t before = gAllocations.load();
        for (const RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown, RowOrder::BottomUp}) {
            ASSERT_EQ(denoiser.Configure(g, settings), DenoiserStatus::Ok);
            ASSERT_TRUE(denoiser.Process(PictureOver(src.data(), denoiser.Geometry(), order),
                                         PictureOver(dst.data(), denoiser.Geometry(), order)));
        }
        EXPECT_EQ(gAllocations.load() - before, 0) << options.passes << " passes";
    }
}

// With a temporal radius, frames through Submit and Receive (the window
// filling, a full window, the flush at the end, a restart) allocate nothing
// once Configure has sized the window.
TEST(FrameAllocation, TemporalFramesAllocateNothingAfterConfigure) {
    const TFilterSettings settings = BuiltInSettings();
    const FrameGeometry g{161, 97, 4 * 161};
    std::vector<std::vector<uint8_t>> clip;
    for (uint32_t f = 0; f < 5; ++f) clip.push_back(RandomBytes(size_t(g.rowBytes) * size_t(g.height), 20 + f));
    std::vector<uint8_t> dst(clip[0].size());
    const Picture out{g.width, g.height, g.rowBytes, RowOrder::TopDown, dst.data()};
    for (const DenoiserOptions& options : {DenoiserOptions{.temporalRadius = 2},
                                           DenoiserOptions{.passes = 4, .threads = 2, .temporalRadius = 1}}) {
        Denoiser denoiser(CpuFeatures{KernelFamily::Lane16}, options);
        ASSERT_EQ(denoiser.Configure(g, settings), DenoiserStatus::Ok);
        const int64_t before = gAllocations.load();
        int32_t received = 0;
        for (int round = 0; round < 2; ++round) {
            for (const auto& frame : clip) {
                ASSERT_EQ(denoiser.Configure(g, settings), DenoiserStatus::Ok);
                ASSERT_TRUE(denoiser.Submit({g.width, g.height, g.rowBytes, RowOrder::TopDown, frame.data()}));
                while (denoiser.Receive(out)) ++received;
            }
            denoiser.Flush();
            while (denoiser.Receive(out)) ++received;
            denoiser.Restart();
        }
        EXPECT_EQ(received, 10);
        EXPECT_EQ(gAllocations.load() - before, 0) << options.temporalRadius;
    }
}

// Out of memory while sizing is a status; the denoiser then processes
// nothing and recovers once memory is had.
TEST(FrameAllocation, OutOfMemoryIsAStatusAndPasses) {
    const FrameGeometry g{640, 480, 2560};
    TFilterSettings settings = BuiltInSettings();
    settings.VHSDeNoise = settings.DynamicDeNoise = 1;
    Denoiser denoiser(CpuFeatures{KernelFamily::Lane16});
    gLargestBlock = 0;
    const DenoiserStatus status = denoiser.Configure(g, settings);
    gLargestBlock = SIZE_MAX;
    EXPECT_EQ(status, DenoiserStatus::OutOfMemory);
    EXPECT_FALSE(denoiser.Ready());
    std::vector<uint8_t> src(size_t(g.rowBytes) * size_t(g.height), 0x40), dst(src.size(), 0x11);
    EXPECT_FALSE(denoiser.Process(PictureOver(src.data(), denoiser.Geometry(), RowOrder::BottomUp),
                                  PictureOver(dst.data(), denoiser.Geometry(), RowOrder::BottomUp)));
    EXPECT_EQ(dst[0], 0x11);
    EXPECT_EQ(denoiser.Configure(g, settings), DenoiserStatus::Ok);
    EXPECT_TRUE(denoiser.Process(PictureOver(src.data(), denoiser.Geometry(), RowOrder::BottomUp),
                                 PictureOver(dst.data(), denoiser.Geometry(), RowOrder::BottomUp)));
}

// The option buffers have their place in the geometry's block, so switching
// tape and dynamic reduction on after sizing needs no memory at all.
TEST(FrameAllocation, SwitchingOptionsOnNeedsNoMemory) {
    const FrameGeometry g{640, 480, 2560};
    TFilterSettings settings = BuiltInSettings();
    Denoiser denoiser(CpuFeatures{KernelFamily::Lane16});
    ASSERT_EQ(denoiser.Configure(g, settings), DenoiserStatus::Ok);
    settings.VHSDeNoise = settings.DynamicDeNoise = 1;
    gLargestBlock = 0;
    const DenoiserStatus status = denoiser.Configure(g, settings);
    gLargestBlock = SIZE_MAX;
    EXPECT_EQ(status, DenoiserStatus::Ok);
    std::vector<uint8_t> src(size_t(g.rowBytes) * size_t(g.height), 0x40), dst(src.size(), 0x11);
    EXPECT_TRUE(denoiser.Process(PictureOver(src.data(), denoiser.Geometry(), RowOrder::BottomUp),
                                 PictureOver(dst.data(), denoiser.Geometry(), RowOrder::BottomUp)));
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
