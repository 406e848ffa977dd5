// The Denoiser: what front ends get is exactly the engine driven by hand as a
// render call drives it, for either row order; settings records of either
// layout load alike; geometries it cannot hold come back as a status.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/denoise.h"
#include "engine/denoiser.h"
#include "tests/engine/engine_probe.h"
#include "tests/support/pictures.h"
#include "tests/support/random_bytes.h"

namespace corvane {
namespace {

// The rows of a frame in the other order; padding bytes go with their row.
std::vector<uint8_t> ReversedRows(const std::vector<uint8_t>& frame, int32_t rows, int32_t rowBytes) {
    // The copy is sized like `frame`, and each row is moved whole, padding included, to the
    // mirrored index rows - 1 - y: with 3 rows, row 0 goes to 2, row 1 stays and row 2 goes to 0.
    // Applying it twice gives the frame back, which the tests use to turn a top-down result back
    // for comparison. `frame` must hold at least rows * rowBytes bytes.
    std::vector<uint8_t> reversed(frame.size());
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(&reversed[size_t(rows - 1 - y) * size_t(rowBytes)], &frame[size_t(y) * size_t(rowBytes)],
                    size_t(rowBytes));
    }
    return reversed;
}

// The reference is a bare TQvDeNoise set up field by field and run through ProcessFrame. Each
// Denoiser must reproduce it byte for byte from a settings record, once with bottom-up pictures
// and once with the same frames stored top-down.
TEST(Denoiser, EqualsTheEngineDrivenByHandInEitherRowOrder) {
    struct Case {
        const char* what;
        CpuFeatures cpu;
        FrameGeometry geometry;
        bool vhs, dynamic, keepAlpha;
    };
    // The cases cover odd sides with padded rows (45 * 4 = 180 of 200 bytes), tape and dynamic
    // reduction together, alpha cleared, and a 17 x 9 frame; each family runs at least one case
    // with dynamic reduction on.
    const Case cases[] = {
        {"plain, odd sides, padded rows", {KernelFamily::Exact}, {45, 31, 200}, false, false, true},
        {"mmx, tape and dynamic", {KernelFamily::Lane16Mixed}, {64, 48, 256}, true, true, true},
        {"mmx-sse, dynamic, alpha 0", {KernelFamily::Lane16}, {37, 29, 160}, false, true, false},
        {"mmx-sse:c, too small to decompose", {KernelFamily::Lane16, SimdLevel::C}, {17, 9, 68}, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameGeometry& g = c.geometry;
        TFilterSettings settings = BuiltInSettings();
        settings.LuminanceLevel = 26.5f;
        settings.SpotSize = 4;
        settings.Sharp = 1.4f;
        settings.VHSDeNoise = c.vhs;
        settings.DynamicDeNoise = c.dynamic;

        // The engine and both Denoisers live across all three frames, so any cross-frame dynamic
        // state builds up on every side from the same sequence of frames.
        TQvDeNoise engine(c.cpu);
        EngineProbe::State(engine).KeepAlpha = c.keepAlpha;
        // Two separate Denoisers, so each one only ever sees frames in its own row order.
        Denoiser bottomUp(c.cpu, DenoiserOptions{.keepAlpha = c.keepAlpha});
        Denoiser topDown(c.cpu, DenoiserOptions{.keepAlpha = c.keepAlpha});
        for (uint32_t frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            const size_t bytes = size_t(g.rowBytes) * size_t(g.height);
            const std::vector<uint8_t> src = RandomBytes(bytes, 40 + frame);
            // 0xEE marks every byte that was never written, so a skipped byte or a skipped padding
            // byte shows up as a mismatch.
            std::vector<uint8_t> expected(bytes, 0xEE), viaBottomUp(bytes, 0xEE), viaTopDown(bytes, 0xEE);

            // The size is set on every frame before the fields, in the same order as the
            // hand-driven call.
            engine.SetSize(g.width, g.height, g.rowBytes);
            EngineProbe::State(engine).LumaLevel = 26;  // 26.5 rounds half to even
            EngineProbe::State(engine).ChromaLevel = 48;
            // The smoothing is 10 whatever the record holds; the record-loading test checks this
            // for ParametersOf.
            EngineProbe::State(engine).LumaSmooth = EngineProbe::State(engine).ChromaSmooth = 10;
            EngineProbe::State(engine).SharpFactor = 1.4f;
            // SpotSize 4 switches on the first four of the six levels, the same rule the
            // record-loading test checks (spot 3 gives 3 levels, spot 9 gives all 6).
            for (int i = 0; i < 6; ++i) EngineProbe::State(engine).LevelOn[i] = i < 4;
            engine.SetVHS(c.vhs);
            engine.SetDynamic(c.dynamic);
            engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, expected));

            // Configure runs before each frame with unchanged settings, as a render call does, and
            // must not disturb the state carried from earlier frames.
            ASSERT_EQ(bottomUp.Configure(g, settings), DenoiserStatus::Ok);
            ASSERT_TRUE(bottomUp.Process(PictureOver(src.data(), bottomUp.Geometry(), RowOrder::BottomUp),
                                         PictureOver(viaBottomUp.data(), bottomUp.Geometry(), RowOrder::BottomUp)));
            EXPECT_EQ(viaBottomUp, expected);

            // The flipped source is the same picture stored top line first. Its result, reversed
            // back, must equal the bottom-up result, padding bytes included.
            const std::vector<uint8_t> flipped = ReversedRows(src, g.height, g.rowBytes);
            ASSERT_EQ(topDown.Configure(g, settings), DenoiserStatus::Ok);
            ASSERT_TRUE(topDown.Process(PictureOver(flipped.data(), topDown.Geometry(), RowOrder::TopDown),
                                        PictureOver(viaTopDown.data(), topDown.Geometry(), RowOrder::TopDown)));
            EXPECT_EQ(ReversedRows(viaTopDown, g.height, g.rowBytes), expected);
        }
    }
}

