// The dialog module's Qt: the host's application object when it has one,
// else one made on the first setup call and kept for the rest of the process.
#include <QApplication>
#include <QLibraryInfo>

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_platform_dialogs.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/qt/qt_window_layer.h"
#include "ui/toolkit.h"

namespace corvane::ui {

namespace {

class QtToolkit : public DialogToolkit {
public:
    QtToolkit() : app_(backend_, boxes_, files_) {}
    forms::TApplication& Application() override { return app_; }
    WindowLayer& Windows() override { return windows_; }

private:
    qt::QtFormBackend backend_;
    qt::QtMessageBoxes boxes_;
    qt::QtFileDialogs files_;
    forms::TApplication app_;
    qt::QtWindowLayer windows_;
};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

bool CanConnectToX11(const std::string& display, std::string& reason) {
    if (display.empty()) {
        reason = "no display: DISPLAY is not set and no Qt platform is chosen (QT_QPA_PLATFORM)";
        return false;
    }
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!connected) reason = "cannot connect to the X display '" + display + "'";
    return connected;
}

// Whether Qt can start its platform here. Qt ends the process when it
// cannot, so the module asks first.
bool DisplayUsable(std::string& reason) {
    std::string platform = Env("QT_QPA_PLATFORM");
    platform = platform.substr(0, platform.find(':'));
    if (platform.empty() || platform == "xcb") return CanConnectToX11(Env("DISPLAY"), reason);
    if (platform.rfind("wayland", 0) == 0) {
        const std::string socket = Env("XDG_RUNTIME_DIR") + "/" +
                                   (Env("WAYLAND_DISPLAY").empty() ? "wayland-0" : Env("WAYLAND_DISPLAY"));
        if (!std::filesystem::exists(socket)) {
            reason = "no Wayland display at " + socket;
            return false;
        }
    }
    // A platform plug-in that is not installed would end the process too.
    const std::string plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
    const bool searchedElsewhere = !Env("QT_PLUGIN_PATH").empty() || !Env("QT_QPA_PLATFORM_PLUGIN_PATH").empty();
    if (!searchedElsewhere && !std::filesystem::exists(plugins + "/platforms/libq" + platform + ".so")) {
        reason = "the Qt platform '" + platform + "' is not installed";
        return false;
    }
    return true;
}

// Keeps this module, and so the Qt libraries it uses, loaded until the
// process ends: an application object made here runs for the rest of the
// process (the X11 platform has a thread of its own), and Qt cannot destroy
// it safely from a library's or the process's exit handlers.
void StayLoaded() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&StayLoaded), &self) != 0 && self.dli_fname != nullptr)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The application object made here when the host had none; never destroyed.
QApplication* ownApplication = nullptr;

}  // namespace

DialogToolkit* QtDialogToolkit(std::string& reason) {
    static std::unique_ptr<QtToolkit> toolkit;
    // A host may have ended its application object since the last call.
    if (toolkit != nullptr && QCoreApplication::instance() == nullptr) toolkit.reset();
    if (toolkit != nullptr) return toolkit.get();
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(existing) == nullptr) {
            reason = "the host's Qt application object has no widgets";
            return nullptr;
        }
    } else {
        if (!DisplayUsable(reason)) return nullptr;
        static int argc = 1;
        static char name[] = "Corvane";
        static char* argv[] = {name, nullptr};
        StayLoaded();
        ownApplication = new QApplication(argc, argv);
    }
    toolkit = std::make_unique<QtToolkit>();
    return toolkit.get();
}

}  // namespace corvane::ui
