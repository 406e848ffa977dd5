/*
 * Answers the dialog module's window questions through Qt. A handle is first matched to a widget
 * of this process through WidgetOfHandle. On X11, a handle that matches no widget is treated as a
 * foreign window: it is queried through xcb or wrapped in a QWindow made with fromWinId. foreign_
 * caches those wrappers by handle. SetOwner prunes the cache to the current owner's wrapper, and
 * the destructor deletes whatever wrappers remain. On other platforms, foreign handles give null
 * results or are ignored.
 */
#include "ui/qt/qt_window_layer.h"

#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ui/qt/qt_backend.h"

namespace corvane::ui::qt {

namespace {

// "xcb" is the name of Qt's X11 platform plug-in.
bool OnX11() { return QGuiApplication::platformName() == "xcb"; }

xcb_connection_t* X11Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 == nullptr ? nullptr : x11->connection();
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    // With only_if_exists set to 1, no atom is created. A name the server does not know gives
    // XCB_ATOM_NONE, and HasProperty then returns false.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
    return reply == nullptr ? xcb_atom_t(XCB_ATOM_NONE) : reply->atom;
}

bool HasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    if (property == XCB_ATOM_NONE) return false;
    // A length of 0 fetches only the property's type and no data. A type of NONE means the window
    // lacks the property.
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 0);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                          &std::free);
    return reply != nullptr && reply->type != XCB_ATOM_NONE;
}

// The parent of a foreign X11 window. A window that the window manager
// manages (it carries WM_STATE), or whose parent is the root, is a top-level
// window: the frame that a window manager puts around it is not its parent.
WindowHandle X11Parent(WindowHandle window) {
    xcb_connection_t* c = X11Connection();
    if (c == nullptr) return nullptr;
    // A foreign handle carries the X window id as its pointer value.
    const auto id = xcb_window_t(reinterpret_cast<uintptr_t>(window));
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr), &std::free);
    // A window with no parent, or whose parent is the root, is top-level, so it gets a null
    // parent.
    if (tree == nullptr || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root) return nullptr;
    if (HasProperty(c, id, Atom(c, "WM_STATE"))) return nullptr;
    return reinterpret_cast<WindowHandle>(uintptr_t(tree->parent));
}

}  // namespace

QtWindowLayer::~QtWindowLayer() {
    for (auto& [handle, window] : foreign_) delete window;
}

QWindow* QtWindowLayer::WindowOf(WindowHandle window) {
    if (window == nullptr) return nullptr;
    if (QWidget* widget = WidgetOfHandle(window)) {
        // winId forces Qt to create the native window, so windowHandle below is not null.
        widget->window()->winId();
        return widget->window()->windowHandle();
    }
    if (!OnX11()) return nullptr;
    // The map entry is created on first use and the wrapper is made once per handle. It is then
    // reused until SetOwner prunes it.
    auto& wrapper = foreign_[window];
    if (wrapper == nullptr) wrapper = QWindow::fromWinId(WId(reinterpret_cast<uintptr_t>(window)));
    return wrapper;
}

WindowHandle QtWindowLayer::Parent(WindowHandle window) {
    if (QWidget* widget = WidgetOfHandle(window)) {
        // A child widget's parent window is the top-level window that contains it.
        if (!widget->isWindow()) return HandleOf(widget->window());
        // A top-level widget's parent is the window of its parent widget, if it has one.
        return widget->parentWidget() == nullptr ? nullptr : HandleOf(widget->parentWidget()->window());
    }
    return window != nullptr && OnX11() ? X11Parent(window) : nullptr;
}

WindowHandle QtWindowLayer::Owner(WindowHandle window) {
    QWidget* widget = WidgetOfHandle(window);
    if (widget == nullptr || widget->windowHandle() == nullptr) return nullptr;
    // The owner is the transient parent. For a foreign owner, that is the cached wrapper, whose
    // winId gives back the foreign handle.
    QWindow* owner = widget->windowHandle()->transientParent();
    return owner == nullptr ? nullptr : reinterpret_cast<WindowHandle>(uintptr_t(owner->winId()));
}

void QtWindowLayer::SetOwner(WindowHandle window, WindowHandle owner) {
    QWindow* own = WindowOf(window);
    // A null owner clears the transient parent. WindowOf(owner) may add a wrapper to foreign_, and
    // the loop below keeps that one.
    if (own != nullptr) own->setTransientParent(WindowOf(owner));
    // Wrappers of foreign windows are kept only while they own a window.
    for (auto it = foreign_.begin(); it != foreign_.end();) {
        // Keeps only the current owner's entry and deletes every other wrapper.
        if (it->first == owner) {
            ++it;
            continue;
        }
        delete it->second;
        it = foreign_.erase(it);
    }
}

bool QtWindowLayer::EnumThreadWindows(const std::function<void(WindowHandle)>& visit) {
    // Returns false when no application object exists, so there is nothing to enumerate.
    if (qApp == nullptr) return false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isWindow() || widget->internalWinId() == 0) continue;  // no window of its own yet
        // Popup windows and the desktop widget are not reported as thread windows.
        if (widget->windowType() == Qt::Popup || widget->windowType() == Qt::Desktop) continue;
        visit(HandleOf(widget));
    }
    return true;
}

bool QtWindowLayer::Exists(WindowHandle window) { return WidgetOfHandle(window) != nullptr; }

bool QtWindowLayer::IsVisible(WindowHandle window) {
    QWidget* widget = WidgetOfHandle(window);
    return widget != nullptr && widget->isVisible();
}

bool QtWindowLayer::IsEnabled(WindowHandle window) {
    QWidget* widget = WidgetOfHandle(window);
    return widget != nullptr && widget->isEnabled();
}

void QtWindowLayer::Enable(WindowHandle window, bool enable) {
    if (QWidget* widget = WidgetOfHandle(window)) widget->setEnabled(enable);
}

void QtWindowLayer::Hide(WindowHandle window) {
    if (QWidget* widget = WidgetOfHandle(window)) widget->hide();
}

WindowHandle QtWindowLayer::ActiveWindow() { return HandleOf(QApplication::activeWindow()); }

void QtWindowLayer::Activate(WindowHandle window) {
    if (QWidget* widget = WidgetOfHandle(window)) {
        widget->activateWindow();
    } else if (window != nullptr && OnX11()) {
        // Unlike the wrappers in foreign_, this one is temporary and is deleted when the scope
        // ends.
        const std::unique_ptr<QWindow> foreign(QWindow::fromWinId(WId(reinterpret_cast<uintptr_t>(window))));
        if (foreign != nullptr) foreign->requestActivate();
    }
}

void QtWindowLayer::CancelDrag() { QDrag::cancel(); }

WindowHandle QtWindowLayer::CaptureWindow() { return HandleOf(QWidget::mouseGrabber()); }

// Releases the grab only if the given window is the one holding it.
void QtWindowLayer::CancelMode(WindowHandle window) {
    QWidget* grabber = QWidget::mouseGrabber();
    if (grabber != nullptr && HandleOf(grabber) == window) grabber->releaseMouse();
}

void QtWindowLayer::ReleaseCapture() {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

void QtWindowLayer::SetDefaultCursor() {
    // Nothing happens unless an override cursor is set; an existing override is changed to the
    // arrow.
    if (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
}

}  // namespace corvane::ui::qt
