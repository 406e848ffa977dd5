#include "platform/web_page.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/text.h"

namespace corvane {

namespace {

// The shell's "open" verb on the address: the user's browser opens it.
class ShellWebPageOpener : public WebPageOpener {
public:
    bool Open(const std::string& address, WindowHandle owner) override {
        const std::wstring wide = windows::WideFromAnsi(address);
        const HINSTANCE result =
            ShellExecuteW(static_cast<HWND>(owner), L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        // Values above 32 mean success.
        return reinterpret_cast<INT_PTR>(result) > 32;
    }
};

}  // namespace

WebPageOpener& SystemWebPageOpener() {
    static ShellWebPageOpener opener;
    return opener;
}

}  // namespace corvane
