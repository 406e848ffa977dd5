// Opening a web page in the user's browser. The dialogs ask through this
// interface; tests inject an opener that fails or succeeds.
#pragma once

#include <chrono>
#include <string>

#include "platform/message_box.h"

namespace corvane {

class WebPageOpener {
public:
    virtual ~WebPageOpener() = default;
    // Asks the desktop to open `address`, on behalf of the window `owner`.
    // False when the browser could not be started.
    virtual bool Open(const std::string& address, WindowHandle owner) = 0;
};

// Starts a program with the address as its only argument, directly (no
// shell sees the address), and judges by its exit status: 0 is success. A
// program still running after `patience` counts as started: some openers
// stay in the foreground as long as the browser they started runs. The
// program is found on PATH unless its name holds a '/'.
class ProgramWebPageOpener : public WebPageOpener {
public:
    explicit ProgramWebPageOpener(std::string program,
                                  std::chrono::milliseconds patience = std::chrono::milliseconds(2000))
        : program_(std::move(program)), patience_(patience) {}
    bool Open(const std::string& address, WindowHandle owner) override;

private:
    std::string program_;
    std::chrono::milliseconds patience_;
};

// The desktop's own opener: xdg-open.
WebPageOpener& SystemWebPageOpener();

}  // namespace corvane
