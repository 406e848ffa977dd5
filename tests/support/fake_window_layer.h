// A window layer over plain records, for tests of modal runs: the windows
// of one thread, their state, the active window and the mouse capture. Every
// command is logged; asking about a window that does not exist throws.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/window_layer.h"

namespace corvane {

inline WindowHandle W(uintptr_t id) { return reinterpret_cast<WindowHandle>(id); }

// The windows of one thread, as plain records; every command is logged.
class FakeWindowLayer : public WindowLayer {
public:
    struct Window {
        bool visible = true, enabled = true;
        WindowHandle parent = nullptr, owner = nullptr;
    };
    std::map<WindowHandle, Window> windows;
    std::vector<WindowHandle> threadOrder;  // the thread's top-level windows
    WindowHandle active = nullptr, capture = nullptr;
    bool failEnumeration = false;
    std::vector<std::string> log;

    void AddTopLevel(WindowHandle w, bool visible, bool enabled) {
        windows[w] = {visible, enabled, nullptr, nullptr};
        threadOrder.push_back(w);
    }
    WindowHandle Parent(WindowHandle w) override { return Find(w).parent; }
    WindowHandle Owner(WindowHandle w) override { return Find(w).owner; }
    void SetOwner(WindowHandle w, WindowHandle owner) override { Find(w).owner = owner; }
    bool EnumThreadWindows(const std::function<void(WindowHandle)>& visit) override {
        for (WindowHandle w : threadOrder) {
            if (windows.count(w)) visit(w);
        }
        return !failEnumeration;
    }
    bool Exists(WindowHandle w) override { return windows.count(w) != 0; }
    bool IsVisible(WindowHandle w) override { return Find(w).visible; }
    bool IsEnabled(WindowHandle w) override { return Find(w).enabled; }
    void Enable(WindowHandle w, bool enable) override {
        Find(w).enabled = enable;
        log.push_back(std::string(enable ? "enable " : "disable ") + Name(w));
    }
    void Hide(WindowHandle w) override { Find(w).visible = false; }
    WindowHandle ActiveWindow() override { return active; }
    void Activate(WindowHandle w) override {
        active = w;
        log.push_back("activate " + Name(w));
    }
    void CancelDrag() override { log.push_back("cancel drag"); }
    WindowHandle CaptureWindow() override { return capture; }
    void CancelMode(WindowHandle w) override { log.push_back("cancel mode " + Name(w)); }
    void ReleaseCapture() override {
        capture = nullptr;
        log.push_back("release capture");
    }
    void SetDefaultCursor() override { log.push_back("default cursor"); }

    std::string Name(WindowHandle w) { return std::to_string(reinterpret_cast<uintptr_t>(w)); }

private:
    Window& Find(WindowHandle w) {
        const auto it = windows.find(w);
        if (it == windows.end()) throw std::logic_error("no window " + Name(w));
        return it->second;
    }
};

}  // namespace corvane
