// Bitmaps and the canvas: memory order, drawing and stretched copies.
#include <gtest/gtest.h>

#include "ui/forms/controls.h"
#include "ui/forms/graphics.h"

namespace corvane::forms {
namespace {

// Checks the 32-bit bitmap and canvas. Bitmaps keep rows bottom-up with bytes in blue, green, red,
// alpha order, and rectangles and lines leave their far edge undrawn. A NotXor pen inverts what it
// crosses, so a second pass restores it, while StretchDraw and CopyRect scale and skip destination
// pixels that have no source. A paint box clears to its colour before running OnPaint. These
// constants are the ARGB values that Pixel returns.
constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000;

TEST(Bitmap, RowsAreKeptBottomUpInMemory) {
    TBitmap32 b(3, 4);
    EXPECT_EQ(b.RowBytes(), 12);
    EXPECT_EQ(b.ScanLine(3), b.Bits());  // the bottom line is memory row 0
    EXPECT_EQ(b.ScanLine(0), b.Bits() + 3 * 12);
    b.SetPixel(1, 0, 0x80112233);
    // Pixel x = 1 of the top line starts 4 bytes into that memory row.
    const uint8_t* top = b.Bits() + 3 * 12 + 4;
    EXPECT_EQ(top[0], 0x33);  // blue, green, red, alpha
    EXPECT_EQ(top[1], 0x22);
    EXPECT_EQ(top[2], 0x11);
    EXPECT_EQ(top[3], 0x80);
    b.SetSize(-1, 5);
    EXPECT_TRUE(b.Empty());
}

TEST(Canvas, RectanglesAndLinesExcludeTheirFarEdges) {
    TBitmap32 b(6, 5);
    TCanvas c(b);
    c.Brush.Color = clWhite;
    c.FillRect(Rect(0, 0, 6, 5));
    c.Brush.Color = clRed;
    c.Pen.Color = clBlack;
    c.Rectangle(1, 1, 5, 4);  // outline x 1..4, y 1..3; interior x 2..3, y 2
    EXPECT_EQ(b.Pixel(1, 1), kBlack);
    EXPECT_EQ(b.Pixel(4, 3), kBlack);
    EXPECT_EQ(b.Pixel(2, 2), kRed);
    // x = 5 and y = 4 are the far edges given to Rectangle, so they stay white.
    EXPECT_EQ(b.Pixel(5, 3), kWhite);
    EXPECT_EQ(b.Pixel(4, 4), kWhite);

    c.MoveTo(0, 0);
    c.LineTo(0, 4);
    EXPECT_EQ(b.Pixel(0, 3), kBlack);
    EXPECT_EQ(b.Pixel(0, 4), kWhite);  // the end point stays
    EXPECT_EQ(c.PenPos, (TPoint{0, 4}));
}

TEST(Canvas, NotXorLineInvertsWhatItCrossesAndASecondOneRestoresIt) {
    TBitmap32 b(4, 4);
    TCanvas c(b);
    c.Brush.Color = clRed;
    c.FillRect(Rect(0, 0, 4, 2));
    c.Brush.Color = clWhite;
    c.FillRect(Rect(0, 2, 4, 4));
    c.Pen.Mode = TPenMode::NotXor;
    c.MoveTo(2, 0);
    c.LineTo(2, 4);
    // Red 0xFFFF0000 comes back with its colour bits flipped and its alpha kept at 0xFF.
    EXPECT_EQ(b.Pixel(2, 0), 0xFF00FFFFu);  // red inverted
    EXPECT_EQ(b.Pixel(2, 3), kBlack);       // white inverted
    EXPECT_EQ(b.Pixel(1, 3), kWhite);
    c.MoveTo(2, 0);
    c.LineTo(2, 4);
    EXPECT_EQ(b.Pixel(2, 0), kRed);
    EXPECT_EQ(b.Pixel(2, 3), kWhite);
}

TEST(Canvas, CopyRectStretchesAndLeavesPixelsWithoutSource) {
    TBitmap32 src(2, 2);
    src.SetPixel(0, 0, 0xFF000001);
    src.SetPixel(1, 0, 0xFF000002);
    src.SetPixel(0, 1, 0xFF000003);
    src.SetPixel(1, 1, 0xFF000004);
    TBitmap32 dst(6, 4);
    TCanvas c(dst);
    // The 2 x 2 source fills a 4 x 4 rectangle, so each source pixel covers a 2 x 2 block: (1, 1)
    // comes from (0, 0), (2, 1) from (1, 0), and (3, 3) from (1, 1).
    c.StretchDraw(Rect(0, 0, 4, 4), src);  // doubled
    EXPECT_EQ(dst.Pixel(1, 1), 0xFF000001u);
    EXPECT_EQ(dst.Pixel(2, 1), 0xFF000002u);
    EXPECT_EQ(dst.Pixel(3, 3), 0xFF000004u);
    EXPECT_EQ(dst.Pixel(4, 0), 0u);  // outside the destination rectangle

    TBitmap32 out(4, 2);
    TCanvas o(out);
    o.Brush.Color = clBlack;
    o.FillRect(Rect(0, 0, 4, 2));
    // The two rectangles are the same size, so the copy is 1:1. Destination x 0 and 1 map to
    // source x -2 and -1 and keep their black, while x 2 and 3 take source columns 0 and 1.
    o.CopyRect(Rect(0, 0, 4, 2), src, Rect(-2, 0, 2, 2));  // left half lies outside the source
    EXPECT_EQ(out.Pixel(0, 0), kBlack);
    EXPECT_EQ(out.Pixel(1, 1), kBlack);
    EXPECT_EQ(out.Pixel(2, 0), 0xFF000001u);
    EXPECT_EQ(out.Pixel(3, 1), 0xFF000004u);
}

TEST(PaintBox, PaintClearsToItsColourAndRunsOnPaint) {
    TPaintBox box("PaintBox");
    box.SetBounds(0, 0, 3, 2);
    box.SetColor(clWhite);
    int painted = 0;
    box.OnPaint = [&](TControl&) {
        ++painted;
        box.Canvas().Pen.Color = clBlack;
        box.Canvas().MoveTo(0, 0);
        box.Canvas().LineTo(2, 0);
    };
    // A new paint box starts invalid; Paint repaints it and clears the flag, and Invalidate sets
    // the flag again.
    EXPECT_TRUE(box.Invalid());
    const TBitmap32& picture = box.Paint();
    EXPECT_FALSE(box.Invalid());
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Pixel(1, 0), kBlack);
    // LineTo(2, 0) leaves its end point undrawn, so (2, 0) keeps the white background.
    EXPECT_EQ(picture.Pixel(2, 0), kWhite);
    EXPECT_EQ(picture.Pixel(0, 1), kWhite);
    box.Invalidate();
    EXPECT_TRUE(box.Invalid());
}

}  // namespace
}  // namespace corvane::forms
