// Message boxes and file dialogs as Qt shows them.
#pragma once

#include "platform/message_box.h"
#include "ui/forms/file_dialogs.h"

namespace corvane::ui::qt {

class QtMessageBoxes : public MessageBoxes {
public:
    MessageBoxAnswer Show(const MessageBoxRequest& request) override;
};

class QtFileDialogs : public forms::FileDialogs {
public:
    std::optional<std::string> Run(const forms::FileDialogRequest& request) override;
};

// "Corvane Profile|*.ini" as Qt writes a filter: "Corvane Profile (*.ini)".
std::string QtFilter(const std::string& filter);

}  // namespace corvane::ui::qt
