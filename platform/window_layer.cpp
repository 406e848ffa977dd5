#include "platform/window_layer.h"

namespace corvane {

WindowHandle TopLevelWindow(WindowLayer& windows, WindowHandle window) {
    // A chain longer than any real window tree means the answers loop.
    constexpr int kMaxDepth = 256;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const WindowHandle parent = windows.Parent(window);
        if (parent == nullptr) break;
        window = parent;
    }
    return window;
}

}  // namespace corvane
