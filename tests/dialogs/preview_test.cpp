// The settings dialog's preview pane on the form layer: opening on a fetched
// frame, the view arithmetic of zoom and pan, filtering and painting.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/denoiser.h"
#include "tests/support/pictures.h"
#include "tests/support/scripted_dialog_app.h"
#include "ui/dialogs/settings_dialog.h"

namespace corvane::ui {
namespace {

constexpr uint32_t kBlack = 0xFF000000u;

// A frame as the setup call hands it to the dialog: rows bottom-up from the
// pixel pointer (or top-down), a few bytes of padding after each row.
struct HostFrame {
    int32_t width = 0, height = 0, rowBytes = 0;
    std::vector<uint8_t> memory;
    bool fails = false;
    RowOrder order = RowOrder::BottomUp;

    HostFrame(int32_t w, int32_t h) : width(w), height(h), rowBytes(4 * w + 8), memory(size_t(rowBytes) * h) {
        for (int32_t row = 0; row < h; ++row)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = &memory[size_t(row) * rowBytes + 4 * size_t(x)];
                // A picture with structure and a little noise, alpha varying.
                p[0] = uint8_t(40 + 3 * x + ((x * 7 + row * 13) % 11));
                p[1] = uint8_t(60 + 2 * row + ((x * 5 + row * 3) % 9));
                p[2] = uint8_t((x * row) % 200 + 20);
                p[3] = uint8_t(x + row);
            }
    }
    // Picture row y (0 the top).
    uint32_t PictureArgb(int32_t x, int32_t y) const {
        const int32_t row = order == RowOrder::BottomUp ? height - 1 - y : y;
        const uint8_t* p = &memory[size_t(row) * rowBytes + 4 * size_t(x)];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    // The current frame and no other.
    FetchPreviewFrame Fetcher() {
        return [this](int32_t offset) -> std::optional<ConstPicture> {
            EXPECT_EQ(offset, 0);
            if (fails) return std::nullopt;
            return ConstPicture{width, height, rowBytes, order, memory.data()};
        };
    }
};

TFilterSettings PreviewSettings(float scale, float centerX = 0.5f, float centerY = 0.5f) {
    TFilterSettings s = BuiltInSettings();
    s.AdvancedSettings = 1;
    s.PreviewScaleX = s.PreviewScaleY = scale;
    s.PreviewCenterX = centerX;
    s.PreviewCenterY = centerY;
    return s;
}

// Open shows a dialog on a frame as the setup call does.
class PreviewPane : public ::testing::Test, protected ScriptedDialogApp {
protected:

