// The preview pane on Qt's offscreen platform: the paint box shows the
// canvas picture upright, the mouse on it zooms and pans, and the scroll
// sliders mark the visible part.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <optional>
#include <vector>

#include "profiles/profile_store.h"
#include "tests/qt/qt_application.h"
#include "tests/support/temp_folder.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/qt/qt_backend.h"

namespace corvane::ui::qt {
namespace {

// A bottom-up frame: the upper half of the picture red, the lower half blue,
// with a little texture so that the filter has something to do.
struct TwoToneFrame {
    int32_t width, height;
    std::vector<uint8_t> memory;
    TwoToneFrame(int32_t w, int32_t h) : width(w), height(h), memory(size_t(w) * h * 4) {
        for (int32_t row = 0; row < h; ++row)
            for (int32_t x = 0; x < w; ++x) {
                const bool upper = row >= h / 2;  // memory rows run bottom-up
                uint8_t* p = &memory[(size_t(row) * w + x) * 4];
                const uint8_t grain = uint8_t((x * 7 + row * 5) % 13);
                p[0] = uint8_t(upper ? 30 + grain : 200 + grain);
                p[1] = uint8_t(30 + grain);
                p[2] = uint8_t(upper ? 200 + grain : 30 + grain);
                p[3] = 0;
            }
    }
    FetchPreviewFrame Fetcher() {
        return [this](int32_t) {
            return std::optional<ConstPicture>({width, height, 4 * width, RowOrder::BottomUp, memory.data()});
        };
    }
};

class PreviewWidgets : public ::testing::Test {
protected:
    PreviewWidgets() : appData_("APPDATA", folder_.Root()) {
        testing::TestApplication();
        SetProfileFolder(kProfileHostName);
    }
    ~PreviewWidgets() override { SetProfileFolder(kProfileHostName); }

