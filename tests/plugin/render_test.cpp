// What a render writes into the host's destination frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <vector>

#include "abi/host_record.h"
#include "engine/denoiser.h"
#include "plugin_host.h"
#include "tests/support/pictures.h"

namespace corvane::testing {
namespace {

class Render : public PluginTest {};

// A denoiser driven directly, as the render call is described to drive it.
void RenderDirectly(Denoiser& denoiser, const TFilterSettings& settings, Frame& source, Frame& destination) {
    ASSERT_EQ(denoiser.Configure({source.width, source.height, source.rowBytes}, settings), DenoiserStatus::Ok);
    ASSERT_TRUE(denoiser.Process(PictureOver(source.data(), denoiser.Geometry(), RowOrder::BottomUp),
                                 PictureOver(destination.data(), denoiser.Geometry(), RowOrder::BottomUp)));
}

TEST_F(Render, MatchesTheEngineFrameByFrame) {
    // Dynamic reduction carries state from frame to frame, so a plug-in that
    // re-made or re-sized its engine between frames would drift.
    for (const bool tape : {false, true}) {
        SCOPED_TRACE(tape ? "tape on" : "tape off");
        auto instance = NewInstance();
        TFilterSettings settings = BuiltInSettings();
        settings.VHSDeNoise = tape;
        settings.DynamicDeNoise = 1;
        settings.SpotSize = 4;
        std::memcpy(instance->settings(), &settings, sizeof(settings));
        Denoiser engine(CpuFeaturesFromEnvironment());
        for (uint32_t frame = 0; frame < 3; ++frame) {
            Frame source(37, 29, 160, 100 + frame);
            Frame viaPlugin(37, 29, 160, 200), direct(37, 29, 160, 200);
            Attach(*instance, source, viaPlugin);
            ASSERT_EQ(instance->Call(host::kSelectorRender), 0);
            RenderDirectly(engine, settings, source, direct);
            EXPECT_EQ(viaPlugin.bytes, direct.bytes) << "frame " << frame;
        }
    }
}

TEST_F(Render, TakesTheGeometryFromTheDestination) {
    auto instance = NewInstance();
    Frame source(32, 24, 128, 11), destination(32, 24, 128, 12);
    Attach(*instance, source, destination);
    instance->source().bounds[2] = 7;  // the source's own bounds and stride are not asked
    instance->source().rowBytes = 1;
    ASSERT_EQ(instance->Call(host::kSelectorRender), 0);
    const Denoiser* engine = DenoiserOf(*instance);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->Geometry().width, 32);
    EXPECT_EQ(engine->Geometry().rowBytes, 128);
}

struct Unholdable {
    const char* what;
    int32_t left, top, right, bottom, rowBytes;
    int32_t frameWidth, frameHeight, frameStride;  // the buffers the host really has
    int32_t copiedRows, copiedWidth;               // what must come through from the source

    friend void PrintTo(const Unholdable& c, std::ostream* os) { *os << c.what; }
};

class UnholdableGeometry : public PluginTest, public ::testing::WithParamInterface<Unholdable> {};

// A frame the engine cannot take goes through unchanged: every byte of every
// row that the geometry covers is the source's, the rest stays.
TEST_P(UnholdableGeometry, PassesTheSourceThrough) {
    const Unholdable& c = GetParam();
    auto instance = NewInstance();
    Frame source(c.frameWidth, c.frameHeight, c.frameStride, 13);
    Frame destination(c.frameWidth, c.frameHeight, c.frameStride, 14);
    Attach(*instance, source, destination);
    host::PixelBuffer& dst = instance->destination();
    const int32_t bounds[4] = {c.left, c.top, c.right, c.bottom};
    std::memcpy(dst.bounds, bounds, sizeof(bounds));
    dst.rowBytes = c.rowBytes;

    std::vector<uint8_t> expected = destination.bytes;
    for (int32_t y = 0; y < c.copiedRows; ++y) {
        const size_t at = size_t(y) * size_t(c.rowBytes);
        std::memcpy(expected.data() + at, source.bytes.data() + at, 4 * size_t(c.copiedWidth));
    }

    ASSERT_EQ(instance->Call(host::kSelectorRender), 0);
    EXPECT_EQ(destination.bytes, expected);
    const Denoiser* engine = DenoiserOf(*instance);
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->Ready());

