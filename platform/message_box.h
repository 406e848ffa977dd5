// Modal message boxes. The system asks its questions through this interface:
// a windowing backend shows real boxes, the command line asks on the
// terminal, and tests answer with scripted replies.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace corvane {

// A native window that owns a box; null for none.
using WindowHandle = void*;

enum class MessageBoxIcon { None, Information, Question, Warning, Error };
enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageBoxAnswer { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    WindowHandle owner = nullptr;
    std::string caption;
    std::string text;  // lines end with CR LF
    MessageBoxIcon icon = MessageBoxIcon::None;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box modally and returns the button the user chose.
    virtual MessageBoxAnswer Show(const MessageBoxRequest& request) = 0;
};

// Asks on a terminal: prints the caption and text to `out` and, for boxes with
// a choice, reads the answer from `in`. The end of the input picks the
// safe answer (No, or Cancel where offered).
class TerminalMessageBoxes : public MessageBoxes {
public:
    TerminalMessageBoxes(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}
    MessageBoxAnswer Show(const MessageBoxRequest& request) override;

private:
    std::FILE* in_;
    std::FILE* out_;
};

// Answers from a script given in advance and records every box shown. When
// the script runs out, it answers `fallback`.
class ScriptedMessageBoxes : public MessageBoxes {
public:
    explicit ScriptedMessageBoxes(MessageBoxAnswer fallback = MessageBoxAnswer::No) : fallback_(fallback) {}
    void Answer(MessageBoxAnswer answer) { script_.push_back(answer); }
    MessageBoxAnswer Show(const MessageBoxRequest& request) override;
    const std::vector<MessageBoxRequest>& Shown() const { return shown_; }

private:
    MessageBoxAnswer fallback_;
    std::deque<MessageBoxAnswer> script_;
    std::vector<MessageBoxRequest> shown_;
};

}  // namespace corvane
