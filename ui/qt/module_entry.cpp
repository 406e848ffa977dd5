// The one export of the dialog module, corvane-ui-qt.so, which the plug-in
// loads at its first setup call (ModuleToolkit). A failure is answered as a
// reason: no exception leaves the module through its entry.
#include <exception>
#include <string>
#include <type_traits>

#include "ui/qt/qt_toolkit.h"

extern "C" __attribute__((visibility("default"))) corvane::ui::DialogToolkit* CorvaneDialogToolkit(
    int interfaceVersion, std::string* reason) noexcept {
    using namespace corvane::ui;
    static_assert(std::is_same_v<decltype(CorvaneDialogToolkit), ToolkitModuleEntryFn>);
    try {
        if (interfaceVersion == kToolkitModuleInterface) return QtDialogToolkit(*reason);
        *reason = std::string(kToolkitModuleFile) + " belongs to another build of the plug-in";
    } catch (const std::exception& e) {
        *reason = e.what();
    } catch (...) {
        *reason = "the window toolkit failed to start";
    }
    return nullptr;
}
