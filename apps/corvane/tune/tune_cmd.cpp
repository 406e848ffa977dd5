// corvane tune: a small host window on one frame of a clip (a video file or
// raw BGRA frames). Its "Settings…" button makes the plug-in's setup call,
// which shows the settings dialog; when the dialog closes the instance's
// settings are printed, with the denoise command line that renders the clip
// with them. With --screenshot the dialog is opened, saved as a picture and
// cancelled, in a private copy of the user's profile folder so that nothing
// of the user's settings changes; --wheel and --drag zoom and pan its preview
// first, as the user's mouse would; with --menu, the picture is of the window
// that a menu command opens.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPoint>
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
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "abi/host_record.h"
#include "analysis/suggest.h"
#include "apps/corvane/tune_module.h"
#include "apps/corvane/frame_filter.h"
#include "apps/corvane/media_module.h"
#include "apps/corvane/options.h"
#include "profiles/starting_settings.h"
#include "hostkit/filter_instance.h"
#include "hostkit/picture_rows.h"
#include "hostkit/plugin_library.h"
#include "platform/user_folders.h"
#include "profiles/profile_file.h"
#include "profiles/profile_store.h"

namespace corvane::app {

namespace {

// The frame as the host shows it. A QLabel would draw its picture greyed
// while the settings dialog, which is modal, disables the window; a host
// keeps showing the frame in its colours.
class FrameView : public QWidget {
public:
    using QWidget::QWidget;