    // The same geometry again: still passed through, then a holdable one works.
    ASSERT_EQ(instance->Call(host::kSelectorRender), 0);
    EXPECT_EQ(destination.bytes, expected);
    Frame good(16, 16, 64, 15), out(16, 16, 64, 16);
    Attach(*instance, good, out);
    ASSERT_EQ(instance->Call(host::kSelectorRender), 0);
    EXPECT_TRUE(DenoiserOf(*instance)->Ready());
}

INSTANTIATE_TEST_SUITE_P(
    Render, UnholdableGeometry,
    ::testing::Values(Unholdable{"zero width", 5, 0, 5, 8, 64, 16, 8, 64, 0, 0},
                      Unholdable{"negative height", 0, 8, 16, 0, 64, 16, 8, 64, 0, 0},
                      Unholdable{"rows overlapping", 0, 0, 16, 8, 60, 16, 8, 64, 8, 16},
                      Unholdable{"stride zero", 0, 0, 4, 3, 0, 4, 3, 16, 3, 4},
                      Unholdable{"negative stride", 0, 0, 4, 3, -16, 4, 3, 16, 0, 0},
                      Unholdable{"width beyond the 32-bit range", -0x7fffffff, 0, 0x7fffffff, 4, 64, 16, 4, 64, 0, 0}),
    [](const ::testing::TestParamInfo<Unholdable>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ' || ch == '-') ch = '_';
        return name;
    });

// The address space this process has mapped, in bytes.
rlim_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * rlim_t(sysconf(_SC_PAGESIZE));
}

rlimit CapJustAboveWhatIsMapped() { return rlimit{MappedBytes() + (rlim_t(1) << 20), RLIM_INFINITY}; }

