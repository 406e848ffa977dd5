// Plain value types of the form layer: geometry, colours, fonts, input state
// and the codes that forms, keys and modal runs use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvane::forms {

struct TPoint {
    int X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};

// A rectangle by its edges; Right and Bottom are exclusive, as in the
// classic toolkits' TRect.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }
inline TRect Bounds(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

// Colours as 0x00BBGGRR, the classic layout. A few system colours are
// symbolic: a backend maps them to its palette.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clSystemColor = 0x80000000;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clDefault = 0x20000000;

// The RGB value of a colour; system colours get the usual light-theme values.
uint32_t ColorToRGB(TColor color);

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = 15;  // pixel size of the type
    bool Bold = false;
    TColor Color = clWindowText;
    bool operator==(const TFont&) const = default;
};

enum class TMouseButton { Left, Right, Middle };

// Shift state: keys and mouse buttons held during an input event.
using TShiftState = uint32_t;
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32;

// Virtual key codes, as the classic toolkits number them.
using TKey = uint16_t;
inline constexpr TKey VK_RETURN = 13, VK_ESCAPE = 27, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36,
                      VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_TAB = 9;

// Modal results.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;

enum class TCursor { Default, HandPoint };

class TControl;
using TNotifyEvent = std::function<void(TControl& sender)>;
using TMouseEvent = std::function<void(TControl& sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TControl& sender, TShiftState shift, int x, int y)>;
// Handlers may set `handled`; a wheel notch is a delta of 120.
using TMouseWheelEvent =
    std::function<void(TControl& sender, TShiftState shift, int wheelDelta, TPoint mousePos, bool& handled)>;
// Handlers may clear `key` (set it to 0) to consume the key.
using TKeyEvent = std::function<void(TControl& sender, TKey& key, TShiftState shift)>;

}  // namespace corvane::forms
