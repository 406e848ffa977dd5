// A picture of a window as the screen shows it, for the checks of what a
// window shows and for the screenshots that the Windows tests leave in the
// build folder (BMP files).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

namespace corvane::testing {

// Pixels in the system's byte order (blue, green, red, then 0xFF), rows
// top-down.
struct WindowPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
    const uint8_t* At(int x, int y) const { return &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// 32 bits per pixel, top-down rows.
inline BITMAPINFOHEADER TopDownInfo(int width, int height) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = -height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    return info;
}

// The window (frame included) and everything on it; empty when the window
// has no area.
inline WindowPicture ReadWindow(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    RECT r;
    WindowPicture picture;
    if (!GetWindowRect(window, &r) || r.right <= r.left || r.bottom <= r.top) return picture;
    picture.width = r.right - r.left;
    picture.height = r.bottom - r.top;

    BITMAPINFOHEADER info = TopDownInfo(picture.width, picture.height);
    // A true-colour bitmap of its own: the display may have fewer colours.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, picture.width, picture.height, WHITENESS);
    // Read from the window's own surface, which holds what the window and
    // its controls drew: the screen of a virtual display need not.
    HDC own = GetWindowDC(window);
    BitBlt(memory, 0, 0, picture.width, picture.height, own, 0, 0, SRCCOPY);
    ReleaseDC(window, own);
    GdiFlush();
    SelectObject(memory, previous);
    if (bits != nullptr) {
        const auto* first = static_cast<const uint8_t*>(bits);
        picture.bgra.assign(first, first + size_t(picture.width) * size_t(picture.height) * 4);
    }
    // The system's drawing leaves the fourth byte 0; the picture is opaque.
    for (size_t i = 3; i < picture.bgra.size(); i += 4) picture.bgra[i] = 0xFF;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (picture.bgra.empty()) picture.width = picture.height = 0;
    return picture;
}

// `picture` as a 32-bit BMP file; false when it is empty or the file cannot
// be written.
inline bool WriteBmp(const WindowPicture& picture, const std::string& path) {
    if (picture.bgra.empty()) return false;
    const BITMAPINFOHEADER info = TopDownInfo(picture.width, picture.height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = DWORD(file.bfOffBits + picture.bgra.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(reinterpret_cast<const char*>(picture.bgra.data()), std::streamsize(picture.bgra.size()));
    return bool(out);
}

// The window and everything on it, written into `path` as a 32-bit BMP.
inline bool CaptureWindow(HWND window, const std::string& path) { return WriteBmp(ReadWindow(window), path); }

}  // namespace corvane::testing
