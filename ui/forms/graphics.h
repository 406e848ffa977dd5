// 32-bit bitmaps and the canvas that draws into them.
//
// A bitmap keeps its rows bottom-up in memory, like a device-independent
// bitmap: memory row 0 is the picture's bottom line, so a frame of the
// plug-in interface (also bottom-up) and a bitmap share one memory layout.
// Pixels are 4 bytes in the order blue, green, red, alpha.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/forms/types.h"

namespace corvane::forms {

class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(int width, int height) { SetSize(width, height); }

    // New size; every pixel becomes 0 (black, transparent). Negative sides
    // count as 0.
    void SetSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    int RowBytes() const { return 4 * width_; }

    // Picture row y, 0 being the top line.
    uint8_t* ScanLine(int y) { return bits_.data() + MemoryRowOffset(y); }
    const uint8_t* ScanLine(int y) const { return bits_.data() + MemoryRowOffset(y); }
    // The lowest memory row (the picture's bottom line); rows follow upward.
    uint8_t* Bits() { return bits_.data(); }
    const uint8_t* Bits() const { return bits_.data(); }

    // One pixel as 0xAARRGGBB (the bytes blue, green, red, alpha).
    uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t argb);

    // Brackets a direct write into the pixels; a backend may defer showing
    // the bitmap until the outermost EndUpdate.
    void BeginUpdate() { ++updating_; }
    void EndUpdate() {
        if (updating_ > 0) --updating_;
    }
    bool Updating() const { return updating_ > 0; }

private:
    size_t MemoryRowOffset(int y) const { return size_t(height_ - 1 - y) * size_t(RowBytes()); }

    int width_ = 0, height_ = 0;
    int updating_ = 0;
    std::vector<uint8_t> bits_;
};

// 0xAARRGGBB of a colour, alpha 255.
uint32_t ColorToPixel(TColor color);

enum class TPenMode { Copy, NotXor, Xor, Not };
enum class TPenStyle { Solid, Clear };
enum class TBrushStyle { Solid, Clear };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::Solid;
    TPenMode Mode = TPenMode::Copy;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::Solid;
};

// Draws into a bitmap in picture coordinates (0, 0 at the top left). All
// drawing is clipped to the bitmap.
class TCanvas {
public:
    explicit TCanvas(TBitmap32& target) : target_(&target) {}

    TPen Pen;
    TBrush Brush;
    TPoint PenPos;

    // The brush over the rectangle (right and bottom edges excluded).
    void FillRect(const TRect& r);
    // Interior with the brush, outline with the pen, inside the rectangle.
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void MoveTo(int x, int y) { PenPos = {x, y}; }
    // A line with the pen from the pen position up to, not including, (x, y).
    void LineTo(int x, int y);
    // Copies the source rectangle of `source` into `dest`, stretching or
    // shrinking (nearest pixel). Destination pixels whose source lies
    // outside `source` are left as they are.
    void CopyRect(const TRect& dest, const TBitmap32& source, const TRect& sourceRect);
    void StretchDraw(const TRect& dest, const TBitmap32& source) {
        CopyRect(dest, source, Rect(0, 0, source.Width(), source.Height()));
    }

    TBitmap32& Target() { return *target_; }

private:
    void PenPixel(int x, int y);

    TBitmap32* target_;
};

}  // namespace corvane::forms
