// A picture of a window as the screen shows it, written as a BMP file: the
// dialogs' screenshots that the Windows tests leave in the build folder.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

namespace corvane::testing {

// The window (frame included) and everything on it, painted into `path`
// as a 32-bit BMP. False when the
// window has no area or the file cannot be written.
inline bool CaptureWindow(HWND window, const std::string& path) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;

    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;  // bottom-up rows, as a BMP file keeps them
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    // A true-colour bitmap of its own: the display may have fewer colours
    // (a virtual X server's default depth is 8 bits).
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, width, height, WHITENESS);
    // Read from the window's own surface, which holds what the window and
    // its controls drew: the screen of a virtual display need not.
    HDC own = GetWindowDC(window);
    BitBlt(memory, 0, 0, width, height, own, 0, 0, SRCCOPY);
    ReleaseDC(window, own);
    GdiFlush();
    SelectObject(memory, previous);
    std::vector<uint8_t> pixels;
    if (bits != nullptr) {
        const auto* first = static_cast<const uint8_t*>(bits);
        pixels.assign(first, first + size_t(width) * size_t(height) * 4);
    }
    // The system's drawing leaves the fourth byte 0; the picture is opaque.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (pixels.empty()) return false;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = DWORD(file.bfOffBits + pixels.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
    return bool(out);
}

}  // namespace corvane::testing