// Several passes: a top-down picture gives the bottom-up one's result (the
// shifts are the picture's), the alpha follows the option, and switching
// dynamic reduction between frames (new engines per pass) keeps it so.
TEST(Denoiser, PassesGiveOnePictureInEitherRowOrder) {
    struct Case {
        int32_t passes, threads;
        bool keepAlpha;
        FrameGeometry geometry;
    };
    const Case cases[] = {
        {4, 2, true, {45, 31, 200}},
        {16, 3, false, {40, 29, 164}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        const FrameGeometry& g = c.geometry;
        // `passes` and `threads` are set here, and `keepAlpha` alternates between the two cases.
        const DenoiserOptions options{.keepAlpha = c.keepAlpha, .passes = c.passes, .threads = c.threads};
        Denoiser bottomUp(CpuFeatures{KernelFamily::Lane16}, options), topDown(CpuFeatures{KernelFamily::Lane16}, options);
        TFilterSettings settings = BuiltInSettings();
        for (uint32_t frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            // Dynamic reduction is off for frames 0 and 1 and on for frames 2 and 3, so the switch
            // happens on the third frame of a live stream.
            settings.DynamicDeNoise = frame >= 2;
            const size_t bytes = size_t(g.rowBytes) * size_t(g.height);
            const std::vector<uint8_t> src = RandomBytes(bytes, 70 + frame);
            std::vector<uint8_t> viaBottomUp(bytes, 0xEE), viaTopDown(bytes, 0xEE);
            ASSERT_EQ(bottomUp.Configure(g, settings), DenoiserStatus::Ok);
            ASSERT_TRUE(bottomUp.Process(PictureOver(src.data(), bottomUp.Geometry(), RowOrder::BottomUp),
                                         PictureOver(viaBottomUp.data(), bottomUp.Geometry(), RowOrder::BottomUp)));
            ASSERT_EQ(topDown.Configure(g, settings), DenoiserStatus::Ok);
            const std::vector<uint8_t> flipped = ReversedRows(src, g.height, g.rowBytes);
            ASSERT_TRUE(topDown.Process(PictureOver(flipped.data(), topDown.Geometry(), RowOrder::TopDown),
                                        PictureOver(viaTopDown.data(), topDown.Geometry(), RowOrder::TopDown)));
            // Both row orders must agree on every frame, including the first frame after dynamic
            // reduction is switched on.
            EXPECT_EQ(ReversedRows(viaTopDown, g.height, g.rowBytes), viaBottomUp);
            // Only byte 3 of each 4-byte pixel inside the width is checked; padding is skipped.
            // For example, x 2, y 1 with 200-byte rows is byte 200 + 8 + 3 = 211.
            for (int32_t y = 0; y < g.height; ++y) {
                for (int32_t x = 0; x < g.width; ++x) {
                    const size_t alpha = size_t(y) * size_t(g.rowBytes) + size_t(x) * 4 + 3;
                    ASSERT_EQ(viaBottomUp[alpha], c.keepAlpha ? src[alpha] : 0) << x << "," << y;
                }
            }
        }
    }
}

// A picture is read and written through its own rows, whichever way they
// run through memory: a bottom-up buffer walked top line first (negative
// stride), or source and destination in different row orders, give the
// bottom-up frame's result, with one pass and with several.
TEST(Denoiser, TakesEachPictureInItsOwnOrderAndDirection) {
    const FrameGeometry g{45, 37, 4 * 45 + 12};  // odd height: the padding row is the picture's top
    const size_t bytes = size_t(g.rowBytes) * size_t(g.height);
    // This is the offset of the last stored row: 36 * 192 = 6912. A picture that walks up starts
    // there and steps back by rowBytes.
    const int64_t lastRow = int64_t(g.height - 1) * g.rowBytes;
    TFilterSettings settings = BuiltInSettings();
    settings.DynamicDeNoise = 1;
    // Each pass count repeats all three layouts with fresh Denoisers, so both sides start without
    // history.
    for (int32_t passes : {1, 4}) {
        SCOPED_TRACE(passes);
        const DenoiserOptions options{.keepAlpha = true, .passes = passes, .threads = 1};
        struct Case {
            const char* what;
            RowOrder sourceOrder, destinationOrder;
            bool sourceWalksUp, destinationWalksUp;  // a bottom-up buffer read from its last row
        } cases[] = {
            {"both walked up", RowOrder::TopDown, RowOrder::TopDown, true, true},
            {"source walked up", RowOrder::TopDown, RowOrder::BottomUp, true, false},
            {"top-down destination", RowOrder::BottomUp, RowOrder::TopDown, false, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const CpuFeatures cpu{KernelFamily::Lane16};
            // The reference takes the frames in PictureOver's default layout. Both Denoisers
            // process the same two frames, so the second frame also compares their dynamic state.
            Denoiser reference(cpu, options), denoiser(cpu, options);
            ASSERT_EQ(reference.Configure(g, settings), DenoiserStatus::Ok);
            ASSERT_EQ(denoiser.Configure(g, settings), DenoiserStatus::Ok);
            for (uint32_t frame = 0; frame < 2; ++frame) {
                const std::vector<uint8_t> src = RandomBytes(bytes, 90 + frame);
                std::vector<uint8_t> expected(bytes, 0xEE), out(bytes, 0xEE);
                // This is the expected result for the frame, produced with the default layout on
                // both sides.
                ASSERT_TRUE(reference.Process(PictureOver(src.data(), g), PictureOver(expected.data(), g)));

                // The source as the case lays it out in memory.
                const bool flipSource = c.sourceOrder == RowOrder::TopDown && !c.sourceWalksUp;
                // A top-down source that is read normally must be stored flipped. A top-down
                // source walked up from its last row keeps src's layout: reading from offset 6912
                // with a negative stride already meets src's last stored row first.
                const std::vector<uint8_t> laidOut = flipSource ? ReversedRows(src, g.height, g.rowBytes) : src;
                ConstPicture source = PictureOver(laidOut.data(), g, c.sourceOrder);
                if (c.sourceWalksUp) {
                    // The brace order is width, height, stride, row order, first row to read.
                    source = {g.width, g.height, -int64_t(g.rowBytes), c.sourceOrder, laidOut.data() + lastRow};
                }
                Picture destination = PictureOver(out.data(), g, c.destinationOrder);
                if (c.destinationWalksUp) {
                    destination = {g.width, g.height, -int64_t(g.rowBytes), c.destinationOrder, out.data() + lastRow};
                }
                ASSERT_TRUE(denoiser.Process(source, destination));
                // The output is flipped back only when the destination was top-down and written
                // forward; a walked-up destination already lands in src's layout.
                const bool flipOut = c.destinationOrder == RowOrder::TopDown && !c.destinationWalksUp;
                EXPECT_EQ(flipOut ? ReversedRows(out, g.height, g.rowBytes) : out, expected) << "frame " << frame;
            }
        }
    }
}

// A picture that is not of the configured geometry is refused, and the
// destination keeps every byte.
TEST(Denoiser, RefusesPicturesOfAnotherGeometry) {
    // Rows are 136 bytes: 128 bytes of pixels plus 8 bytes of padding.
    const FrameGeometry g{32, 24, 4 * 32 + 8};
    Denoiser denoiser(CpuFeatures{KernelFamily::Exact});
    ASSERT_EQ(denoiser.Configure(g, BuiltInSettings()), DenoiserStatus::Ok);
    // The source is one row taller and 8 bytes wider per row, (136 + 8) * 25 = 3600 bytes, so
    // every wrong geometry below still stays inside the buffer.
    const std::vector<uint8_t> src = RandomBytes(size_t(g.rowBytes + 8) * size_t(g.height + 1), 5);
    std::vector<uint8_t> dst(src.size(), 0xEE);
    const struct {
        const char* what;
        FrameGeometry source, destination;
    } cases[] = {
        {"narrower source", {31, 24, g.rowBytes}, g},
        {"taller destination", g, {32, 25, g.rowBytes}},
        {"source rows further apart", {32, 24, g.rowBytes + 8}, g},
        {"destination rows closer", g, {32, 24, 4 * 32}},
    };
    for (const auto& c : cases) {
        // Each mismatch, in width, height or row distance on either side, must make Process return
        // false.
        EXPECT_FALSE(denoiser.Process(PictureOver(src.data(), c.source), PictureOver(dst.data(), c.destination)))
            << c.what;
        // The destination must still be all 0xEE, so a refusal happens before any row is written.
        EXPECT_EQ(dst, std::vector<uint8_t>(src.size(), 0xEE)) << c.what;
    }
    // Even with the configured geometry, a source with no pixels is refused.
    EXPECT_FALSE(denoiser.Process(ConstPicture{g.width, g.height, g.rowBytes, RowOrder::BottomUp, nullptr},
                                  PictureOver(dst.data(), g)));
    // The matching call succeeds, so the refusals came from the geometry and not from a broken
    // configuration, and the Denoiser stays usable after them.
    EXPECT_TRUE(denoiser.Process(PictureOver(src.data(), g), PictureOver(dst.data(), g)));
}

TEST(Denoiser, LoadsEitherRecordLayoutAsARenderDoes) {
    struct Case {
        float luma, colour;
        int32_t spot;
        int32_t lumaLevel, chromaLevel, levelsOn;
    };
    // The levels round half to even (20.5 gives 20, 21.5 gives 22) and otherwise to the nearest
    // value (-0.6 gives -1). Values beyond int32 saturate. The number of levels on equals
    // SpotSize, capped at six, so spot 9 turns on all 6.
    const Case cases[] = {
        {20.5f, 21.5f, 0, 20, 22, 0},   // ties to the even neighbour; no level
        {63.4f, -0.6f, 3, 63, -1, 3},   //
        {1e12f, -1e12f, 9, INT32_MAX, INT32_MIN, 6},  // beyond the 32-bit range: saturated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.luma);
        TFilterSettings64 aligned = BuiltInSettings<TFilterSettings64>();
        TFilterSettings32 packed = BuiltInSettings<TFilterSettings32>();
        aligned.LuminanceLevel = packed.LuminanceLevel = c.luma;
        aligned.ColorLevel = packed.ColorLevel = c.colour;
        aligned.SpotSize = packed.SpotSize = c.spot;
        aligned.Sharp = packed.Sharp = 0.73f;
        aligned.VHSDeNoise = packed.VHSDeNoise = 1;
        aligned.DynamicDeNoise = packed.DynamicDeNoise = 2;  // any non-zero byte is on
        aligned.LuminanceSmouth = packed.LuminanceSmouth = 3;  // the engine always smooths with 10
        // Both record layouts must give identical parameters for every field.
        for (const FilterParameters& p : {ParametersOf(aligned), ParametersOf(packed)}) {
            EXPECT_EQ(p.lumaLevel, c.lumaLevel);
            EXPECT_EQ(p.chromaLevel, c.chromaLevel);
            EXPECT_EQ(p.lumaSmooth, 10);
            EXPECT_EQ(p.chromaSmooth, 10);
            EXPECT_EQ(p.sharp, 0.73f);
            for (int i = 0; i < 6; ++i) EXPECT_EQ(p.levelOn[i], i < c.levelsOn) << "level " << i;
            EXPECT_TRUE(p.vhs);
            EXPECT_TRUE(p.dynamic);
        }
    }
}

TEST(Denoiser, AGeometryItCannotHoldIsAStatusAndProcessesNothing) {
    struct Case {
        FrameGeometry geometry;
        GeometryLimit limit;
    };
    // Width 0 has no pixels. 39-byte rows are shorter than 4 * 10 = 40. Width 200000 is refused as
    // too wide.
    const Case cases[] = {
        {{0, 10, 40}, GeometryLimit::NoPixels},
        {{10, 10, 39}, GeometryLimit::ShortRows},
        {{200000, 16, 800000}, GeometryLimit::TooWide},
    };
    Denoiser denoiser(CpuFeatures{KernelFamily::Lane16});
    // 4096 bytes is exactly one 64 x 16 frame with 256-byte rows, the geometry that is configured
    // at the end.
    const std::vector<uint8_t> src = RandomBytes(64 * 16 * 4, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(DescribeGeometryLimit(c.limit));
        EXPECT_EQ(Denoiser::CheckGeometry(c.geometry), c.limit);
        EXPECT_EQ(denoiser.Configure(c.geometry, BuiltInSettings()), DenoiserStatus::UnsupportedGeometry);
        EXPECT_FALSE(denoiser.Ready());
        std::vector<uint8_t> dst(src.size(), 0x5A);
        // After a failed Configure, Process must refuse whatever Geometry() now reports and must
        // leave the destination untouched.
        EXPECT_FALSE(denoiser.Process(PictureOver(src.data(), denoiser.Geometry(), RowOrder::BottomUp),
                                      PictureOver(dst.data(), denoiser.Geometry(), RowOrder::BottomUp)));
        EXPECT_EQ(dst, std::vector<uint8_t>(src.size(), 0x5A)) << "nothing written";
    }
    // A geometry it can hold makes it ready again.
    EXPECT_EQ(denoiser.Configure({64, 16, 256}, BuiltInSettings()), DenoiserStatus::Ok);
    // A successful Configure restores readiness on the same object after the three failures.
    EXPECT_TRUE(denoiser.Ready());
    std::vector<uint8_t> dst(src.size());
    EXPECT_TRUE(denoiser.Process(PictureOver(src.data(), denoiser.Geometry(), RowOrder::TopDown),
                                 PictureOver(dst.data(), denoiser.Geometry(), RowOrder::TopDown)));
}


// The largest square frame the engine accepts: its buffers pass what a
// 32-bit process can address.
int32_t LargestAcceptedSide() {
    // This is a binary search. `low` is always an accepted side and `high` a rejected one or the
    // bound, assuming that acceptance shrinks as the side grows. The first probe is 32768, and the
    // search stops when the two are adjacent.
    int32_t low = 1, high = 65536;
    while (high - low > 1) {
        const int32_t side = low + (high - low) / 2;
        (Denoiser::CheckGeometry({side, side, 4 * side}) == GeometryLimit::None ? low : high) = side;
    }
    // The result is the largest accepted side below 65536; if every side were accepted it would be
    // 65535.
    return low;
}

// Large frames get their buffers or the out-of-memory status, never a crash;
// a 32-bit process holds frames up to 4K and refuses the largest one the
// engine accepts, and is ready for a full-HD frame again after that refusal.
TEST(Denoiser, LargeFramesGetTheirBuffersOrTheOutOfMemoryStatus) {
    constexpr bool k32Bit = sizeof(void*) == 4;
    struct Case {
        FrameGeometry geometry;
        bool mustFit;
    };
    const int32_t side = LargestAcceptedSide();
    // Full HD and 4K must configure. 8K may come back as OutOfMemory, but it must not crash.
    std::vector<Case> cases = {{{1920, 1080, 4 * 1920}, true}, {{3840, 2160, 4 * 3840}, true},
                               {{7680, 4320, 4 * 7680}, false}};
    // In 64 bits the largest frame would only cost the machine memory.
    if (k32Bit) cases.push_back({{side, side, 4 * side}, false});
    // One Denoiser is reused for every size, so a failed allocation must leave it able to
    // configure again.
    Denoiser denoiser(CpuFeatures{KernelFamily::Lane16});
    for (const Case& c : cases) {
        const FrameGeometry& g = c.geometry;
        SCOPED_TRACE(::testing::Message() << g.width << "x" << g.height);
        const DenoiserStatus status = denoiser.Configure(g, BuiltInSettings());
        if (c.mustFit) {
            EXPECT_EQ(status, DenoiserStatus::Ok);
        } else {
            EXPECT_TRUE(status == DenoiserStatus::Ok || status == DenoiserStatus::OutOfMemory);
        }
        // Ready reflects only the status of the latest Configure.
        EXPECT_EQ(denoiser.Ready(), status == DenoiserStatus::Ok);
    }
    // On 32 bits the last case is the largest accepted square, and the test requires that it was
    // refused.
    if (k32Bit) {
        EXPECT_FALSE(denoiser.Ready()) << "the largest frame, " << side << " pixels square";
    }

    const FrameGeometry fullHd{1920, 1080, 4 * 1920};
    // After the refusal, a full-HD frame must configure and process again on the same object.
    ASSERT_EQ(denoiser.Configure(fullHd, BuiltInSettings()), DenoiserStatus::Ok);
    const std::vector<uint8_t> src = RandomBytes(size_t(fullHd.rowBytes) * size_t(fullHd.height), 8);
    std::vector<uint8_t> dst(src.size());
    EXPECT_TRUE(denoiser.Process(PictureOver(src.data(), denoiser.Geometry(), RowOrder::BottomUp),
                                 PictureOver(dst.data(), denoiser.Geometry(), RowOrder::BottomUp)));
}

}  // namespace
}  // namespace corvane
