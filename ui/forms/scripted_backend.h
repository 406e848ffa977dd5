// A backend without windows: forms get made-up window handles and the event
// loop runs queued actions, one per pass. Tests script the user with it; a
// modal run that waits for an event nobody queued fails instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>

#include "ui/forms/form.h"

namespace corvane::forms {

class ScriptedBackend : public FormBackend {
public:
    // Queues an action for a later pass of the event loop.
    void Post(std::function<void()> event) { events_.push_back(std::move(event)); }
    size_t Pending() const { return events_.size(); }

    // Told of every form that gets a window, with the window's handle.
    std::function<void(TForm& form, WindowHandle window)> OnRealize;
    std::function<void(TForm& form, WindowHandle window)> OnUnrealize;

    void Realize(TForm& form) override {
        const WindowHandle window = reinterpret_cast<WindowHandle>(nextWindow_++);
        windows_[&form] = window;
        if (OnRealize) OnRealize(form, window);
    }
    void Unrealize(TForm& form) override {
        const auto it = windows_.find(&form);
        if (it == windows_.end()) return;
        if (OnUnrealize) OnUnrealize(form, it->second);
        windows_.erase(it);
    }
    void ProcessEvents() override {
        if (events_.empty()) throw std::runtime_error("the event loop waits for an event that was never scripted");
        std::function<void()> event = std::move(events_.front());
        events_.pop_front();
        event();
    }
    WindowHandle WindowOf(const TForm& form) const override {
        const auto it = windows_.find(&form);
        return it == windows_.end() ? nullptr : it->second;
    }

private:
    std::deque<std::function<void()>> events_;
    std::map<const TForm*, WindowHandle> windows_;
    uintptr_t nextWindow_ = 0x1000;
};

}  // namespace corvane::forms