    void Open(TFMSettings& d, HostFrame* frame, const TFilterSettings& s) {
        d.FSettings = s;
        d.FSettingsGiven = true;
        d.FLevelDivisor = 1.42f;
        if (frame != nullptr) d.FFetchFrame = frame->Fetcher();
        d.Show();
    }

};

// ---- view arithmetic --------------------------------------------------------

using Action = std::function<void(TFMSettings&)>;

Action Drag(int fromX, int fromY, int toX, int toY) {
    return [=](TFMSettings& d) {
        d.PaintBox.MouseDown(TMouseButton::Left, ssLeft, fromX, fromY);
        d.PaintBox.MouseMove(ssLeft, (fromX + toX) / 2, (fromY + toY) / 2);
        d.PaintBox.MouseMove(ssLeft, toX, toY);
        d.PaintBox.MouseUp(TMouseButton::Left, 0, toX, toY);
    };
}
Action Wheel(int delta) {
    return [=](TFMSettings& d) { EXPECT_TRUE(d.PaintBox.MouseWheel(0, delta, {10, 10})); };
}
Action Slide(TTrackBar TFMSettings::*bar, int position) {
    return [=](TFMSettings& d) { (d.*bar).SetPosition(position); };
}

struct Slider {
    int position, selStart, selEnd;
    bool operator==(const Slider&) const = default;
};
Slider Show(const TTrackBar& bar) { return {bar.Position(), bar.SelStart(), bar.SelEnd()}; }

struct ViewCase {
    const char* name;
    int frameWidth, frameHeight;
    float settingsScale, settingsCenterX, settingsCenterY;
    std::vector<Action> user;
    float scale;  // FScaleX and FScaleY
    int tbs;
    const char* label;
    float centerX, centerY;
    TRect view;
    Slider tbx, tby;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

// The 64-bit paint box is 477 x 331.
const std::vector<ViewCase> kViewCases = {
    {"FrameAsLargeAsTheBoxOpensAt100Centred", 477, 331, -1.0f, 0.5f, 0.5f, {},
     1.0f, 100, "100%", 0.5f, 0.5f, {0, 0, 477, 331}, {200, 0, 400}, {200, 0, 400}},
    // Fit factors 2.385 and 3.31: the smaller one, held to whole per cent by
    // the scale slider (its change handler takes 238 %).
    {"SmallerFrameOpensAtTheSmallerFitFactor", 200, 100, -1.0f, 0.5f, 0.5f, {},
     2.38f, 238, "238%", 0.5f, 0.5f, {0, -19, 200, 120}, {200, 0, 400}, {200, 0, 400}},
    // Larger on both axes: one pixel per pixel; the settings' centre is held
    // where the view stays on the frame (a quarter of it visible each side).
    {"LargerFrameOpensAt100AtTheSettingsCentre", 954, 662, -1.0f, 0.9f, 0.1f, {},
     1.0f, 100, "100%", 0.75f, 0.25f, {477, 0, 954, 331}, {300, 200, 400}, {100, 0, 200}},
    {"SettingsScaleIsTaken", 954, 662, 2.0f, 0.5f, 0.5f, {},
     2.0f, 200, "200%", 0.5f, 0.5f, {357, 248, 595, 413}, {200, 150, 250}, {200, 150, 250}},
    // Narrow frame at 100 %: the whole width is visible, the centre stays in
    // the middle whatever the drag or the slider, with bars on both sides.
    {"NarrowFrameKeepsItsCentreWhateverTheDrag", 200, 331, 1.0f, 0.5f, 0.5f,
     {Drag(100, 100, 400, 100), Drag(400, 100, 10, 100), Slide(&TFMSettings::TBX, 330)},
     1.0f, 100, "100%", 0.5f, 0.5f, {-138, 0, 338, 331}, {200, 0, 400}, {200, 0, 400}},
    // Dragging left by more than the frame: panning stops where the view's
    // right edge meets the frame's (centre 1 - 0.25); up likewise at 0.25.
    {"PanningStopsAtTheFrameEdge", 954, 662, -1.0f, 0.5f, 0.5f, {Drag(400, 10, -900, 300)},
     1.0f, 100, "100%", 0.75f, 0.25f, {477, 0, 954, 331}, {300, 200, 400}, {100, 0, 200}},
    // Mouse right and down moves the view left and up: at 200 % the frame's
    // width is 954 screen pixels, so 159 pixels right is a sixth of it.
    {"DragRightAndDownMovesTheViewLeftAndUp", 954, 662, 2.0f, 0.5f, 0.5f, {Drag(100, 100, 259, 200)},
     2.0f, 200, "200%", 1.0f / 3, 0.5f - 100.0f / 662, {198, 148, 436, 313}, {133, 83, 183}, {139, 89, 189}},
    {"WheelDownAt100Stays", 954, 662, -1.0f, 0.5f, 0.5f, {Wheel(-120)},
     1.0f, 100, "100%", 0.5f, 0.5f, {238, 165, 715, 496}, {200, 100, 300}, {200, 100, 300}},
    {"WheelNotchZooms12PerCent", 954, 662, -1.0f, 0.5f, 0.5f, {Wheel(120), Wheel(120), Wheel(-120)},
     1.12f, 112, "112%", 0.5f, 0.5f, {264, 183, 689, 478}, {200, 111, 289}, {200, 111, 289}},
    {"WheelIsHeldTo600", 954, 662, -1.0f, 0.5f, 0.5f, {Wheel(120 * 50)},
     6.0f, 600, "600%", 0.5f, 0.5f, {437, 303, 516, 358}, {200, 184, 216}, {200, 184, 216}},
    {"ScaleSliderZooms", 954, 662, -1.0f, 0.5f, 0.5f, {Slide(&TFMSettings::TBS, 400)},
     4.0f, 400, "400%", 0.5f, 0.5f, {417, 289, 536, 371}, {200, 175, 225}, {200, 175, 225}},
    // The scroll sliders pan; past the edge they spring back to the edge.
    {"ScrollSlidersPanAndSpringBack", 954, 662, 2.0f, 0.5f, 0.5f,
     {Slide(&TFMSettings::TBX, 120), Slide(&TFMSettings::TBY, 390)},
     2.0f, 200, "200%", 0.3f, 0.875f, {166, 496, 404, 661}, {120, 70, 170}, {350, 300, 400}},
};

class ViewArithmetic : public PreviewPane, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewArithmetic, FollowsTheUser) {
    const ViewCase& c = GetParam();
    HostFrame frame(c.frameWidth, c.frameHeight);
    TFMSettings d(app, DialogFlavour::Module64);
    Open(d, &frame, PreviewSettings(c.settingsScale, c.settingsCenterX, c.settingsCenterY));
    for (const Action& act : c.user) act(d);

