// corvane tune under Xvfb: the screenshot of the settings dialog has the
// client area's size and shows the controls where the layout puts them, and
// its preview shows the clip's frame before and after filtering, zoomed and
// panned by the scripted mouse as the view arithmetic says.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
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
    const std::string clipPath = folder.Write("clip one.bgra", clip);
    const std::string shot = folder.Path("dialog.png");
    const std::string printed = RunCommand("APPDATA='" + folder.Root() + "' xvfb-run -a '" CORVANE_TOOL
                                    "' tune --raw --size 320x240 --defaults --screenshot '" + shot + "' '" + clipPath +
                                    "' 2>/dev/null");
    // Cancelled: the instance keeps the settings it started from; with
    // --defaults and no default settings file, the plug-in's built-in ones.
    EXPECT_NE(printed.find("LuminanceLevel=20\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("AdvancedSettings=0\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("(failed)"), std::string::npos) << printed;
    // The dialog's Cancel wrote its defaults into a private folder, not the user's.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("Tarnwell"))) << "the user's profile folder was written";
    // With the settings comes the denoise command line that renders the clip
    // with them, whatever the default settings file holds; it runs.
    const std::string command = "corvane denoise --raw --size 320x240 --luma 20 --color 48 --spot 5 --sharp 1.15 "
                                "--no-vhs --no-dynamic '" + clipPath + "' '" + folder.Path("clip one-denoised.bgra") +
                                "'";
    ASSERT_NE(printed.find(command + "\n"), std::string::npos) << printed;
    EXPECT_EQ(RunCommand("'" CORVANE_TOOL "'" + command.substr(std::string("corvane").size()) + " 2>/dev/null && echo ran"),
              "ran\n");
    EXPECT_EQ(ReadBytes(folder.Path("clip one-denoised.bgra")).size(), clip.size());

    // Without --defaults the dialog opens on the starting point every front
    // end takes (here the suggestion for the frame shown, or the fixed start),
    // said first; the settings it prints on closing are those.
    const std::string started = RunCommand("APPDATA='" + folder.Root() + "' xvfb-run -a '" CORVANE_TOOL
                                           "' tune --raw --size 320x240 --screenshot '" + folder.Path("s.png") +
                                           "' '" + clipPath + "' 2>&1");
    ASSERT_NE(started.find("corvane tune: settings from "), std::string::npos) << started;
    const size_t options = started.find(": --luma ", started.find("corvane tune: settings from ")) + 2;
    const std::string line = started.substr(options, started.find(" --no-vhs", options) - options);
    EXPECT_NE(started.find("corvane denoise --raw --size 320x240 " + line), std::string::npos) << started;
    EXPECT_EQ(started.find("--luma 20 --color 48 --spot 5"), std::string::npos) << "not the plug-in's defaults";

    Picture p;
    ASSERT_TRUE(ReadPng(shot, p));
    ASSERT_EQ(p.width, 791);
    ASSERT_EQ(p.height, 436);

    // The paint box (inside the preview panel at 267, 0) shows the clip (see
    // below); its panel's edges are not black.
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

// ---- the preview ----------------------------------------------------------

// A 320 x 240 clip, top line first as the file holds it: the upper half red,
// the lower half blue, both grainy; green rises from 0 at the left edge to
// 255 at the right without grain, so it tells the frame column.
std::string PreviewClip() {
    std::string clip;
    uint32_t seed = 12345;
    const auto grain = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % 41) - 20;
    };
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool upper = y < 120;
            clip += char((upper ? 40 : 200) + grain());
            clip += char(x * 255 / 319);
            clip += char((upper ? 200 : 40) + grain());
            clip += char(255);
        }
    return clip;
}

int Green(const Picture& p, int x, int y) { return p.rgb[3 * (size_t(y) * size_t(p.width) + size_t(x)) + 1]; }
int Red(const Picture& p, int x, int y) { return p.rgb[3 * (size_t(y) * size_t(p.width) + size_t(x))]; }
int Blue(const Picture& p, int x, int y) { return p.rgb[3 * (size_t(y) * size_t(p.width) + size_t(x)) + 2]; }

// The visible part of the frame, as UpdateView computes it.
struct View {
    int left, top, right, bottom;
};

// The paint box lies at (268, 1) in the client area, 477 x 331.
constexpr int kBoxLeft = 268, kBoxTop = 1, kBoxWidth = 477, kBoxHeight = 331;

// The left half shows frame columns left to mid unfiltered, the rows top to
// bottom: the green ramp names the column under a screen column, and the
// red-blue edge (frame row 120) lies where the rows say.
void ExpectBeforeHalfShows(const Picture& p, const View& v) {
    const int mid = (v.left + v.right) / 2;
    for (int c : {5, 60, 120, 200, 230}) {
        const double column = v.left + (c + 0.5) * (mid - v.left) / (kBoxWidth / 2);
        const int green = Green(p, kBoxLeft + c, kBoxTop + 20);
        EXPECT_GE(green, (int(column) - 1) * 255 / 319) << "screen column " << c;
        EXPECT_LE(green, (int(column) + 1) * 255 / 319) << "screen column " << c;
    }
    const double edge = (120.0 - v.top) * kBoxHeight / (v.bottom - v.top);
    int firstBlue = -1;
    for (int r = 0; r < kBoxHeight && firstBlue < 0; ++r)
        if (Blue(p, kBoxLeft + 100, kBoxTop + r) > Red(p, kBoxLeft + 100, kBoxTop + r)) firstBlue = r;
    EXPECT_NEAR(firstBlue, edge, 1.5);
    // Red above the edge: the picture is upright.
    EXPECT_GT(Red(p, kBoxLeft + 100, kBoxTop + int(edge) - 10), 150);
}

