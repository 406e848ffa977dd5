// corvane tune: a small host window on one frame of a clip. Its "Settings…"
// button makes the plug-in's setup call, which shows the settings dialog;
// when the dialog closes the instance's settings are printed. With
// --screenshot the dialog is opened, saved as a picture and cancelled; --wheel
// and --drag zoom and pan its preview first, as the user's mouse would; with
// --menu, the picture is of the window that a menu command opens.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "abi/host_record.h"
#include "apps/corvane/commands.h"
#include "apps/corvane/frame_filter.h"
#include "apps/corvane/options.h"
#include "hostkit/filter_instance.h"
#include "hostkit/picture_rows.h"
#include "hostkit/plugin_library.h"
#include "profiles/profile_file.h"

namespace corvane::app {

namespace {

const char kUsage[] =
    "usage: corvane tune --raw --size WxH [--row-bytes N] [--frame K] [--plugin PATH] [--open]\n"
    "                    [--screenshot FILE.png [--wheel N] [--drag DX,DY] [--menu ITEM]] IN\n"
    "Shows frame K (counting from 0) of the raw BGRA clip IN in a window whose \"Settings…\"\n"
    "button opens the filter's settings dialog; the settings are printed when it closes.\n"
    "--open        open the dialog at once\n"
    "--screenshot  open the dialog, save its client area as a PNG picture, cancel it and quit\n"
    "--wheel N     before the picture, turn the mouse wheel N notches (up when N > 0) over the preview\n"
    "--drag DX,DY  before the picture, drag the preview DX, DY pixels with the left mouse button\n"
    "--menu        with --screenshot: choose the dialog's menu item ITEM (e.g. \"About\") and save\n"
    "              the window it opens instead; that window is closed again\n";

constexpr int64_t kMaxFrameBytes = int64_t(1) << 30;
constexpr int kDialogWaitMs = 20000;

// Mouse input on the preview before the screenshot.
struct PreviewInput {
    int wheelNotches = 0;
    int dragX = 0, dragY = 0;
};

struct TuneArgs {
    bool raw = false;
    FrameGeometry geometry;
    int64_t frame = 0;
    FilterOptions filter;
    bool open = false;
    std::string screenshot;
    PreviewInput preview;
    std::string menuItem;
    std::string in;
};

bool Fail(const std::string& message) {
    std::fprintf(stderr, "corvane tune: %s\n", message.c_str());
    return false;
}

// "DX,DY", each within +-10000 pixels.
bool ParseDrag(const char* text, PreviewInput& preview) {
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return false;
    const std::string dx(text, comma);
    int64_t x = 0, y = 0;
    if (!ParseInt(dx.c_str(), -10000, 10000, x) || !ParseInt(comma + 1, -10000, 10000, y)) return false;
    preview.dragX = int(x);
    preview.dragY = int(y);
    return true;
}

bool ParseArgs(int argc, char** argv, TuneArgs& args) {
    std::string error;
    bool haveSize = false;
    int64_t rowBytes = 0;
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* { return OptionValue(argc, argv, i, error); };
        if (arg == "--raw") {
            args.raw = true;
        } else if (arg == "--open") {
            args.open = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--size" || arg == "--row-bytes" || arg == "--frame" || arg == "--plugin" ||
                   arg == "--screenshot" || arg == "--wheel" || arg == "--drag" || arg == "--menu") {
            const char* v = value();
            if (v == nullptr) return Fail(error);
            if (arg == "--size") {
                if (!ParseFrameSize(v, args.geometry.width, args.geometry.height))
                    return Fail(std::string("bad frame size '") + v + "' (expected WxH, e.g. 720x480)");
                haveSize = true;
            } else if (arg == "--row-bytes") {
                if (!ParseInt(v, 1, INT32_MAX, rowBytes)) return Fail(std::string("bad row bytes '") + v + "'");
            } else if (arg == "--frame") {
                if (!ParseInt(v, 0, INT32_MAX, args.frame)) return Fail(std::string("bad frame number '") + v + "'");
            } else if (arg == "--plugin") {
                args.filter.pluginPath = v;
            } else if (arg == "--wheel") {
                int64_t notches = 0;
                if (!ParseInt(v, -100, 100, notches)) return Fail(std::string("bad wheel notches '") + v + "'");
                args.preview.wheelNotches = int(notches);
            } else if (arg == "--drag") {
                if (!ParseDrag(v, args.preview)) return Fail(std::string("bad drag '") + v + "' (expected DX,DY)");
            } else if (arg == "--menu") {
                args.menuItem = v;
            } else {
                args.screenshot = v;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Fail("unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (!args.raw) return Fail("only raw input is supported: give --raw");
    if (!haveSize) return Fail("missing --size WxH");
    if (positional.size() != 1) return Fail("expected one input file IN");
    const PreviewInput& p = args.preview;
    if ((p.wheelNotches != 0 || p.dragX != 0 || p.dragY != 0) && args.screenshot.empty())
        return Fail("--wheel and --drag go with --screenshot");
    if (!args.menuItem.empty() && args.screenshot.empty()) return Fail("--menu needs --screenshot");
    args.in = positional[0];
    FrameGeometry& g = args.geometry;
    const int64_t minRowBytes = 4 * int64_t(g.width);
    if (rowBytes == 0) rowBytes = minRowBytes;
    if (rowBytes < minRowBytes)
        return Fail("row bytes " + std::to_string(rowBytes) + " are fewer than 4 x width = " +
                    std::to_string(minRowBytes));
    if (rowBytes > INT32_MAX || rowBytes * g.height > kMaxFrameBytes) return Fail("frames of this size are too large");
    g.rowBytes = int32_t(rowBytes);
    return true;
}

// Frame `index` of the clip, top line first as the file holds it.
bool ReadFrameAt(const TuneArgs& args, std::vector<uint8_t>& frame) {
    const FrameGeometry& g = args.geometry;
    frame.assign(size_t(g.rowBytes) * size_t(g.height), 0);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(args.in.c_str(), "rb"), std::fclose);
    if (!in) return Fail("cannot open '" + args.in + "': " + std::strerror(errno));
    const int64_t offset = args.frame * int64_t(frame.size());
    if (fseeko(in.get(), off_t(offset), SEEK_SET) != 0 || std::fread(frame.data(), 1, frame.size(), in.get()) != frame.size())
        return Fail("'" + args.in + "' holds no frame " + std::to_string(args.frame) + " of " +
                    std::to_string(g.width) + "x" + std::to_string(g.height));
    return true;
}

// The interface's frames are bottom-up: the host keeps the picture's bottom
// line in memory row 0.
std::vector<uint8_t> BottomUp(const std::vector<uint8_t>& topDown, const FrameGeometry& g) {
    std::vector<uint8_t> out(topDown.size());
    hostkit::CopyRowsReversed(topDown.data(), out.data(), g.height, size_t(g.rowBytes));
    return out;
}

// Qt aborts the process when it cannot open its platform: look first.
bool HaveDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

QWidget* OpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FMSettings" && w->isVisible()) return w;
    return nullptr;
}

void SendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The wheel, then a left-button drag, from the middle of the preview.
void ScriptPreview(QWidget* dialog, const PreviewInput& input) {
    QWidget* box = dialog->findChild<QWidget*>("PaintBox");
    if (box == nullptr) return;
    const QPointF middle(box->width() / 2, box->height() / 2);
    for (int i = 0; i < std::abs(input.wheelNotches); ++i) {
        const QPoint notch(0, input.wheelNotches > 0 ? 120 : -120);
        QWheelEvent wheel(middle, box->mapToGlobal(middle), QPoint(), notch, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
    }
    if (input.dragX == 0 && input.dragY == 0) return;
    const QPointF to = middle + QPointF(input.dragX, input.dragY);
    SendMouse(box, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    SendMouse(box, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(box, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

bool Exposed(const QWidget* window) {
    return window != nullptr && window->windowHandle() != nullptr && window->windowHandle()->isExposed();
}

// The dialog's menu command captioned `caption`, or null.
QAction* MenuAction(QWidget* dialog, const std::string& caption) {
    for (QAction* action : dialog->findChildren<QAction*>())
        if (action->text() == QString::fromStdString(caption)) return action;
    return nullptr;
}

// A form window other than the settings dialog that is open and exposed: the
// one a menu command opened.
QWidget* OpenedWindow(const QWidget* dialog) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != dialog && w->isVisible() && w->findChild<QWidget*>("client") != nullptr && Exposed(w)) return w;
    return nullptr;
}

bool SaveClientArea(QWidget* window, const std::string& path) {
    QWidget* client = window->findChild<QWidget*>("client");
    const bool saved = client != nullptr && client->grab().toImage().save(QString::fromStdString(path), "PNG");
    if (!saved) Fail("cannot write the picture '" + path + "'");
    return saved;
}

// Waits for the settings dialog inside its modal run, plays the preview
// input, and saves its client area to `path`, or chooses the menu item
// `menuItem` and saves the window that opens (closing it again); then
// presses Cancel.
void ScreenshotWhenOpen(const std::string& path, const PreviewInput& input, const std::string& menuItem,
                        bool& saved) {
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    auto chosen = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, chosen, path, input, menuItem, &saved] {
        *waited += timer->interval();
        QWidget* dialog = OpenDialog();
        QWidget* shown = !Exposed(dialog) ? nullptr : *chosen ? OpenedWindow(dialog) : dialog;
        if (shown == nullptr && *waited < kDialogWaitMs) return;
        QAction* action = shown == dialog && !menuItem.empty() ? MenuAction(dialog, menuItem) : nullptr;
        if (action != nullptr) {
            // Chosen from the event loop: the command runs a modal loop of its own.
            *chosen = true;
            QTimer::singleShot(0, action, &QAction::trigger);
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (shown == nullptr) {
            Fail(!Exposed(dialog) ? "the settings dialog did not open"
                                  : "the menu item '" + menuItem + "' opened no window");
        } else if (shown == dialog && !menuItem.empty()) {
            Fail("the settings dialog has no menu item '" + menuItem + "'");
        } else {
            if (shown == dialog) ScriptPreview(dialog, input);
            saved = SaveClientArea(shown, path);
        }
        if (shown != nullptr && shown != dialog) shown->close();
        if (dialog == nullptr) return;
        if (auto* cancel = dialog->findChild<QPushButton*>("BCancel")) cancel->click();
    });
    timer->start(50);
}

void PrintSettings(const TFilterSettings& s) {
    for (const StoredValue& value : StoredValues(s, '.')) std::printf("%s=%s\n", value.key, value.text.c_str());
    std::fflush(stdout);
}

int Run(const TuneArgs& args) {
    std::vector<uint8_t> picture;
    if (!ReadFrameAt(args, picture)) return 1;
    if (!HaveDisplay()) {
        Fail("no display: set DISPLAY (or QT_QPA_PLATFORM)");
        return 1;
    }
    std::string error;
    std::unique_ptr<hostkit::PluginLibrary> plugin = hostkit::PluginLibrary::Open(PluginPath(args.filter), error);
    if (plugin == nullptr) {
        Fail(error);
        return 1;
    }

    int argc = 1;
    char name[] = "corvane";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const FrameGeometry& g = args.geometry;
    std::vector<uint8_t> hostFrame = BottomUp(picture, g);

    QWidget window;
    window.setWindowTitle("Corvane");
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QLabel(&window);
    view->setPixmap(QPixmap::fromImage(QImage(picture.data(), g.width, g.height, g.rowBytes, QImage::Format_RGB32)));
    layout->addWidget(view);
    auto* settingsButton = new QPushButton(QString::fromUtf8("Settings…"), &window);
    layout->addWidget(settingsButton);
    window.show();
    hostkit::SetMainWindow(int32_t(window.winId()));

    hostkit::FilterInstance instance(*plugin);
    if (instance.Call(host::kSelectorInitSettings) != host::kResultSettingsReady || instance.settings() == nullptr) {
        Fail("the plug-in could not create its settings block");
        return 1;
    }
    instance.SetSource(hostFrame.data(), g.width, g.height, g.rowBytes);
    instance.SetDestination(hostFrame.data(), g.width, g.height, g.rowBytes);

    int status = 0;
    bool saved = false;
    const auto openSettings = [&] {
        settingsButton->setEnabled(false);
        const int16_t result = instance.Call(host::kSelectorSetup);
        settingsButton->setEnabled(true);
        if (result == 0) {
            TFilterSettings settings;
            std::memcpy(&settings, instance.settings(), sizeof settings);
            PrintSettings(settings);
        } else {
            status = 1;
            Fail("the setup call failed (result " + std::to_string(result) + ")");
        }
    };
    QObject::connect(settingsButton, &QPushButton::clicked, &window, openSettings);
    if (!args.screenshot.empty()) {
        ScreenshotWhenOpen(args.screenshot, args.preview, args.menuItem, saved);
        QTimer::singleShot(0, &window, [&] {
            openSettings();
            if (!saved) status = 1;
            window.close();
        });
    } else if (args.open) {
        QTimer::singleShot(0, &window, openSettings);
    }
    app.exec();
    hostkit::SetMainWindow(0);
    return status;
}

}  // namespace

int RunTune(int argc, char** argv) {
    TuneArgs args;
    if (!ParseArgs(argc, argv, args)) return 2;
    return Run(args);
}

}  // namespace corvane::app
