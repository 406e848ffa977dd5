// Where a form's window goes on the screen: wholly inside the work area of
// one monitor, so that its title bar, menu and buttons can be reached even
// when the window it is centred on lies partly off the screen.
#pragma once

#include <vector>

#include "ui/forms/types.h"

namespace corvane::forms {

// The window's rectangle moved (not resized) into `area`. A window larger
// than the area keeps its left or top edge on the area's, so that the title
// bar and the menu stay reachable.
TRect KeepInside(const TRect& window, const TRect& area);

// The position in `monitors` of the monitor that holds the largest part of
// `window`; when none holds any of it, the nearest one. -1 without monitors.
int MonitorHolding(const std::vector<TRect>& monitors, const TRect& window);

}  // namespace corvane::forms