    EXPECT_FLOAT_EQ(d.FScaleX, c.scale);
    EXPECT_EQ(d.FScaleY, d.FScaleX);
    EXPECT_EQ(d.TBS.Position(), c.tbs);
    EXPECT_EQ(d.LScale.Caption(), c.label);
    EXPECT_NEAR(d.FCenterX, c.centerX, 1e-6);
    EXPECT_NEAR(d.FCenterY, c.centerY, 1e-6);
    EXPECT_EQ(Rect(d.FViewLeft, d.FViewTop, d.FViewRight, d.FViewBottom), c.view);
    EXPECT_EQ(Show(d.TBX), c.tbx);
    EXPECT_EQ(Show(d.TBY), c.tby);
    EXPECT_FALSE(d.FDragging);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewArithmetic, ::testing::ValuesIn(kViewCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewPane, ViewChangesRepaintAndSmallMovesDoNot) {
    HostFrame frame(954, 662);
    TFMSettings d(app, DialogFlavour::Module64);
    Open(d, &frame, PreviewSettings(2.0f));
    d.PaintBox.Paint();
    Drag(100, 100, 101, 100)(d);  // 1/954 of the frame: below one slider step
    EXPECT_FALSE(d.PaintBox.Invalid());
    EXPECT_EQ(d.FCenterX, 0.5f);
    Drag(100, 100, 120, 100)(d);
    EXPECT_TRUE(d.PaintBox.Invalid());
}

TEST_F(PreviewPane, OnlyTheLeftButtonDragsAndANewPressEndsTheOldDrag) {
    HostFrame frame(954, 662);
    TFMSettings d(app, DialogFlavour::Module64);
    Open(d, &frame, PreviewSettings(2.0f));
    d.PaintBox.MouseDown(TMouseButton::Right, ssRight, 100, 100);
    d.PaintBox.MouseMove(ssRight, 10, 10);
    EXPECT_FALSE(d.FDragging);
    EXPECT_EQ(d.FCenterX, 0.5f);
    d.PaintBox.MouseDown(TMouseButton::Left, ssLeft, 100, 100);
    d.PaintBox.MouseDown(TMouseButton::Right, ssLeft | ssRight, 100, 100);
    EXPECT_FALSE(d.FDragging);
}

TEST_F(PreviewPane, The32BitPaneHasNoWheel) {
    HostFrame frame(954, 662);
    TFMSettings d(app, DialogFlavour::Module32);
    Open(d, &frame, PreviewSettings(-1.0f));
    EXPECT_FALSE(d.PaintBox.MouseWheel(0, 120, {10, 10}));
    EXPECT_EQ(d.TBS.Position(), 100);
    EXPECT_EQ(d.FScaleX, 1.0f);
    // Its paint box is 388 x 261.
    EXPECT_EQ(Rect(d.FViewLeft, d.FViewTop, d.FViewRight, d.FViewBottom), Rect(282, 200, 670, 460));
}

// ---- opening and filtering ----------------------------------------------------

class PreviewFlavours : public PreviewPane, public ::testing::WithParamInterface<DialogFlavour> {
protected:
    bool Is64() const { return GetParam() == DialogFlavour::Module64; }
};

TEST_P(PreviewFlavours, OpensOnTheFrameUprightInEitherRowOrder) {
    for (const RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        SCOPED_TRACE(order == RowOrder::BottomUp ? "bottom-up" : "top-down");
        HostFrame frame(37, 23);
        frame.order = order;
        TFMSettings d(app, GetParam());
        Open(d, &frame, PreviewSettings(-1.0f));
        ASSERT_EQ(d.FSourceBitmap.Width(), 37);
        ASSERT_EQ(d.FSourceBitmap.Height(), 23);
        EXPECT_EQ(d.FFilteredBitmap.Width(), 37);
        EXPECT_EQ(d.FFilteredBitmap.Height(), 23);
        const uint32_t alpha = Is64() ? kBlack : 0;
        for (int y : {0, 1, 22})
            for (int x : {0, 5, 36}) {
                const uint32_t want = Is64() ? (frame.PictureArgb(x, y) | alpha) : frame.PictureArgb(x, y);
                EXPECT_EQ(d.FSourceBitmap.Pixel(x, y), want) << x << "," << y;
            }
        // The lowest memory row of the bitmap is the picture's bottom line.
        const size_t bottom = order == RowOrder::BottomUp ? 0 : size_t(22) * frame.rowBytes;
        EXPECT_EQ(std::memcmp(d.FSourceBitmap.Bits(), frame.memory.data() + bottom, 3), 0);
    }
}

TEST_P(PreviewFlavours, FiltersLikeTheEngineWithTheLevelsDivided) {
    HostFrame frame(64, 48);
    TFMSettings d(app, GetParam());
    TFilterSettings s = PreviewSettings(-1.0f);
    s.LuminanceLevel = 20;
    s.ColorLevel = 64;
    s.SpotSize = 4;
    s.Sharp = 1.3f;
    s.VHSDeNoise = 1;
    Open(d, &frame, s);
    // 20 / 1.42 and 64 / 1.42 in single precision, truncated.
    EXPECT_EQ(d.FPreviewEngine->Parameters().lumaLevel, 14);
    EXPECT_EQ(d.FPreviewEngine->Parameters().chromaLevel, 45);
    EXPECT_FALSE(d.FPreviewEngine->Options().keepAlpha);
    EXPECT_FALSE(d.FPreviewBusy);

    // The engine's own output on the same bottom-up pixels.
    std::vector<uint8_t> source(size_t(64) * 48 * 4), expected(source.size());
    for (int row = 0; row < 48; ++row)
        std::memcpy(&source[size_t(row) * 256], &frame.memory[size_t(row) * frame.rowBytes], 256);
    if (Is64()) SetAlphaOpaque(source.data(), 48, 64, 0);
    Denoiser engine(DetectCpuFeatures(), DenoiserOptions{.keepAlpha = false});
    FilterParameters p;
    p.lumaLevel = 14;
    p.chromaLevel = 45;
    p.sharp = 1.3f;
    for (int i = 0; i < 6; ++i) p.levelOn[i] = i < 4;
    p.vhs = true;
    ASSERT_EQ(engine.Configure({64, 48, 256}, p), DenoiserStatus::Ok);
    engine.Process(PictureOver(source.data(), engine.Geometry(), RowOrder::BottomUp),
                   PictureOver(expected.data(), engine.Geometry(), RowOrder::BottomUp));
    if (Is64()) SetAlphaOpaque(expected.data(), 48, 64, 0);
    EXPECT_EQ(std::memcmp(d.FFilteredBitmap.Bits(), expected.data(), expected.size()), 0);
    EXPECT_NE(std::memcmp(d.FFilteredBitmap.Bits(), source.data(), source.size()), 0);

    // Truncated, not rounded: 25 / 1.42 is 17.6. (The 32-bit dialog filters
    // on the change, the 64-bit one when the slider is let go.)
    d.TBCLevel.SetPosition(25);
    d.TBCLevel.MouseUp(TMouseButton::Left, 0, 0, 0);
    EXPECT_EQ(d.FPreviewEngine->Parameters().chromaLevel, 17);
}

TEST_P(PreviewFlavours, RefusesReentry) {
    HostFrame frame(16, 16);
    TFMSettings d(app, GetParam());
    Open(d, &frame, PreviewSettings(-1.0f));
    d.FFilteredBitmap.SetSize(16, 16);
    d.FPreviewBusy = true;
    d.RunPreview();
    EXPECT_TRUE(d.FPreviewBusy);
    EXPECT_EQ(d.FFilteredBitmap.Pixel(3, 3), 0u);
    d.FPreviewBusy = false;
    d.RunPreview();
    EXPECT_FALSE(d.FPreviewBusy);
    EXPECT_NE(d.FFilteredBitmap.Pixel(3, 3), 0u);
}

TEST_P(PreviewFlavours, ZoomAndPanNeverFilterButALetGoSliderDoes) {
    HostFrame frame(954, 662);
    TFMSettings d(app, GetParam());
    Open(d, &frame, PreviewSettings(2.0f));
    d.FFilteredBitmap.SetSize(954, 662);  // all zero
    Drag(100, 100, 300, 200)(d);
    d.TBS.SetPosition(300);
    d.TBX.SetPosition(100);
    d.TBY.SetPosition(300);
    d.PaintBox.MouseWheel(0, 120, {1, 1});
    EXPECT_EQ(d.FFilteredBitmap.Pixel(477, 331), 0u);
    d.CBVHS.Click();
    EXPECT_NE(d.FFilteredBitmap.Pixel(477, 331), 0u);
}

// A fetch that fails, or hands out a frame that cannot be copied, leaves the
// pane black and filters nothing; the rest of the dialog works.
TEST_P(PreviewFlavours, WithoutAFrameThePaneIsBlackAndNothingIsFiltered) {
    struct Bad {
        const char* name;
        std::function<void(HostFrame&)> spoil;
    };
    const Bad cases[] = {
        {"no fetch function", nullptr},
        {"fetch fails", [](HostFrame& f) { f.fails = true; }},
        {"no width", [](HostFrame& f) { f.width = 0; }},
        {"rows shorter than the width", [](HostFrame& f) { f.rowBytes = 4 * f.width - 4; }},
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.name);
        HostFrame frame(40, 30);
        if (bad.spoil) bad.spoil(frame);
        TFMSettings d(app, GetParam());
        Open(d, bad.spoil ? &frame : nullptr, PreviewSettings(-1.0f));
        EXPECT_TRUE(d.FSourceBitmap.Empty());
        EXPECT_TRUE(d.FFilteredBitmap.Empty());
        EXPECT_FALSE(d.FPreviewEngine->Ready());
        EXPECT_EQ(d.LScale.Caption(), "100%");
        d.PaintBox.SetColor(clWhite);
        const TBitmap32& picture = d.PaintBox.Paint();
        for (int y = 0; y < picture.Height(); y += 7)
            for (int x = 0; x < picture.Width(); x += 7) ASSERT_EQ(picture.Pixel(x, y), kBlack) << x << "," << y;
        d.TBLLevel.SetPosition(30);
        d.TBLLevel.MouseUp(TMouseButton::Left, 0, 0, 0);
        d.PaintBox.MouseWheel(0, 120, {1, 1});
        Drag(1, 1, 50, 50)(d);
        EXPECT_EQ(d.LILLevel.Caption(), "30");
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, PreviewFlavours,
                         ::testing::Values(DialogFlavour::Module64, DialogFlavour::Module32),
                         [](const auto& info) {
                             return info.param == DialogFlavour::Module64 ? std::string("Module64")
                                                                          : std::string("Module32");
                         });

// ---- painting -------------------------------------------------------------------

// On a 10 x 6 paint box with a white background (so that only what is drawn
// is black), and a filtered bitmap replaced by a known pattern.
class PaintBoxPicture : public PreviewPane {
protected:
    const TBitmap32& PaintOn(int frameWidth, int frameHeight) {
        frame_ = std::make_unique<HostFrame>(frameWidth, frameHeight);
        dialog.PaintBox.SetBounds(1, 1, 10, 6);
        dialog.PaintBox.SetColor(clWhite);
        Open(dialog, frame_.get(), PreviewSettings(1.0f));
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x) dialog.FFilteredBitmap.SetPixel(x, y, Filtered(x, y));
        return dialog.PaintBox.Paint();
    }
    static uint32_t Filtered(int x, int y) { return 0xFF000000u | uint32_t(0x10 * x + y) << 8 | 0x33; }
    uint32_t Source(int x, int y) const { return dialog.FSourceBitmap.Pixel(x, y); }
    static uint32_t Inverse(uint32_t argb) { return 0xFF000000u | (~argb & 0xFFFFFF); }

