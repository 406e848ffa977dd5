// Where a window goes: wholly into a monitor's work area, on the monitor that
// holds most of the window it is placed by.
#include <gtest/gtest.h>

#include <vector>

#include "ui/forms/placement.h"

namespace corvane::forms {
namespace {

TEST(KeepInside, MovesAWindowWhollyIntoTheAreaWithoutResizingIt) {
    // A 1280 x 1024 screen whose task bar takes the bottom 40 pixels.
    const TRect area = Rect(0, 0, 1280, 984);
    struct Case {
        const char* what;
        TRect window, expected;
    };
    for (const Case& c : {
             Case{"inside already", Bounds(100, 100, 791, 480), Bounds(100, 100, 791, 480)},
             Case{"off the top left corner", Bounds(-225, -83, 791, 480), Bounds(0, 0, 791, 480)},
             Case{"half off the right and under the task bar", Bounds(900, 800, 791, 480), Bounds(489, 504, 791, 480)},
             Case{"touching the far edges", Bounds(489, 504, 791, 480), Bounds(489, 504, 791, 480)},
             Case{"larger than the area: its top left on the area's", Bounds(-50, 300, 1400, 1100),
                  Bounds(0, 0, 1400, 1100)},
         }) {
        EXPECT_EQ(KeepInside(c.window, area), c.expected) << c.what;
    }
    // An area that does not start at the origin (a second monitor).
    EXPECT_EQ(KeepInside(Bounds(1200, -10, 300, 200), Rect(1280, 0, 2560, 1024)), Bounds(1280, 0, 300, 200));
}

TEST(MonitorHolding, PicksTheMonitorWithTheLargestPartOfTheWindowElseTheNearest) {
    const std::vector<TRect> monitors = {Rect(0, 0, 1280, 1024), Rect(1280, 0, 3200, 1080)};
    EXPECT_EQ(MonitorHolding(monitors, Bounds(100, 100, 400, 300)), 0);
    EXPECT_EQ(MonitorHolding(monitors, Bounds(1200, 100, 400, 300)), 1);  // 80 columns left, 320 right
    EXPECT_EQ(MonitorHolding(monitors, Bounds(1100, 100, 300, 300)), 0);  // 180 left, 120 right
    EXPECT_EQ(MonitorHolding(monitors, Bounds(-500, -400, 200, 200)), 0);  // off every monitor: the nearest
    EXPECT_EQ(MonitorHolding(monitors, Bounds(3300, 500, 200, 200)), 1);
    EXPECT_EQ(MonitorHolding({}, Bounds(0, 0, 10, 10)), -1);
}

}  // namespace
}  // namespace corvane::forms