    void Open(TwoToneFrame& frame, float scale, float centerX = 0.5f, float centerY = 0.5f) {
        dialog.FSettings = BuiltInSettings();
        dialog.FSettings.PreviewScaleX = dialog.FSettings.PreviewScaleY = scale;
        dialog.FSettings.PreviewCenterX = centerX;
        dialog.FSettings.PreviewCenterY = centerY;
        dialog.FSettingsGiven = true;
        dialog.FLevelDivisor = 1.42f;
        dialog.FFetchFrame = frame.Fetcher();
        dialog.Show();
        QApplication::processEvents();
    }
    QWidget* Widget(const char* name) { return backend.WidgetOf(dialog)->findChild<QWidget*>(name); }
    QImage Grab(const char* name) { return Widget(name)->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    TempFolder folder_;
    ScopedEnv appData_;
    QtFormBackend backend;
    ScriptedMessageBoxes boxes;
    forms::ScriptedFileDialogs files;
    TApplication app{backend, boxes, files};
    TFMSettings dialog{app, DialogFlavour::Module64};
};

TEST_F(PreviewWidgets, PaintBoxShowsBeforeAndAfterUpright) {
    TwoToneFrame frame(477, 331);  // as large as the paint box: 100 %, whole frame
    Open(frame, -1.0f);
    const QImage shown = Grab("PaintBox");
    ASSERT_EQ(shown.size(), QSize(477, 331));
    // Left of the divider the frame as fetched, right of it the filtered frame,
    // pixel for pixel; the top of the picture (red) at the top.
    for (int y : {3, 100, 160, 170, 330})
        for (int x : {0, 120, 237, 239, 400, 476}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const TBitmap32& from = x < 238 ? dialog.FSourceBitmap : dialog.FFilteredBitmap;
            EXPECT_EQ(shown.pixel(x, y) & 0xFFFFFF, from.Pixel(x, y) & 0xFFFFFF);
        }
    for (int x : {10, 400}) {
        EXPECT_GT(qRed(shown.pixel(x, 10)), 150);
        EXPECT_LT(qBlue(shown.pixel(x, 10)), 90);
        EXPECT_GT(qBlue(shown.pixel(x, 320)), 150);
        EXPECT_LT(qRed(shown.pixel(x, 320)), 90);
    }
    // The divider inverts what it crosses.
    EXPECT_EQ(shown.pixel(238, 10) & 0xFFFFFF, ~dialog.FFilteredBitmap.Pixel(238, 10) & 0xFFFFFF);
}

TEST_F(PreviewWidgets, WheelAndDragOnThePaintBoxZoomAndPan) {
    TwoToneFrame frame(954, 662);
    Open(frame, -1.0f);
    QWidget* box = Widget("PaintBox");
    QWheelEvent notch(QPointF(100, 100), box->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &notch);
    EXPECT_EQ(dialog.TBS.Position(), 112);
    EXPECT_FLOAT_EQ(dialog.FScaleX, 1.12f);
    EXPECT_EQ(static_cast<QSlider*>(Widget("TBS"))->value(), 112);

    // 106.848 screen pixels are a fifth of the frame's width at 112 %.
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(box, QPoint(250, 150));
    QTest::mouseMove(box, QPoint(193, 200));
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(193, 200));
    EXPECT_NEAR(dialog.FCenterX, 0.5 + 107.0 / (477 * 1.12), 1e-6);
    EXPECT_FLOAT_EQ(dialog.FCenterY, 0.5f);
    EXPECT_FALSE(dialog.FDragging);
    EXPECT_EQ(static_cast<QSlider*>(Widget("TBX"))->value(), dialog.TBX.Position());
    // The picture follows: the left edge shows frame column FViewLeft.
    QApplication::processEvents();
    EXPECT_EQ(Grab("PaintBox").pixel(0, 0) & 0xFFFFFF, dialog.FSourceBitmap.Pixel(dialog.FViewLeft, dialog.FViewTop) & 0xFFFFFF);
}

// Columns (rows for a vertical slider) where the two pictures differ.
std::pair<int, int> DifferingSpan(const QImage& a, const QImage& b, bool vertical) {
    int first = INT32_MAX, last = -1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                const int at = vertical ? y : x;
                first = std::min(first, at);
                last = std::max(last, at);
            }
    return {first, last};
}

TEST_F(PreviewWidgets, ScrollSlidersMarkTheVisiblePart) {
    // At 200 % a quarter of the frame's width shows; at centre 0.25 that is
    // the slider's selection 50 to 150 of 0 to 400.
    TwoToneFrame frame(954, 662);
    Open(frame, 2.0f, 0.25f, 0.75f);
    ASSERT_EQ(dialog.TBX.SelStart(), 50);
    ASSERT_EQ(dialog.TBX.SelEnd(), 150);
    ASSERT_EQ(dialog.TBY.SelStart(), 250);
    ASSERT_EQ(dialog.TBY.SelEnd(), 350);
    for (TTrackBar* bar : {&dialog.TBX, &dialog.TBY}) {
        SCOPED_TRACE(bar->Name());
        const bool vertical = bar == &dialog.TBY;
        const QImage marked = Grab(bar->Name().c_str());
        const int start = bar->SelStart(), end = bar->SelEnd();
        bar->SetSelection(0, 0);
        const QImage plain = Grab(bar->Name().c_str());
        bar->SetSelection(start, end);
        const auto [first, last] = DifferingSpan(marked, plain, vertical);
        ASSERT_GE(last, 0) << "no selection drawn";
        // The mark lies over the selected quarter: within the first half of
        // a horizontal slider and the lower half of the vertical one (its
        // minimum at the top).
        const int length = vertical ? marked.height() : marked.width();
        EXPECT_GT(last - first, length / 5);
        if (vertical) {
            EXPECT_GT(first, length / 2);
        } else {
            EXPECT_LT(last, length / 2);
        }
    }
}

}  // namespace
}  // namespace corvane::ui::qt
