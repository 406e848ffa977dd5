// corvane tune under Xvfb: the screenshot of the settings dialog has the
// client area's size and shows the controls where the layout puts them.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, top line first
    int Luma(int x, int y) const {
        const uint8_t* p = &rgb[3 * (size_t(y) * size_t(width) + size_t(x))];
        return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
    }
    bool Black(int x, int y) const { return Luma(x, y) == 0; }
};

bool ReadPng(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

std::string RunCommand(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        if (pclose(pipe) != 0) out += "(failed)";
    }
    return out;
}

TEST(TuneScreenshot, ShowsTheDialogsClientAreaWithTheControlsInPlace) {
    TempFolder folder;
    std::string clip(320 * 240 * 4, '\0');
    for (size_t i = 0; i < clip.size(); ++i) clip[i] = char((i * 7) % 251);
    const std::string clipPath = folder.Write("clip.bgra", clip);
    const std::string shot = folder.Path("dialog.png");
    const std::string printed = RunCommand("APPDATA='" + folder.Root() + "' xvfb-run -a '" CORVANE_TOOL
                                    "' tune --raw --size 320x240 --screenshot '" + shot + "' '" + clipPath +
                                    "' 2>/dev/null");
    // Cancelled: the instance keeps the settings of a new one.
    EXPECT_NE(printed.find("LuminanceLevel=20\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("AdvancedSettings=0\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("(failed)"), std::string::npos) << printed;

    Picture p;
    ASSERT_TRUE(ReadPng(shot, p));
    ASSERT_EQ(p.width, 791);
    ASSERT_EQ(p.height, 436);

    // The paint box (inside the preview panel at 267, 0) is black without a
    // preview, and nothing beside it is.
    for (auto [x, y] : {std::pair{268, 1}, {744, 1}, {268, 331}, {744, 331}, {500, 150}}) EXPECT_TRUE(p.Black(x, y));
    for (auto [x, y] : {std::pair{267, 150}, {745, 150}, {500, 0}, {500, 332}}) EXPECT_FALSE(p.Black(x, y)) << x << "," << y;

    // Each button shows its caption inside its box, and the gap between two
    // buttons is plain background.
    struct Box {
        const char* name;
        int left, top, width, height;
    };
    for (const Box& b : {Box{"BCancel", 484, 391, 92, 29}, Box{"BOk", 582, 391, 92, 29}, Box{"BApply", 681, 391, 92, 29}}) {
        SCOPED_TRACE(b.name);
        int ink = 0;
        for (int y = b.top + 6; y < b.top + b.height - 6; ++y)
            for (int x = b.left + 10; x < b.left + b.width - 10; ++x) ink += p.Luma(x, y) < 100;
        EXPECT_GT(ink, 15);
    }
    const int background = p.Luma(578, 405);
    for (int y = 388; y < 424; ++y)
        for (int x = 577; x <= 580; ++x) ASSERT_EQ(p.Luma(x, y), background) << x << "," << y;
}

// How many pixels of the box are dark (text) and how many are blue (a link).
struct Ink {
    int dark = 0, blue = 0;
};
Ink InkIn(const Picture& p, int left, int top, int width, int height) {
    Ink ink;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            const uint8_t* px = &p.rgb[3 * (size_t(y) * size_t(p.width) + size_t(x))];
            ink.dark += p.Luma(x, y) < 100;
            ink.blue += px[2] > 150 && px[0] < 100 && px[1] < 100;
        }
    }
    return ink;
}

TEST(TuneScreenshot, OpensProfilesAndAboutFromTheDialogsMenu) {
    TempFolder folder;
    const std::string clipPath = folder.Write("clip.bgra", std::string(64 * 48 * 4, '\x40'));
    const std::string profileFolder = folder.Path("Tarnwell/Corvane for Adobe Premiere");
    std::filesystem::create_directories(profileFolder);
    std::ofstream(profileFolder + "/Corvane Common Settings.ini", std::ios::binary)
        << "[common]\r\nFormat=\"CorvaneFilter\"\r\n\r\n[Webcam]\r\nLuminanceLevel=\"6\"\r\n\r\n"
           "[Old tapes]\r\nLuminanceLevel=\"18\"\r\n";
    struct Case {
        const char* item;
        int width, height;
    };
    for (const Case& c : {Case{"Profiles", 300, 287}, Case{"About", 399, 132}}) {
        SCOPED_TRACE(c.item);
        const std::string shot = folder.Path(std::string(c.item) + ".png");
        const std::string printed =
            RunCommand("APPDATA='" + folder.Root() + "' xvfb-run -a '" CORVANE_TOOL
                       "' tune --raw --size 64x48 --menu '" + c.item + "' --screenshot '" + shot + "' '" + clipPath +
                       "' 2>&1");
        EXPECT_EQ(printed.find("(failed)"), std::string::npos) << printed;
        Picture p;
        ASSERT_TRUE(ReadPng(shot, p));
        ASSERT_EQ(p.width, c.width);
        ASSERT_EQ(p.height, c.height);
        if (std::string(c.item) == "Profiles") {
            // Two rows of names in the list (sorted: "Old tapes", "Webcam"),
            // and every button shows its caption.
            EXPECT_GT(InkIn(p, 12, 19, 100, 14).dark, 15);
            EXPECT_GT(InkIn(p, 12, 33, 100, 16).dark, 15);
            for (auto [x, y, w, h] : {std::tuple{212, 15, 80, 24}, {212, 47, 80, 24}, {212, 151, 80, 24},
                                      {212, 183, 80, 24}, {212, 214, 80, 24}, {8, 248, 92, 29}, {104, 248, 92, 29},
                                      {200, 248, 92, 29}})
                EXPECT_GT(InkIn(p, x + 8, y + 5, w - 16, h - 10).dark, 10) << x << "," << y;
        } else {
            EXPECT_GT(InkIn(p, 40, 14, 319, 21).dark, 100);  // the bold title
            EXPECT_GT(InkIn(p, 24, 68, 362, 17).blue, 100);  // the link
            EXPECT_GT(InkIn(p, 164, 101, 76, 16).dark, 10);  // OK
        }
    }
}

TEST(TuneScreenshot, NeedsADisplayAndSaysSo) {
    TempFolder folder;
    const std::string clipPath = folder.Write("clip.bgra", std::string(16 * 16 * 4, '\0'));
    const std::string said = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" CORVANE_TOOL
                                 "' tune --raw --size 16x16 '" + clipPath + "' 2>&1");
    EXPECT_NE(said.find("corvane tune: no display"), std::string::npos) << said;
}

}  // namespace
}  // namespace corvane