    std::unique_ptr<HostFrame> frame_;
    TFMSettings dialog{app, DialogFlavour::Module64};
};

TEST_F(PaintBoxPicture, NarrowFrameGetsBarsLeftAndRight) {
    // Fit 2.5 across at 100 %: the view is frame columns -3 to 7, split at 2.
    const TBitmap32& p = PaintOn(4, 6);
    ASSERT_EQ(Rect(dialog.FViewLeft, dialog.FViewTop, dialog.FViewRight, dialog.FViewBottom), Rect(-3, 0, 7, 6));
    for (int y = 0; y < 6; ++y) {
        SCOPED_TRACE(y);
        const std::vector<uint32_t> want = {kBlack,      kBlack,         kBlack,         Source(0, y),
                                            Source(1, y), Inverse(Filtered(2, y)), Filtered(3, y), kBlack,
                                            kBlack,      kBlack};
        for (int x = 0; x < 10; ++x) EXPECT_EQ(p.Pixel(x, y), want[size_t(x)]) << x;
    }
}

TEST_F(PaintBoxPicture, FlatFrameGetsBarsTopAndBottom) {
    // Fit 3 down at 100 %: the view is frame rows -2 to 4.
    const TBitmap32& p = PaintOn(10, 2);
    ASSERT_EQ(Rect(dialog.FViewLeft, dialog.FViewTop, dialog.FViewRight, dialog.FViewBottom), Rect(0, -2, 10, 4));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const bool onFrame = y == 2 || y == 3;
            uint32_t want = !onFrame ? kBlack : x < 5 ? Source(x, y - 2) : Filtered(x, y - 2);
            if (x == 5) want = Inverse(want);
            EXPECT_EQ(p.Pixel(x, y), want);
        }
}

TEST_F(PaintBoxPicture, ZoomStretchesBothHalvesOverTheSameFramePart) {
    // 200 % on a 20 x 12 frame: columns 5 to 10 and rows 3 to 9, each frame
    // pixel two screen pixels wide; no bars.
    frame_ = std::make_unique<HostFrame>(20, 12);
    dialog.PaintBox.SetBounds(1, 1, 10, 6);
    dialog.PaintBox.SetColor(clWhite);
    Open(dialog, frame_.get(), PreviewSettings(2.0f));
    ASSERT_EQ(Rect(dialog.FViewLeft, dialog.FViewTop, dialog.FViewRight, dialog.FViewBottom), Rect(7, 4, 12, 7));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) dialog.FFilteredBitmap.SetPixel(x, y, Filtered(x, y));
    const TBitmap32& p = dialog.PaintBox.Paint();
    for (int y = 0; y < 6; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(p.Pixel(0, y), Source(7, 4 + y / 2));
        EXPECT_EQ(p.Pixel(4, y), Source(8, 4 + y / 2));
        EXPECT_EQ(p.Pixel(5, y), Inverse(Filtered(9, 4 + y / 2)));
        EXPECT_EQ(p.Pixel(9, y), Filtered(11, 4 + y / 2));
    }
}

}  // namespace
}  // namespace corvane::ui