double RedSpread(const Picture& p, int left, int top) {
    double sum = 0, squares = 0;
    for (int y = top; y < top + 30; ++y)
        for (int x = left; x < left + 30; ++x) {
            sum += Red(p, x, y);
            squares += double(Red(p, x, y)) * Red(p, x, y);
        }
    const double n = 900, mean = sum / n;
    return std::sqrt(squares / n - mean * mean);
}

class TunePreview : public ::testing::Test {
protected:
    Picture Shot(const std::string& input) {
        const std::string clip = folder.Write("clip.bgra", PreviewClip());
        const std::string shot = folder.Path("preview.png");
        const std::string printed = RunCommand("APPDATA='" + folder.Root() + "' xvfb-run -a '" CORVANE_TOOL
                                               "' tune --raw --size 320x240 --screenshot '" + shot + "' " + input +
                                               " '" + clip + "' 2>/dev/null");
        EXPECT_EQ(printed.find("(failed)"), std::string::npos) << printed;
        Picture p;
        EXPECT_TRUE(ReadPng(shot, p));
        return p;
    }
    TempFolder folder;
};

TEST_F(TunePreview, ShowsTheFrameUprightBeforeAndFilteredAfter) {
    // A new instance's settings ask for 300 %, centred.
    const Picture p = Shot("");
    ASSERT_EQ(p.width, 791);
    ExpectBeforeHalfShows(p, {80, 64, 239, 174});
    // The right half shows the frame's continuation, filtered: red above the
    // edge, blue below, with far less grain than the left half.
    const int right = kBoxLeft + kBoxWidth / 2 + 30;
    EXPECT_GT(Red(p, right, kBoxTop + 60), Blue(p, right, kBoxTop + 60) + 80);
    EXPECT_GT(Blue(p, right, kBoxTop + 300), Red(p, right, kBoxTop + 300) + 80);
    EXPECT_GT(Green(p, right, kBoxTop + 60), Green(p, kBoxLeft + 200, kBoxTop + 60));
    const double before = RedSpread(p, kBoxLeft + 60, kBoxTop + 40), after = RedSpread(p, right, kBoxTop + 40);
    EXPECT_GT(before, 8.0);
    EXPECT_LT(after, before / 2) << before << " before";
}

TEST_F(TunePreview, WheelAndDragZoomAndPanAsTheViewSays) {
    // Two notches down: 276 %. Then the mouse goes 60 right and 40 down, so
    // the view moves left by 60 / (477 * 2.76) of the frame's width and up by
    // 40 / (331 * 2.76) of its height.
    const Picture p = Shot("--wheel -2 --drag 60,40");
    ASSERT_EQ(p.width, 791);
    ExpectBeforeHalfShows(p, {59, 49, 231, 168});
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

// A video file: the dialog's preview shows the frame asked for, by number or
// by time. Each frame of the clip is a flat grey of 20 times its number.
TEST(TuneScreenshot, ShowsTheFrameOfAVideoFileAskedForByNumberOrTime) {
    TempFolder folder;
    const std::string clip = folder.Path("clip.mkv");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i 'nullsrc=size=64x48:rate=10,format=rgb24,"
                         "geq=r=N*20:g=N*20:b=N*20' -frames:v 10 -c:v ffv1 -pix_fmt bgr0 '" + clip + "' && echo made"),
              "made\n");
    for (auto [choice, grey] : {std::pair{"--frame 3", 60}, {"--at 0:00.7", 140}}) {
        SCOPED_TRACE(choice);
        const std::string shot = folder.Path("frame.png");
        const std::string printed = RunCommand("APPDATA='" + folder.Root() + "' xvfb-run -a '" CORVANE_TOOL
                                               "' tune " + choice + " --screenshot '" + shot + "' '" + clip +
                                               "' 2>&1");
        EXPECT_EQ(printed.find("(failed)"), std::string::npos) << printed;
        Picture p;
        ASSERT_TRUE(ReadPng(shot, p));
        // The 64 x 48 frame lies at the middle of the box, 300 % large; this
        // point is in its "before" half.
        EXPECT_NEAR(p.Luma(kBoxLeft + 180, kBoxTop + 160), grey, 3);
    }
    const std::string said = RunCommand("'" CORVANE_TOOL "' tune --frame 12 --screenshot x.png '" + clip + "' 2>&1");
    EXPECT_NE(said.find("holds no video frame 12"), std::string::npos) << said;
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
