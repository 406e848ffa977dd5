#include "platform/windows/system_message_boxes.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace corvane::windows {

unsigned MessageBoxStyle(const MessageBoxRequest& request) {
    unsigned style = 0;
    switch (request.buttons) {
        case MessageBoxButtons::Ok: style = MB_OK; break;
        case MessageBoxButtons::OkCancel: style = MB_OKCANCEL; break;
        case MessageBoxButtons::YesNo: style = MB_YESNO; break;
        case MessageBoxButtons::YesNoCancel: style = MB_YESNOCANCEL; break;
    }
    switch (request.icon) {
        case MessageBoxIcon::None: break;
        case MessageBoxIcon::Information: style |= MB_ICONINFORMATION; break;
        case MessageBoxIcon::Question: style |= MB_ICONQUESTION; break;
        case MessageBoxIcon::Warning: style |= MB_ICONWARNING; break;
        case MessageBoxIcon::Error: style |= MB_ICONERROR; break;
    }
    // Without an owner the box would go behind the host's window.
    if (request.owner == nullptr) style |= MB_TASKMODAL;
    return style;
}

MessageBoxAnswer AnswerOf(int result) {
    switch (result) {
        case IDOK: return MessageBoxAnswer::Ok;
        case IDYES: return MessageBoxAnswer::Yes;
        case IDNO: return MessageBoxAnswer::No;
        default: return MessageBoxAnswer::Cancel;  // IDCANCEL, or the box could not be shown
    }
}

MessageBoxAnswer SystemMessageBoxes::Show(const MessageBoxRequest& request) {
    const std::wstring text = WideFromAnsi(request.text);
    const std::wstring caption = WideFromAnsi(request.caption);
    const int result = MessageBoxW(static_cast<HWND>(request.owner), text.c_str(), caption.c_str(), MessageBoxStyle(request));
    // A Yes/No box that failed to show must not read as Cancel-or-Yes: No is
    // the answer that changes nothing.
    if (result == 0 && request.buttons == MessageBoxButtons::YesNo) return MessageBoxAnswer::No;
    return AnswerOf(result);
}

}  // namespace corvane::windows