    void SetImage(QImage image) {
        image_ = std::move(image);
        setFixedSize(image_.size());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
};

const char kUsage[] =
    "usage: corvane tune [--frame K | --at TIME] [--profile NAME | --defaults] [--plugin [PATH.so]]\n"
    "                    [--open [--menu ITEM]] [--window-at X,Y]\n"
    "                    [--screenshot FILE.png [--wheel N] [--drag DX,DY] [--menu ITEM]] IN\n"
    "       corvane tune --raw --size WxH [--row-bytes N] [--frame K] [options as above] IN\n"
    "Shows one frame of the video file IN (or of the raw BGRA frames IN) in a window whose\n"
    "\"Settings…\" button opens the filter's settings dialog. When it closes, the settings are\n"
    "printed, and the 'corvane denoise' command line that renders IN with them.\n"
    "The dialog starts from the settings suggested for the frame shown (as 'corvane denoise'\n"
    "would start), or from profile NAME, or with --defaults from the default settings file\n"
    "the dialog writes; the first line printed says which.\n"
    "--frame K     the frame to show, counting from 0 (default: the first)\n"
    "--at TIME     the frame at TIME from the start: seconds, MM:SS or HH:MM:SS (video files)\n"
    "--open        open the dialog at once; with --menu ITEM, then choose that menu item\n"
    "--window-at   put the window's top left corner at X,Y on the screen (may lie off it)\n"
    "--screenshot  open the dialog, save its client area as a PNG picture, cancel it and quit;\n"
    "              the user's profiles and default settings are used but not changed\n"
    "--wheel N     before the picture, turn the mouse wheel N notches (up when N > 0) over the preview\n"
    "--drag DX,DY  before the picture, drag the preview DX, DY pixels with the left mouse button\n"
    "--menu        with --screenshot: choose the dialog's menu item ITEM (e.g. \"About\") and save\n"
    "              the window it opens instead; that window is closed again\n"
    "The frame shown is the one the dialog's preview fetches; \"Next frame\" moves on in IN.\n";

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
    double seconds = -1;  // --at, when 0 or more
    FilterOptions filter;
    bool open = false;
    std::optional<QPoint> windowAt;
    std::string screenshot;
    PreviewInput preview;
    std::string menuItem;
    std::string profile;
    bool defaultsFile = false;
    std::string in;
};

bool Fail(const std::string& message) {
    std::fprintf(stderr, "corvane tune: %s\n", message.c_str());
    return false;
}

// "X,Y", each within +-10000 pixels.
std::optional<QPoint> ParsePair(const char* text) {
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return std::nullopt;
    const std::string first(text, comma);
    int64_t x = 0, y = 0;
    if (!ParseInt(first.c_str(), -10000, 10000, x) || !ParseInt(comma + 1, -10000, 10000, y)) return std::nullopt;
    return QPoint(int(x), int(y));
}

bool ParseArgs(int argc, char** argv, TuneArgs& args) {
    std::string error;
    bool haveSize = false;
    int64_t rowBytes = 0;
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* { return OptionValue(argc, argv, i, error); };
        if (TakePluginOption(argc, argv, i, args.filter)) continue;
        if (arg == "--raw") {
            args.raw = true;
        } else if (arg == "--open") {
            args.open = true;
        } else if (arg == "--defaults") {
            args.defaultsFile = true;
        } else if (arg == "--profile") {
            const char* v = value();
            if (v == nullptr) return Fail(error);
            args.profile = v;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--size" || arg == "--row-bytes" || arg == "--frame" || arg == "--at" ||
                   arg == "--screenshot" || arg == "--wheel" || arg == "--drag" || arg == "--menu" ||
                   arg == "--window-at") {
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
            } else if (arg == "--at") {
                if (!ParseSeconds(v, args.seconds))
                    return Fail(std::string("bad time '") + v + "' (expected seconds, MM:SS or HH:MM:SS)");
            } else if (arg == "--window-at") {
                args.windowAt = ParsePair(v);
                if (!args.windowAt) return Fail(std::string("bad position '") + v + "' (expected X,Y)");
            } else if (arg == "--wheel") {
                int64_t notches = 0;
                if (!ParseInt(v, -100, 100, notches)) return Fail(std::string("bad wheel notches '") + v + "'");
                args.preview.wheelNotches = int(notches);
            } else if (arg == "--drag") {
                const std::optional<QPoint> drag = ParsePair(v);
                if (!drag) return Fail(std::string("bad drag '") + v + "' (expected DX,DY)");
                args.preview.dragX = drag->x();
                args.preview.dragY = drag->y();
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
    if (positional.size() != 1) return Fail("expected one input file IN");
    if (!args.profile.empty() && args.defaultsFile) {
        return Fail("--profile and --defaults each name where the settings start: give one of them");
    }
    const PreviewInput& p = args.preview;
    if ((p.wheelNotches != 0 || p.dragX != 0 || p.dragY != 0) && args.screenshot.empty())
        return Fail("--wheel and --drag go with --screenshot");
    if (!args.menuItem.empty() && args.screenshot.empty() && !args.open) return Fail("--menu needs --screenshot or --open");
    args.in = positional[0];
    if (!args.raw) {
        if (haveSize || rowBytes != 0) return Fail("--size and --row-bytes go with --raw");
        return true;
    }
    if (args.seconds >= 0) return Fail("--at needs a video file: raw frames carry no time (give --frame)");
    if (!haveSize) return Fail("missing --size WxH");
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

// One frame of the clip, top line first.
struct ClipFrame {
    FrameGeometry geometry;
    std::vector<uint8_t> pixels;
};

// Raw frame `index` of the clip, as the file holds it.
bool ReadRawFrame(const TuneArgs& args, int64_t index, ClipFrame& picture) {
    const FrameGeometry& g = args.geometry;
    picture.geometry = g;
    picture.pixels.assign(size_t(g.rowBytes) * size_t(g.height), 0);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(args.in.c_str(), "rb"), std::fclose);
    if (!in) return Fail("cannot open '" + args.in + "': " + std::strerror(errno));
    const int64_t offset = index * int64_t(picture.pixels.size());
    if (fseeko(in.get(), off_t(offset), SEEK_SET) != 0 ||
        std::fread(picture.pixels.data(), 1, picture.pixels.size(), in.get()) != picture.pixels.size())
        return Fail("'" + args.in + "' holds no frame " + std::to_string(index) + " of " + std::to_string(g.width) +
                    "x" + std::to_string(g.height));
    return true;
}

// Frame `index` of the clip (or, with `seconds` 0 or more, the frame at that
// time).
bool ReadFrame(const TuneArgs& args, int64_t index, double seconds, ClipFrame& picture) {
    if (args.raw) return ReadRawFrame(args, index, picture);
    BgraClip clip;
    std::string error;
    if (!ReadVideoClip(args.in, 1, clip, error, ClipStart{index, seconds})) return Fail(error);
    picture.geometry = FrameGeometry{clip.width, clip.height, clip.width * 4};
    picture.pixels = std::move(clip.frames.front());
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

// Chooses the dialog's menu item `caption` once the dialog shows, and leaves
// the window it opens to the user.
void ChooseMenuWhenOpen(const std::string& caption) {
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, caption] {
        *waited += timer->interval();
        QWidget* dialog = OpenDialog();
        if (!Exposed(dialog) && *waited < kDialogWaitMs) return;
        timer->stop();
        timer->deleteLater();
        QAction* action = Exposed(dialog) ? MenuAction(dialog, caption) : nullptr;
        if (action == nullptr) {
            Fail("the settings dialog has no menu item '" + caption + "'");
            return;
        }
        QTimer::singleShot(0, action, &QAction::trigger);
    });
    timer->start(50);
}

// A path as a POSIX shell reads it back: quoted unless it is plain.
std::string ShellWord(const std::string& text) {
    const bool plain = !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789_./-+,:=@%") == std::string::npos;
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// IN's name with "-denoised" before its extension.
std::string OutputName(const std::string& in) {
    const size_t slash = in.find_last_of('/');
    const size_t dot = in.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
    return hasExtension ? in.substr(0, dot) + "-denoised" + in.substr(dot) : in + "-denoised";
}

// The denoise command line that renders IN with `s`.
std::string DenoiseCommand(const TuneArgs& args, const TFilterSettings& s) {
    std::string command = "corvane denoise ";
    if (args.raw) {
        const FrameGeometry& g = args.geometry;
        command += "--raw --size " + std::to_string(g.width) + "x" + std::to_string(g.height) + " ";
        if (g.rowBytes != 4 * g.width) command += "--row-bytes " + std::to_string(g.rowBytes) + " ";
    }
    if (!args.filter.pluginPath.empty()) command += ShellWord("--plugin=" + args.filter.pluginPath) + " ";
    return command + SettingsOptionsText(s) + " " + ShellWord(args.in) + " " + ShellWord(OutputName(args.in));
}

void PrintSettings(const TuneArgs& args, const TFilterSettings& s) {
    for (const StoredValue& value : StoredValues(s, '.')) std::printf("%s=%s\n", value.key, value.text.c_str());
    std::printf("%s\n", DenoiseCommand(args, s).c_str());
    std::fflush(stdout);
}

// The settings the dialog starts from, by the rule every front end follows:
// a profile or the default settings file when asked for, else the
// suggestion for the frame shown, else the fixed start. Said in one line.
bool ChooseTuneStart(const TuneArgs& args, const ClipFrame& picture, TFilterSettings& settings) {
    const StartingRequest request{args.profile, args.defaultsFile, false};
    analysis::Suggestion suggestion;
    std::optional<ClipSuggestion> clip;
    std::string whyNot;
    if (WantsSuggestion(request)) {
        const FrameGeometry& g = picture.geometry;
        const std::vector<uint8_t> frame = BottomUp(picture.pixels, g);
        const ConstPicture bottomUp{g.width, g.height, g.rowBytes, RowOrder::BottomUp, frame.data()};
        suggestion = analysis::SuggestSettings({bottomUp}, {.predict = false});
        if (suggestion.measured) {
            clip = ClipSuggestion{true, analysis::LargestNoise(suggestion), analysis::NearlyClean(suggestion),
                                  [&suggestion](TFilterSettings& s) { analysis::ApplySuggestion(suggestion, s); }};
        } else {
            whyNot = analysis::kNoiseNotMeasured;
        }
    }
    StartingPoint point;
    std::string error;
    if (!ChooseStartingPoint(request, clip ? &*clip : nullptr, whyNot, point, error)) return Fail(error);
    point.clean = false;  // the dialog shows the settings whatever the clip
    settings = point.settings;
    std::fprintf(stderr, "corvane tune: %s\n", StartingLine(point, settings, false, 1).c_str());
    return true;
}

// A copy of the user's profile folder in a temporary folder, which the
// plug-in uses instead while this lives: a screenshot's dialog shows the
// user's profiles and defaults, and what its Cancel writes is thrown away.
// The interrupt owner removes the folder when a signal ends the tool.
class PrivateProfileFolder {
public:
    explicit PrivateProfileFolder(Interrupts* interrupts) : interrupts_(interrupts) {}

    bool Make() {
        SetProfileFolder(kProfileHostName);
        const std::string userFolder = ProfileFolder;
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-tune-XXXXXX").string();
        {
            Interrupts::SignalsDeferred deferred;
            if (mkdtemp(pattern.data()) == nullptr)
                return Fail(std::string("cannot make a temporary folder: ") + std::strerror(errno));
            root_ = pattern;
            if (interrupts_ != nullptr) held_ = interrupts_->Hold(pattern, Interrupts::Kind::Folder);
        }
        std::error_code error;
        const std::filesystem::path copy = root_ / ProfileSubfolder;
        std::filesystem::create_directories(copy, error);
        for (const char* name : {kCommonSettingsFileName, kDefaultSettingsFileName}) {
            if (FileExists(userFolder + name)) std::filesystem::copy_file(userFolder + name, copy / name, error);
        }
        if (error) return Fail("cannot copy the profile folder '" + userFolder + "': " + error.message());
        setenv("APPDATA", root_.c_str(), 1);
        return true;
    }
    ~PrivateProfileFolder() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
        if (interrupts_ != nullptr) interrupts_->Release(held_);
    }
    PrivateProfileFolder(const PrivateProfileFolder&) = delete;
    PrivateProfileFolder& operator=(const PrivateProfileFolder&) = delete;

private:
    Interrupts* interrupts_;
    int held_ = -1;
    std::filesystem::path root_;
};

int Run(const TuneArgs& args, Interrupts* interrupts) {
    ClipFrame picture;
    if (!ReadFrame(args, args.frame, args.seconds, picture)) return 1;
    if (!HaveDisplay()) {
        Fail("no display: set DISPLAY (or QT_QPA_PLATFORM)");
        return 1;
    }
    PrivateProfileFolder privateFolder(interrupts);
    if (!args.screenshot.empty() && !privateFolder.Make()) return 1;
    std::string error;
    std::unique_ptr<hostkit::PluginLibrary> plugin = OpenPlugin(args.filter, error);
    if (plugin == nullptr) {
        Fail(error);
        return 1;
    }

    int argc = 1;
    char name[] = "corvane";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle("Corvane");
    auto* layout = new QVBoxLayout(&window);
    auto* view = new FrameView(&window);
    layout->addWidget(view);
    auto* nextButton = new QPushButton("Next frame", &window);
    layout->addWidget(nextButton);
    auto* settingsButton = new QPushButton(QString::fromUtf8("Settings…"), &window);
    layout->addWidget(settingsButton);

    hostkit::FilterInstance instance(*plugin);
    if (instance.Call(host::kSelectorInitSettings) != host::kResultSettingsReady || instance.settings() == nullptr) {
        Fail("the plug-in could not create its settings block");
        return 1;
    }
    {
        // The block as a host keeps it, its nine filter fields from the starting point.
        TFilterSettings block, start;
        std::memcpy(&block, instance.settings(), sizeof block);
        if (!ChooseTuneStart(args, picture, start)) return 2;
        CopyStoredSettings(start, block);
        std::memcpy(instance.settings(), &block, sizeof block);
    }
    // The host's source: the picture shown, bottom-up as the interface has it.
    std::vector<uint8_t> hostFrame;
    const auto showPicture = [&] {
        const FrameGeometry& g = picture.geometry;
        view->SetImage(QImage(picture.pixels.data(), g.width, g.height, g.rowBytes, QImage::Format_RGB32).copy());
        hostFrame = BottomUp(picture.pixels, g);
        instance.SetSource(hostFrame.data(), g.width, g.height, g.rowBytes);
        instance.SetDestination(hostFrame.data(), g.width, g.height, g.rowBytes);
    };
    showPicture();
    if (args.windowAt) window.move(*args.windowAt);
    window.show();
    hostkit::SetMainWindow(int32_t(window.winId()));

    int64_t step = 0;  // frames moved on from the first one shown
    QObject::connect(nextButton, &QPushButton::clicked, &window, [&] {
        ClipFrame next;
        if (!ReadFrame(args, args.frame + step + 1, args.seconds, next)) return;
        ++step;
        picture = std::move(next);
        showPicture();
    });

    int status = 0;
    bool saved = false;
    const auto openSettings = [&] {
        settingsButton->setEnabled(false);
        const int16_t result = instance.Call(host::kSelectorSetup);
        settingsButton->setEnabled(true);
        if (result == 0) {
            TFilterSettings settings;
            std::memcpy(&settings, instance.settings(), sizeof settings);
            PrintSettings(args, settings);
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
        if (!args.menuItem.empty()) ChooseMenuWhenOpen(args.menuItem);
        QTimer::singleShot(0, &window, openSettings);
    }
    app.exec();
    hostkit::SetMainWindow(0);
    return status;
}

}  // namespace

int TuneCommand(int argc, char** argv, Interrupts* interrupts) {
    TuneArgs args;
    if (!ParseArgs(argc, argv, args)) return 2;
    return Run(args, interrupts);
}

}  // namespace corvane::app