// Whether a capped address space makes a large allocation fail here. Not so
// under a user-mode emulator (which maps for its guest on its own terms) nor
// under the address sanitizer (which ends the process instead).
bool AddressSpaceCapsWork() {
#if defined(__SANITIZE_ADDRESS__)
    return false;  // its shadow memory needs the address space; a forked probe can also hang on its locks
#endif
    const pid_t pid = fork();
    if (pid == 0) {
        const int quiet = open("/dev/null", O_WRONLY);  // the sanitizer's report is no news here
        if (quiet >= 0) dup2(quiet, 2);
        const rlimit cap = CapJustAboveWhatIsMapped();
        if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(1);
        void* volatile block = std::malloc(size_t(64) << 20);
        std::_Exit(block == nullptr ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Renders one frame with an engine sized for it, then caps the address space
// just above what is mapped. Switching the option on still renders: its
// buffers were set aside with the geometry. A larger frame then cannot get
// its buffers and is treated like every other frame the engine cannot
// process: the source is copied through. Ends the process with 0 when both
// hold.
[[noreturn]] void RenderWithCappedAddressSpace(hostkit::FilterInstance& instance, bool tape) {
    TFilterSettings settings = BuiltInSettings();
    std::memcpy(instance.settings(), &settings, sizeof(settings));
    Frame source(2048, 2048, 8192, 21), destination(2048, 2048, 8192, 22);
    Frame larger(2048, 4096, 8192, 23), largerOut(2048, 4096, 8192, 24);
    instance.SetSource(source.data(), source.width, source.height, source.rowBytes);
    instance.SetDestination(destination.data(), destination.width, destination.height, destination.rowBytes);
    if (instance.Call(host::kSelectorRender) != 0 || instance.instanceSlot() == nullptr) std::_Exit(2);

    (tape ? settings.VHSDeNoise : settings.DynamicDeNoise) = 1;
    std::memcpy(instance.settings(), &settings, sizeof(settings));
    std::fill(destination.bytes.begin(), destination.bytes.end(), uint8_t(0xEE));
    const rlimit cap = CapJustAboveWhatIsMapped();
    if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(3);
    instance.Call(host::kSelectorRender);
    if (destination.bytes == source.bytes || destination.bytes[0] == 0xEE) std::_Exit(4);

    instance.SetSource(larger.data(), larger.width, larger.height, larger.rowBytes);
    instance.SetDestination(largerOut.data(), larger.width, larger.height, larger.rowBytes);
    instance.Call(host::kSelectorRender);
    std::_Exit(largerOut.bytes == larger.bytes ? 0 : 1);
}

// Each case runs in a child process with a capped address space.
TEST_F(Render, OutOfMemoryPassesTheSourceThroughAndOptionsNeedNoMore) {
    if (!AddressSpaceCapsWork()) GTEST_SKIP() << "an address-space cap does not make allocations fail here";
    for (const bool tape : {true, false}) {
        SCOPED_TRACE(tape ? "tape filter" : "dynamic reduction");
        auto instance = NewInstance();
        EXPECT_EXIT(RenderWithCappedAddressSpace(*instance, tape), ::testing::ExitedWithCode(0), "");
    }
}

uint8_t* NoPixels(host::PixelBuffer*) { return nullptr; }

TEST_F(Render, NullFromTheHostEndsTheRenderUntouched) {
    struct Fault {
        const char* what;
        void (*apply)(hostkit::FilterInstance&);
    };
    const Fault faults[] = {
        {"no source pixels", [](hostkit::FilterInstance& i) { i.source().pixels = nullptr; }},
        {"no destination pixels", [](hostkit::FilterInstance& i) { i.destination().pixels = nullptr; }},
        {"get pixels answers null", [](hostkit::FilterInstance& i) { i.pixelSuite().getPixels.set(&NoPixels); }},
        {"no get bounds", [](hostkit::FilterInstance& i) { i.pixelSuite().getBounds.set(nullptr); }},
        {"no pixel suite", [](hostkit::FilterInstance& i) { i.record().suites.get()->pixels.set(nullptr); }},
        {"no suites", [](hostkit::FilterInstance& i) { i.record().suites.set(nullptr); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        auto instance = NewInstance();
        Frame source(16, 16, 64, 17), destination(16, 16, 64, 18);
        const std::vector<uint8_t> before = destination.bytes;
        Attach(*instance, source, destination);
        fault.apply(*instance);
        EXPECT_EQ(instance->Call(host::kSelectorRender), 0);
        EXPECT_EQ(destination.bytes, before);
    }
}

// A tool's top-down picture: rendered as a host renders it bottom-up, the
// result turned upright; the bytes past each row's pixels, and the whole
// result when the render made no engine (no settings block yet), stay as
// they were.
TEST_F(Render, TopDownPicturesGetTheHostsResultAndKeepWhatItLeaves) {
    const int32_t w = 37, h = 29, rowBytes = 160;
    const auto upsideDown = [&](const Frame& frame) {
        Frame turned = frame;
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(&turned.bytes[size_t(y) * rowBytes], &frame.bytes[size_t(h - 1 - y) * rowBytes], rowBytes);
        }
        return turned;
    };
    auto hostInstance = NewInstance(), toolInstance = NewInstance();
    Frame picture(w, h, rowBytes, 31), result(w, h, rowBytes, 32);
    Frame bottomUp = upsideDown(picture), hostResult(w, h, rowBytes, 33);
    hostInstance->Render(bottomUp.data(), hostResult.data(), w, h, rowBytes);
    const Frame before = result;
    toolInstance->RenderPicture(picture.data(), result.data(), w, h, rowBytes);
    const Frame upright = upsideDown(hostResult);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = &result.bytes[size_t(y) * rowBytes];
        ASSERT_EQ(std::memcmp(row, &upright.bytes[size_t(y) * rowBytes], 4 * size_t(w)), 0) << "row " << y;
        ASSERT_EQ(std::memcmp(row + 4 * w, &before.bytes[size_t(y) * rowBytes + 4 * w], rowBytes - 4 * w), 0);
    }

    hostkit::FilterInstance unset(*plugin_);
    const Frame untouched = result;
    unset.RenderPicture(picture.data(), result.data(), w, h, rowBytes);
    EXPECT_EQ(result.bytes, untouched.bytes);
}

}  // namespace
}  // namespace corvane::testing
