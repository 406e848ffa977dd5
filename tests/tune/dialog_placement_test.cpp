// Where the dialogs open on a real X display: centred on the window they
// belong to, then moved wholly into the desktop's work area, however far the
// host's window lies off the screen. Positions are read back from the X
// server.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
};

// A 1280 x 1024 screen whose bottom 40 rows a task bar keeps.
constexpr int kScreenWidth = 1280, kWorkHeight = 984;

// The geometry of the tool's window, the settings dialog and, with `item`,
// the window that menu item opens (captioned `caption`), by caption.
std::map<std::string, Geometry> OpenWindows(const std::string& hostAt, const std::string& item,
                                            const std::string& caption) {
    TempFolder folder;
    const std::string clip = folder.Write("clip.bgra", std::string(64 * 48 * 4, '\x60'));
    const std::string command = "APPDATA='" + folder.Root() +
                                "' xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' '" CORVANE_WINDOW_GEOMETRY "' " +
                                hostAt + " 0,0,1280," + std::to_string(kWorkHeight) + " '" + item + "' '" + caption +
                                "' '" CORVANE_TOOL "' tune --raw --size 64x48 '" + clip + "' 2>&1";
    std::map<std::string, Geometry> windows;
    std::string printed;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr) printed += line;
        pclose(pipe);
    }
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);  // "X Y WIDTH HEIGHT caption"
        Geometry g;
        std::string caption;
        if (fields >> g.x >> g.y >> g.width >> g.height && std::getline(fields >> std::ws, caption)) windows[caption] = g;
    }
    EXPECT_TRUE(windows.count("Filter: Corvane")) << printed;
    return windows;
}

void ExpectInWorkArea(const Geometry& g) {
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.Right(), kScreenWidth);
    EXPECT_LE(g.Bottom(), kWorkHeight);
}

TEST(DialogPlacement, TheSettingsDialogOpensWhollyInTheWorkAreaBesideAHostOffTheScreen) {
    struct Case {
        const char* what;
        const char* hostAt;
        bool atLeft, atTop, atRight, atBottom;  // edges of the work area that the dialog meets
    };
    for (const Case& c : {Case{"host at the top left corner, mostly off", "-300,-200", true, true, false, false},
                          Case{"host half off the bottom right", "1100,900", false, false, true, true}}) {
        SCOPED_TRACE(c.what);
        const auto windows = OpenWindows(c.hostAt, "", "");
        ASSERT_TRUE(windows.count("Filter: Corvane") && windows.count("Corvane"));
        const Geometry& dialog = windows.at("Filter: Corvane");
        EXPECT_EQ(dialog.width, 791);
        ExpectInWorkArea(dialog);
        EXPECT_EQ(dialog.x == 0, c.atLeft);
        EXPECT_EQ(dialog.y == 0, c.atTop);
        EXPECT_EQ(dialog.Right() == kScreenWidth, c.atRight);
        EXPECT_EQ(dialog.Bottom() == kWorkHeight, c.atBottom);
    }
}

TEST(DialogPlacement, MenuDialogsOpenCentredOnTheSettingsDialogAndInTheWorkArea) {
    for (auto [item, caption] : {std::pair{"Add Profile", "Profile"}, {"Profiles", "Profiles"}, {"About", "About"}}) {
        SCOPED_TRACE(item);
        const auto windows = OpenWindows("1100,900", item, caption);
        ASSERT_TRUE(windows.count(caption) && windows.count("Filter: Corvane"));
        const Geometry& dialog = windows.at("Filter: Corvane");
        const Geometry& opened = windows.at(caption);
        ExpectInWorkArea(opened);
        EXPECT_NEAR(opened.x + opened.width / 2, dialog.x + dialog.width / 2, 1);
        // Centred on the settings dialog: on its client height (436) or on
        // its window with the menu bar, which the profiles form's own
        // centring takes.
        const int menuBar = dialog.height - 436;
        EXPECT_GE(opened.y + opened.height / 2, dialog.y + 436 / 2 - 1);
        EXPECT_LE(opened.y + opened.height / 2, dialog.y + 436 / 2 + menuBar / 2 + 1);
    }
}

}  // namespace
}  // namespace corvane
