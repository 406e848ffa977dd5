/*
 * Converts colours to pixels and draws into 32-bit bitmaps whose pixels are the bytes blue, green,
 * red, alpha. TCanvas paints the brush through a fill clipped to the bitmap, and the pen pixel by
 * pixel through PenPixel, which skips pixels outside the bitmap and applies the pen mode. CopyRect
 * scales by nearest-pixel sampling.
 */
#include "ui/forms/graphics.h"

#include <algorithm>
#include <cstdlib>

namespace corvane::forms {

// Listed symbolic colours get fixed RGB values; any other colour keeps only its low 24 bits.
uint32_t ColorToRGB(TColor color) {
    switch (color) {
        case clBtnFace: return 0xF0F0F0;
        case clWindowText: return 0x000000;
        case clDefault: return 0xFFFFFF;
        default: return color & 0xFFFFFF;
    }
}

// Swaps red and blue from the colour layout into 0xAARRGGBB with alpha 255: clRed 0x0000FF gives
// 0xFFFF0000.
uint32_t ColorToPixel(TColor color) {
    const uint32_t bgr = ColorToRGB(color);  // 0x00BBGGRR
    const uint32_t r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Sides are clamped to zero first, so the byte count cannot be negative; assign also clears every
// pixel.
void TBitmap32::SetSize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    bits_.assign(size_t(width_) * size_t(height_) * 4, 0);
}

uint32_t TBitmap32::Pixel(int x, int y) const {
    // ScanLine turns the picture row into its bottom-up memory row; x is not checked here, and the
    // canvas clips before it calls.
    const uint8_t* p = ScanLine(y) + 4 * x;
    // Reads the bytes little-endian, so byte 0 (blue) is the lowest byte of the result.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void TBitmap32::SetPixel(int x, int y, uint32_t argb) {
    uint8_t* p = ScanLine(y) + 4 * x;
    p[0] = uint8_t(argb);
    p[1] = uint8_t(argb >> 8);
    p[2] = uint8_t(argb >> 16);
    p[3] = uint8_t(argb >> 24);
}

namespace {

// A rectangle wholly outside the bitmap comes back with Left >= Right or Top >= Bottom, so the
// callers' loops run zero times.
TRect Clip(const TRect& r, const TBitmap32& b) {
    return {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, b.Width()), std::min(r.Bottom, b.Height())};
}

void Fill(TBitmap32& target, const TRect& r, uint32_t pixel) {
    const TRect c = Clip(r, target);
    for (int y = c.Top; y < c.Bottom; ++y)
        for (int x = c.Left; x < c.Right; ++x) target.SetPixel(x, y, pixel);
}

}  // namespace

void TCanvas::FillRect(const TRect& r) {
    if (Brush.Style == TBrushStyle::Solid) Fill(*target_, r, ColorToPixel(Brush.Color));
}

void TCanvas::PenPixel(int x, int y) {
    // Pixels off the bitmap are skipped, which is how lines and outlines are clipped.
    if (x < 0 || y < 0 || x >= target_->Width() || y >= target_->Height()) return;
    // Modes work on RGB only, and the result always gets alpha 255. With Xor, a white pen over
    // 0x123456 gives 0xEDCBA9, and drawing again restores the old value.
    const uint32_t pen = ColorToPixel(Pen.Color) & 0xFFFFFF;
    const uint32_t old = target_->Pixel(x, y) & 0xFFFFFF;
    uint32_t rgb = pen;
    switch (Pen.Mode) {
        case TPenMode::Copy: rgb = pen; break;
        case TPenMode::NotXor: rgb = ~(pen ^ old); break;
        case TPenMode::Xor: rgb = pen ^ old; break;
        case TPenMode::Not: rgb = ~old; break;
    }
    target_->SetPixel(x, y, 0xFF000000u | (rgb & 0xFFFFFF));
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    // Corners may come in either order; after the swaps, a rectangle with zero width or height
    // draws nothing.
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    if (x2 - x1 < 1 || y2 - y1 < 1) return;
    FillRect(Rect(x1, y1, x2, y2));
    if (Pen.Style == TPenStyle::Clear) return;
    // Top and bottom rows; the check keeps a one-pixel-high rectangle from drawing its row twice,
    // which would undo itself in the Xor modes.
    for (int x = x1; x < x2; ++x) {
        PenPixel(x, y1);
        if (y2 - 1 != y1) PenPixel(x, y2 - 1);
    }
    for (int y = y1 + 1; y < y2 - 1; ++y) {
        PenPixel(x1, y);
        if (x2 - 1 != x1) PenPixel(x2 - 1, y);
    }
}

void TCanvas::LineTo(int x, int y) {
    // Bresenham from the pen position; the end point is not drawn.
    int x0 = PenPos.X, y0 = PenPos.Y;
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    while (!(x0 == x && y0 == y)) {
        // A clear pen draws nothing, but the loop still walks to the end and PenPos moves.
        if (Pen.Style == TPenStyle::Solid) PenPixel(x0, y0);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    PenPos = {x, y};
}

namespace {

// The source coordinate that destination offset d (of n) samples, for a
// source span starting at `from` of length m: the nearest pixel centre.
int Sample(int from, int m, int d, int n) {
    // The centre of destination pixel d, mapped to the source as (2d+1)·m / 2n in 64 bits. With
    // m=4 and n=2, d=0 gives 1 and d=1 gives 3; with m=2 and n=4, d=0..3 give 0, 0, 1, 1.
    const int64_t scaled = (int64_t(2 * d + 1) * m) / (2 * int64_t(n));
    return from + int(scaled);
}

}  // namespace

void TCanvas::CopyRect(const TRect& dest, const TBitmap32& source, const TRect& sourceRect) {
    const int dw = dest.Width(), dh = dest.Height();
    const int sw = sourceRect.Width(), sh = sourceRect.Height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    const TRect c = Clip(dest, *target_);
    for (int y = c.Top; y < c.Bottom; ++y) {
        // Offsets are taken from the unclipped dest edge, so clipping does not shift the picture.
        const int sy = Sample(sourceRect.Top, sh, y - dest.Top, dh);
        if (sy < 0 || sy >= source.Height()) continue;
        for (int x = c.Left; x < c.Right; ++x) {
            const int sx = Sample(sourceRect.Left, sw, x - dest.Left, dw);
            if (sx < 0 || sx >= source.Width()) continue;
            target_->SetPixel(x, y, source.Pixel(sx, sy));
        }
    }
}

}  // namespace corvane::forms
