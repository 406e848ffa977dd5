/*
 * Shows forms as Qt widgets. QtFormBackend makes one FormWindow per realized form, and the window
 * builds a menu bar, a client widget, and then one Peer per control, recursively, each in its
 * container's widget. Peers push control state to widgets in Sync with widget signals blocked, and
 * send user input back to the controls through Guard. Guard catches exceptions at the Qt boundary
 * and keeps the first one for ProcessEvents to rethrow. Detach cuts the link from the forms side,
 * so a form or control that goes away is never called again.
 */
#include "ui/qt/qt_backend.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <cstring>
#include <vector>

#include "ui/forms/placement.h"

namespace corvane::ui::qt {

using namespace corvane::forms;

namespace {

// Conversions between std::string holding UTF-8 and QString.
QString Text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Colours are 0x00BBGGRR, so red is the low byte.
QColor ToQColor(TColor color) {
    const uint32_t bgr = ColorToRGB(color);
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Keys with a virtual code are mapped one by one. Other Qt key codes below 0x80 pass through
// unchanged (Qt reports letters as upper-case ASCII), and anything else becomes 0, meaning no key.
TKey KeyOf(const QKeyEvent& e) {
    switch (e.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Tab: return VK_TAB;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        default: return e.key() > 0 && e.key() < 0x80 ? TKey(e.key()) : 0;  // letters, digits, space
    }
}

// Keyboard modifiers and held mouse buttons fold into one shift state; key events pass no buttons.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (modifiers & Qt::AltModifier) shift |= ssAlt;
    if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
    if (buttons & Qt::LeftButton) shift |= ssLeft;
    if (buttons & Qt::RightButton) shift |= ssRight;
    if (buttons & Qt::MiddleButton) shift |= ssMiddle;
    return shift;
}

// Any button other than right or middle counts as left.
TMouseButton ButtonOf(Qt::MouseButton button) {
    if (button == Qt::RightButton) return TMouseButton::Right;
    if (button == Qt::MiddleButton) return TMouseButton::Middle;
    return TMouseButton::Left;
}

}  // namespace

// ---- peers ---------------------------------------------------------------

// Links one control to its widget: shows the control's state on the widget
// and sends the user's input on the widget to the control.
class Peer : public ControlPeer, public QObject {
public:
    // The widget is created with a Qt parent that owns it, and the peer never deletes it. The peer
    // filters all of the widget's events and registers itself on the control.
    Peer(QtFormBackend& backend, TForm& form, TControl& control, QWidget* widget)
        : backend_(backend), form_(form), control_(&control), widget_(widget) {
        widget->setObjectName(Text(control.Name()));
        widget->installEventFilter(this);
        control.SetPeer(this);
    }
    // Unregisters from the control unless Detach has already cut the link.
    ~Peer() override {
        if (control_ != nullptr) control_->SetPeer(nullptr);
    }

    void Changed() override {
        if (control_ != nullptr) Sync();
    }
    void Detach() override { control_ = nullptr; }
    QWidget* Widget() const { return widget_; }

    void Sync() {
        // Control coordinates are relative to the parent control; see ParentOrigin for the offset
        // added.
        const TPoint origin = ParentOrigin();
        widget_->setGeometry(origin.X + control_->Left(), origin.Y + control_->Top(), control_->Width(),
                             control_->Height());
        widget_->setVisible(control_->Visible());
        widget_->setEnabled(control_->Enabled());
        widget_->setFont(backend_.FontFor(control_->Font()));
        // The palette is touched only for a non-default colour, so other widgets keep the style's
        // text colour.
        if (control_->Font().Color != clWindowText) {
            QPalette palette = widget_->palette();
            palette.setColor(QPalette::WindowText, ToQColor(control_->Font().Color));
            widget_->setPalette(palette);
        }
        widget_->setCursor(control_->Cursor() == TCursor::HandPoint ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // A control that is not a tab stop takes no keyboard focus at all, by click or by Tab.
        widget_->setFocusPolicy(control_->TabStop() ? Qt::StrongFocus : Qt::NoFocus);
        // Signals stay blocked while SyncKind sets values, so setting a value or an item does not
        // come back to the control as user input.
        const QSignalBlocker quiet(widget_);
        SyncKind();
    }

protected:
    virtual void SyncKind() {}

    // Calls into the control while it exists, guarded at the Qt boundary.
    template <typename Call>
    void User(Call call) {
        // Does nothing after Detach. Guard keeps a throwing handler from unwinding through Qt and
        // holds the exception for ProcessEvents.
        if (control_ == nullptr) return;
        backend_.Guard([&] { call(*control_); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Once detached, events pass through untouched.
        if (control_ == nullptr) return false;
        switch (event->type()) {
            case QEvent::KeyPress: {
                // The form gets the key first, along with the control it arrived at, and returns
                // what is left of the key.
                const TKey key = KeyOf(*static_cast<QKeyEvent*>(event));
                TKey left = key;
                const TShiftState shift = ShiftOf(static_cast<QKeyEvent*>(event)->modifiers(), {});
                User([&](TControl& c) { left = form_.KeyPressed(c, key, shift); });
                // Qt's own handling is suppressed only when a real key was fully consumed; an
                // unknown key (0) always reaches the widget.
                return key != 0 && left == 0;  // consumed by the control or a button
            }
            case QEvent::KeyRelease: {
                auto* e = static_cast<QKeyEvent*>(event);
                // Auto-repeat releases are dropped, so the control gets one KeyUp per physical
                // release.
                if (e->isAutoRepeat()) return false;
                TKey key = KeyOf(*e);
                User([&](TControl& c) { c.KeyUp(key, ShiftOf(e->modifiers(), {})); });
                return false;
            }
            default: return MouseEvent(watched, event);
        }
    }

    virtual bool MouseEvent(QObject*, QEvent*) { return false; }

    // Controls placed straight on the form need no offset; for any other parent, that parent's
    // ClientOrigin is added.
    TPoint ParentOrigin() const {
        TWinControl* parent = control_->Parent();
        return parent == nullptr || parent == &form_ ? TPoint{} : parent->ClientOrigin();
    }

    QtFormBackend& backend_;
    TForm& form_;
    TControl* control_;
    QWidget* widget_;
};

namespace {

class LabelPeer : public Peer {
public:
    LabelPeer(QtFormBackend& b, TForm& f, TLabel& label, QWidget* parent)
        : Peer(b, f, label, new QLabel(parent)), label_(static_cast<QLabel*>(Widget())) {
        label_->setTextFormat(Qt::PlainText);  // an ampersand is shown, not an accelerator
        // Captions stay on one line.
        label_->setWordWrap(false);
    }

protected:
    void SyncKind() override {
        auto& label = static_cast<TLabel&>(*control_);
        label_->setText(Text(label.Caption()));
        // Text is always top-aligned; only the horizontal alignment follows the control.
        const Qt::Alignment horizontal = label.Alignment() == TAlignment::Center        ? Qt::AlignHCenter
                                         : label.Alignment() == TAlignment::RightJustify ? Qt::AlignRight
                                                                                          : Qt::AlignLeft;
        label_->setAlignment(horizontal | Qt::AlignTop);
    }
    bool MouseEvent(QObject*, QEvent* event) override {
        // A click is a left-button release inside the label, so pressing and then dragging off the
        // label cancels it.
        if (event->type() != QEvent::MouseButtonRelease) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton && label_->rect().contains(e->position().toPoint()))
            User([](TControl& c) { c.Click(); });
        return false;
    }

private:
    QLabel* label_;
};

class ButtonPeer : public Peer {
public:
    ButtonPeer(QtFormBackend& b, TForm& f, TButton& button, QWidget* parent)
        : Peer(b, f, button, new QPushButton(parent)), button_(static_cast<QPushButton*>(Widget())) {
        // Without auto-default, focus does not make a button the default one; only the control's
        // Default flag does, set in SyncKind.
        button_->setAutoDefault(false);
        QObject::connect(button_, &QPushButton::clicked, this, [this] { User([](TControl& c) { c.Click(); }); });
    }

protected:
    void SyncKind() override {
        auto& button = static_cast<TButton&>(*control_);
        button_->setText(Text(button.Caption()));
        button_->setDefault(button.Default());
    }

private:
    QPushButton* button_;
};

class CheckBoxPeer : public Peer {
public:
    CheckBoxPeer(QtFormBackend& b, TForm& f, TCheckBox& box, QWidget* parent)
        : Peer(b, f, box, new QCheckBox(parent)), box_(static_cast<QCheckBox*>(Widget())) {
        // Qt has toggled its box; the control toggles its state, which fires
        // OnClick, and the box then shows the control's state.
        QObject::connect(box_, &QCheckBox::clicked, this, [this] {
            // The handler behind Click may detach the control, hence the check before Sync.
            User([](TControl& c) { c.Click(); });
            if (control_ != nullptr) Sync();
        });
    }

protected:
    void SyncKind() override {
        auto& box = static_cast<TCheckBox&>(*control_);
        box_->setText(Text(box.Caption()));
        box_->setChecked(box.Checked());
    }

private:
    QCheckBox* box_;
};

class ComboBoxPeer : public Peer {
public:
    ComboBoxPeer(QtFormBackend& b, TForm& f, TComboBox& combo, QWidget* parent)
        : Peer(b, f, combo, new QComboBox(parent)), combo_(static_cast<QComboBox*>(Widget())) {
        // Typed text never becomes a new item; the items come only from the control.
        combo_->setInsertPolicy(QComboBox::NoInsert);
        // activated fires for user choices and not for setCurrentIndex, so only the user's picks
        // reach UserSelect.
        QObject::connect(combo_, &QComboBox::activated, this, [this](int index) {
            User([index](TControl& c) { static_cast<TComboBox&>(c).UserSelect(index); });
        });
    }

protected:
    void SyncKind() override {
        auto& combo = static_cast<TComboBox&>(*control_);
        const bool editable = combo.Style() == TComboBoxStyle::DropDown;
        // Turning editing on gives the combo box a line edit; WatchEdit runs whenever the current
        // line edit is not the one already watched.
        if (combo_->isEditable() != editable) combo_->setEditable(editable);
        if (editable && combo_->lineEdit() != watchedEdit_) WatchEdit();
        QStringList items;
        for (const std::string& item : combo.Items()) items << Text(item);
        QStringList shown;
        for (int i = 0; i < combo_->count(); ++i) shown << combo_->itemText(i);
        // Items are rebuilt only when the lists differ, since clear() would also drop the current
        // index and the edit text.
        if (items != shown) {
            combo_->clear();
            combo_->addItems(items);
        }
        combo_->setCurrentIndex(combo.ItemIndex());
        // The edit text is set only when it differs, so a sync during typing does not rewrite the
        // line.
        if (editable && combo_->currentText() != Text(combo.Text())) combo_->setEditText(Text(combo.Text()));
    }

private:
    // Typing goes to the line edit: its keys and edits reach the control.
    void WatchEdit() {
        // The same filter as the combo box, so keys typed into the line edit go through the form
        // as well.
        watchedEdit_ = combo_->lineEdit();
        watchedEdit_->installEventFilter(this);
        // textEdited fires for user edits only, not for setEditText.
        QObject::connect(watchedEdit_, &QLineEdit::textEdited, this, [this](const QString& text) {
            User([&](TControl& c) { static_cast<TComboBox&>(c).UserEdit(Utf8(text)); });
        });
    }

    QComboBox* combo_;
    QLineEdit* watchedEdit_ = nullptr;
};

class GroupBoxPeer : public Peer {
public:
    GroupBoxPeer(QtFormBackend& b, TForm& f, TGroupBox& group, QWidget* parent)
        : Peer(b, f, group, new QGroupBox(parent)) {}

protected:
    void SyncKind() override { static_cast<QGroupBox*>(widget_)->setTitle(Text(control_->Caption())); }
};

class PanelPeer : public Peer {
public:
    PanelPeer(QtFormBackend& b, TForm& f, TPanel& panel, QWidget* parent) : Peer(b, f, panel, new QFrame(parent)) {}

protected:
    void SyncKind() override {
        auto* frame = static_cast<QFrame*>(widget_);
        // Only the outer bevel is shown, as the frame's shape and shadow.
        switch (static_cast<TPanel&>(*control_).BevelOuter()) {
            case TBevelCut::None: frame->setFrameStyle(QFrame::NoFrame); break;
            case TBevelCut::Lowered: frame->setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
            case TBevelCut::Raised: frame->setFrameStyle(QFrame::Panel | QFrame::Raised); break;
        }
    }
};

// A slider that also marks a selection range along its groove.
class TrackSlider : public QSlider {
public:
    explicit TrackSlider(QWidget* parent) : QSlider(parent) {}
    // The selection range, in slider values; nothing is marked unless selEnd > selStart.
    int selStart = 0, selEnd = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The normal slider is drawn first; the mark is a two-pixel bar below a horizontal groove
        // or to the right of a vertical one.
        QSlider::paintEvent(event);
        if (selEnd <= selStart) return;
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const bool horizontal = orientation() == Qt::Horizontal;
        // The handle's centre can travel the groove's length less one handle.
        const int span = (horizontal ? groove.width() - handle.width() : groove.height() - handle.height());
        const auto at = [&](int value) {
            // The position along span, plus the groove's start and half a handle, so each end of
            // the mark lines up with the handle's centre at that value.
            return QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown) +
                   (horizontal ? groove.left() + handle.width() / 2 : groove.top() + handle.height() / 2);
        };
        QPainter painter(this);
        const QColor mark = palette().color(QPalette::Highlight);
        if (horizontal) {
            painter.fillRect(QRect(QPoint(at(selStart), groove.bottom() + 2), QPoint(at(selEnd), groove.bottom() + 3)),
                             mark);
        } else {
            // Inverted appearance can put selStart below selEnd on screen, so the two ends are
            // ordered.
            const int a = at(selStart), b = at(selEnd);
            painter.fillRect(QRect(QPoint(groove.right() + 2, std::min(a, b)), QPoint(groove.right() + 3, std::max(a, b))),
                             mark);
        }
    }
};

class TrackBarPeer : public Peer {
public:
    TrackBarPeer(QtFormBackend& b, TForm& f, TTrackBar& bar, QWidget* parent)
        : Peer(b, f, bar, new TrackSlider(parent)), slider_(static_cast<TrackSlider*>(Widget())) {
        // setValue in SyncKind runs with signals blocked, so only the user's moves reach
        // SetPosition.
        QObject::connect(slider_, &QSlider::valueChanged, this, [this](int value) {
            User([value](TControl& c) { static_cast<TTrackBar&>(c).SetPosition(value); });
        });
    }

protected:
    void SyncKind() override {
        auto& bar = static_cast<TTrackBar&>(*control_);
        const bool vertical = bar.Orientation() == TTrackBarOrientation::Vertical;
        slider_->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
        slider_->setInvertedAppearance(vertical);  // the minimum at the top, as on a track bar
        slider_->setRange(bar.Min(), bar.Max());
        // The range is set before the value so that the value is not clamped to the old range.
        slider_->setValue(bar.Position());
        slider_->setSingleStep(bar.LineSize());
        slider_->setPageStep(bar.PageSize());
        slider_->setTickPosition(bar.TickStyle() == TTickStyle::None ? QSlider::NoTicks
                                 : vertical                          ? QSlider::TicksRight
                                                                     : QSlider::TicksBelow);
        slider_->setTickInterval(bar.Frequency());
        slider_->selStart = bar.SelStart();
        slider_->selEnd = bar.SelEnd();
        // selStart and selEnd are plain fields, so a repaint is asked for explicitly.
        slider_->update();
    }
    bool MouseEvent(QObject*, QEvent* event) override {
        // Only presses and releases reach the control, and returning false lets the slider handle
        // them as well.
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = e->position().toPoint();
        const TShiftState shift = ShiftOf(e->modifiers(), e->buttons());
        // The press goes to the control at once, before Qt moves the slider.
        if (event->type() == QEvent::MouseButtonPress) {
            User([&](TControl& c) { c.MouseDown(ButtonOf(e->button()), shift, p.x(), p.y()); });
        } else {
            // After Qt has moved the slider: the control's position is final.
            QMetaObject::invokeMethod(
                this,
                [this, button = ButtonOf(e->button()), shift, p] {
                    // Button, shift and point were copied into the lambda, since the event no
                    // longer exists when the queued call runs.
                    User([&](TControl& c) { c.MouseUp(button, shift, p.x(), p.y()); });
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    TrackSlider* slider_;
};

class ListViewPeer : public Peer {
public:
    ListViewPeer(QtFormBackend& b, TForm& f, TListView& list, QWidget* parent)
        : Peer(b, f, list, new QListWidget(parent)), list_(static_cast<QListWidget*>(Widget())) {
        list_->setViewMode(QListView::ListMode);
        // currentRowChanged also fires for setCurrentRow and clear, but those run in SyncKind with
        // signals blocked.
        QObject::connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
            User([row](TControl& c) { static_cast<TListView&>(c).UserSelect(row); });
        });
    }

protected:
    void SyncKind() override {
        auto& list = static_cast<TListView&>(*control_);
        QStringList items;
        for (const TListItem& item : list.Items()) items << Text(item.Caption);
        QStringList shown;
        for (int i = 0; i < list_->count(); ++i) shown << list_->item(i)->text();
        // Rebuilt only when the captions differ, as in the combo box.
        if (items != shown) {
            list_->clear();
            list_->addItems(items);
        }
        // A selected index of -1 leaves no current row.
        list_->setCurrentRow(list.SelectedIndex());
    }

private:
    QListWidget* list_;
};

// Shows the paint box's picture and sends the mouse to it.
class PaintWidget : public QWidget {
public:
    PaintWidget(QWidget* parent, QtFormBackend& backend) : QWidget(parent), backend_(backend) {
        // The widget tells Qt that it paints its area itself, so Qt does not clear it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Moves arrive even with no button held.
        setMouseTracking(true);
    }
    TPaintBox* box = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        if (box == nullptr) return;
        const TBitmap32* picture = nullptr;
        // If Paint throws, Guard keeps the exception and picture stays null, so nothing is drawn.
        backend_.Guard([&] { picture = &box->Paint(); });
        if (picture == nullptr || picture->Empty()) return;
        // Format_RGB32 keeps each pixel as 0xffRRGGBB, which in memory is blue, green, red, alpha
        // on little-endian hosts, the bitmap's own byte order. Each row is copied as is, row by
        // row, because the bitmap lies bottom-up in memory while the image runs top-down.
        QImage image(picture->Width(), picture->Height(), QImage::Format_RGB32);
        for (int y = 0; y < picture->Height(); ++y)
            std::memcpy(image.scanLine(y), picture->ScanLine(y), size_t(picture->RowBytes()));
        // Drawn at the top left, unscaled.
        QPainter(this).drawImage(0, 0, image);
    }
    void mousePressEvent(QMouseEvent* e) override {
        Send([&](TPaintBox& b) { b.MouseDown(ButtonOf(e->button()), Shift(e), X(e), Y(e)); });
    }
    void mouseMoveEvent(QMouseEvent* e) override { Send([&](TPaintBox& b) { b.MouseMove(Shift(e), X(e), Y(e)); }); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Send([&](TPaintBox& b) { b.MouseUp(ButtonOf(e->button()), Shift(e), X(e), Y(e)); });
    }
    void wheelEvent(QWheelEvent* e) override {
        bool handled = false;
        const QPoint p = e->position().toPoint();
        Send([&](TPaintBox& b) {
            // angleDelta is in eighths of a degree, 120 per notch, the same scale as the forms
            // layer's wheel delta.
            handled = b.MouseWheel(ShiftOf(e->modifiers(), e->buttons()), e->angleDelta().y(), {p.x(), p.y()});
        });
        // An unhandled wheel event stays ignored, so Qt passes it on to the parent.
        e->setAccepted(handled);
    }

private:
    template <typename Call>
    void Send(Call call) {
        // Mouse input after Detach is dropped.
        if (box != nullptr) backend_.Guard([&] { call(*box); });
    }
    static TShiftState Shift(const QMouseEvent* e) { return ShiftOf(e->modifiers(), e->buttons()); }
    // Positions are truncated to whole pixels.
    static int X(const QMouseEvent* e) { return int(e->position().x()); }
    static int Y(const QMouseEvent* e) { return int(e->position().y()); }

    QtFormBackend& backend_;
};

class PaintBoxPeer : public Peer {
public:
    PaintBoxPeer(QtFormBackend& b, TForm& f, TPaintBox& box, QWidget* parent)
        : Peer(b, f, box, new PaintWidget(parent, b)) {
        // The widget calls the box directly for painting and mouse input, without going through
        // the peer.
        static_cast<PaintWidget*>(widget_)->box = &box;
    }
    // Schedules a repaint, and paintEvent then asks the box for its picture.
    void Invalidate() override { widget_->update(); }
    void Detach() override {
        // The widget's own pointer is cleared as well, since the widget reaches the box without
        // the peer.
        static_cast<PaintWidget*>(widget_)->box = nullptr;
        Peer::Detach();
    }
};

}  // namespace

// ---- the form's window -----------------------------------------------------

class FormWindow : public QWidget, public ControlPeer {
public:
    // With Qt::Dialog and the owner's window as parent, the form becomes its own top-level window
    // that belongs to the owner.
    FormWindow(QtFormBackend& backend, TForm& form, QWidget* ownerWindow)
        : QWidget(ownerWindow, Qt::Dialog), backend_(backend), form_(&form) {
        setObjectName(Text(form.Name()));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The fixed-size constraint makes the window take the layout's size: the menu bar plus the
        // client widget.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        if (form.Menu() != nullptr) layout->setMenuBar(BuildMenu(*form.Menu()));
        client_ = new QWidget(this);
        client_->setObjectName("client");
        // Control widgets inherit this font until their own Sync sets one.
        client_->setFont(backend_.FontFor(form.Font()));
        client_->setAutoFillBackground(true);
        layout->addWidget(client_);
        // Peers must exist before SetTabOrder, which finds them through the controls.
        AddControls(form, client_);
        SetTabOrder(form);
        // The window registers itself last, and Changed then applies the caption, size and
        // visibility once.
        form.SetPeer(this);
        Changed();
    }

    ~FormWindow() override {
        if (form_ != nullptr) form_->SetPeer(nullptr);
        // The widgets go while their peers still exist, so that signals sent
        // on the way find a peer that knows it is detached.
        for (auto& peer : peers_) peer->Detach();
        // peers_ is a member, so it is destroyed after this body; every peer therefore still
        // exists, already detached, while the widgets under client_ are deleted.
        delete client_;
        client_ = nullptr;
    }

    void Changed() override {
        // After Detach, the window ignores changes.
        if (form_ == nullptr) return;
        setWindowTitle(Text(form_->Caption()));
        // Through the layout's constraint, the form's client size sets the window's size.
        client_->setFixedSize(form_->ClientWidth(), form_->ClientHeight());
        ApplyBorder();
        // Only the transitions act: each show places the window anew, while hiding keeps its
        // position.
        if (form_->Visible() && !isVisible()) {
            ShowCentred();
        } else if (!form_->Visible() && isVisible()) {
            hide();
        }
    }
    void Detach() override { form_ = nullptr; }

protected:
    // The form keeps where its window really is (frame included), so that a
    // dialog placed from its Left and Top lands over it.
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        // For a top-level widget, x() and y() are the frame's position; the size stays the form's
        // own.
        if (form_ != nullptr) form_->SetBounds(x(), y(), form_->Width(), form_->Height());
    }

    void closeEvent(QCloseEvent* event) override {
        event->ignore();  // the form decides
        // Close runs under Guard, and any exception waits for ProcessEvents.
        if (form_ != nullptr) backend_.Guard([this] { form_->Close(); });
    }

private:
    QMenuBar* BuildMenu(const TMainMenu& menu) {
        auto* bar = new QMenuBar(this);
        // Keeps the menu bar inside the window rather than in a global menu.
        bar->setNativeMenuBar(false);
        // Two levels are built: top items become menus and their direct items become actions.
        for (TMenuItem* top : menu.Items()) {
            QMenu* sub = bar->addMenu(Text(top->Caption()));
            sub->setObjectName(Text(top->Name()));
            for (TMenuItem* item : top->Items()) {
                if (item->IsLine()) {
                    sub->addSeparator();
                    continue;
                }
                QAction* action = sub->addAction(Text(item->Caption()));
                action->setObjectName(Text(item->Name()));
                // Click applies the item's own enabled and separator checks.
                QObject::connect(action, &QAction::triggered, this,
                                 [this, item] { backend_.Guard([item] { item->Click(); }); });
            }
        }
        return bar;
    }

    void AddControls(TWinControl& parent, QWidget* container) {
        for (TControl* control : parent.Controls()) {
            Peer* peer = MakePeer(*control, container);
            // A control of no known kind gets no widget, and neither do any of its children.
            if (peer == nullptr) continue;
            peers_.emplace_back(peer);
            // Children are built into the container's widget before the container itself syncs.
            if (auto* inner = dynamic_cast<TWinControl*>(control)) AddControls(*inner, peer->Widget());
            peer->Sync();
        }
    }

    Peer* MakePeer(TControl& c, QWidget* parent) {
        TForm& f = *form_;
        // The first cast that matches wins.
        if (auto* x = dynamic_cast<TLabel*>(&c)) return new LabelPeer(backend_, f, *x, parent);
        if (auto* x = dynamic_cast<TButton*>(&c)) return new ButtonPeer(backend_, f, *x, parent);
        if (auto* x = dynamic_cast<TCheckBox*>(&c)) return new CheckBoxPeer(backend_, f, *x, parent);
        if (auto* x = dynamic_cast<TComboBox*>(&c)) return new ComboBoxPeer(backend_, f, *x, parent);
        if (auto* x = dynamic_cast<TGroupBox*>(&c)) return new GroupBoxPeer(backend_, f, *x, parent);
        if (auto* x = dynamic_cast<TPanel*>(&c)) return new PanelPeer(backend_, f, *x, parent);
        if (auto* x = dynamic_cast<TTrackBar*>(&c)) return new TrackBarPeer(backend_, f, *x, parent);
        if (auto* x = dynamic_cast<TListView*>(&c)) return new ListViewPeer(backend_, f, *x, parent);
        if (auto* x = dynamic_cast<TPaintBox*>(&c)) return new PaintBoxPeer(backend_, f, *x, parent);
        return nullptr;
    }

    // Tab order within each container, as the controls' tab orders say.
    void SetTabOrder(const TWinControl& parent) {
        // Each container chains only its own tab stops, in TabOrdered order; a container is
        // recursed into even when it is not a tab stop itself.
        QWidget* previous = nullptr;
        for (TControl* control : parent.TabOrdered()) {
            // Controls without a widget peer are left out.
            auto* peer = dynamic_cast<Peer*>(control->Peer());
            if (peer == nullptr) continue;
            if (auto* inner = dynamic_cast<TWinControl*>(control)) SetTabOrder(*inner);
            if (!control->TabStop()) continue;
            if (previous != nullptr) QWidget::setTabOrder(previous, peer->Widget());
            previous = peer->Widget();
        }
    }

    void ApplyBorder() {
        // CustomizeWindowHint turns off the default decorations, so only the hints listed here
        // appear.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (form_->BorderIcons() & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (form_->BorderIcons() & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
        if (form_->BorderIcons() & biMaximize) flags |= Qt::WindowMaximizeButtonHint;
        // setWindowFlags hides a visible widget, so it is called only on a real change.
        if (windowFlags() != flags) setWindowFlags(flags);
    }

    // Centred over the window that owns it (its transient parent), else the
    // screen, unless the form keeps its designed position; then moved wholly
    // into the work area of the monitor that holds most of the owner.
    void ShowCentred() {
        // adjustSize applies the layout's size, and create makes the native window so that its
        // transient parent and frame margins can be read.
        adjustSize();
        create();
        QWindow* parent = windowHandle() != nullptr ? windowHandle()->transientParent() : nullptr;
        const QRect owner = parent != nullptr ? parent->frameGeometry() : QRect();
        // The outer size, frame included, is what gets centred and kept inside the area.
        const QSize frame = size().grownBy(FrameMargins(parent));
        QRect placed(QPoint(form_->Left(), form_->Top()), frame);
        if (form_->Position() != TPosition::Designed) {
            // Without an owner, the window is centred on the work area of the screen that holds
            // its current position.
            const QRect over = owner.isValid() ? owner : WorkAreaFor(QRect(pos(), frame));
            placed.moveCenter(over.center());
        }
        // With an owner, the area is the work area of the owner's monitor, so a dialog over an
        // owner that is partly off the screen stays on that monitor.
        const TRect kept = KeepInside(ToRect(placed), ToRect(WorkAreaFor(owner.isValid() ? owner : placed)));
        // For a top-level window, move places the frame, which matches the frame-inclusive
        // rectangle.
        move(kept.Left, kept.Top);
        show();
    }

    // The frame that the window manager puts around this window; before it
    // is shown, that of its owner, which the same manager frames alike.
    QMargins FrameMargins(const QWindow* owner) const {
        const QMargins own = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
        // Null margins mean that the window manager has not framed the window yet.
        if (!own.isNull() || owner == nullptr) return own;
        return owner->frameMargins();
    }

    // The available geometry of the screen that holds most of `rect`.
    static QRect WorkAreaFor(const QRect& rect) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        std::vector<TRect> monitors;
        // Monitors are chosen by their full geometry, but the result is the available geometry.
        for (const QScreen* screen : screens) monitors.push_back(ToRect(screen->geometry()));
        const int holding = MonitorHolding(monitors, ToRect(rect));
        // A fixed fallback area when no screen is known.
        return holding < 0 ? QRect(0, 0, 1024, 768) : screens[holding]->availableGeometry();
    }
    static TRect ToRect(const QRect& r) { return Bounds(r.x(), r.y(), r.width(), r.height()); }

    QtFormBackend& backend_;
    TForm* form_;
    QWidget* client_ = nullptr;
    // The window owns its peers; the widgets belong to the Qt tree under client_.
    std::vector<std::unique_ptr<Peer>> peers_;
};

// ---- the backend -------------------------------------------------------------

// Notes the application's quit request, which ends a modal run.
class QtFormBackend::QuitWatcher : public QObject {
public:
    explicit QuitWatcher(bool& flag) : flag_(flag) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Only watches: returning false lets the quit event go on.
        if (event->type() == QEvent::Quit) flag_ = true;
        return false;
    }

private:
    bool& flag_;
};

QtFormBackend::QtFormBackend() : quitWatcher_(std::make_unique<QuitWatcher>(quitRequested_)) {
    // Without an application object, no quit request is watched.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(quitWatcher_.get());
}

QtFormBackend::~QtFormBackend() {
    // Deleting each window runs its destructor, which detaches the form and its controls.
    for (auto& [form, window] : windows_) delete window;
}

void QtFormBackend::Realize(TForm& form) {
    // A form is realized once; later calls do nothing.
    if (windows_.count(&form)) return;
    // The owner form's window, when it has one, parents the new window.
    QWidget* ownerWindow = form.Owner() != nullptr ? WidgetOf(*form.Owner()) : nullptr;
    windows_[&form] = new FormWindow(*this, form, ownerWindow);
}

void QtFormBackend::Unrealize(TForm& form) {
    const auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    FormWindow* window = it->second;
    // The entry is erased before the delete, so WindowOf no longer finds the window while its
    // widgets go.
    windows_.erase(it);
    delete window;
}

void QtFormBackend::ProcessEvents() {
    // A failure caught outside the loop (input sent straight to a widget) is
    // passed on before waiting.
    if (!failure_) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The stored failure is cleared before the rethrow, so each one surfaces once.
    if (failure_) {
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
}

// The native id of the form's top-level window, or null when the form has no window.
WindowHandle QtFormBackend::WindowOf(const TForm& form) const { return HandleOf(WidgetOf(form)); }

QWidget* QtFormBackend::WidgetOf(const TForm& form) const {
    const auto it = windows_.find(&form);
    return it == windows_.end() ? nullptr : it->second;
}

void QtFormBackend::Guard(const std::function<void()>& call) {
    try {
        call();
    } catch (...) {
        // Only the first failure is kept; later ones before the next ProcessEvents are dropped.
        if (!failure_) failure_ = std::current_exception();
    }
}

const QFont& QtFormBackend::FontFor(const TFont& font) {
    // The cache key is made of name, height and boldness; colour is left out because it goes into
    // the palette.
    const std::string key = font.Name + '/' + std::to_string(font.Height) + (font.Bold ? "b" : "");
    const auto known = fonts_.find(key);
    if (known != fonts_.end()) return known->second;
    // The family may not exist here: Liberation Sans comes next (its
    // letters are about as wide as the dialogs were laid out for), then
    // fontconfig substitutes any sans-serif face. The height is the
    // type's cell height, as the classic toolkits measure it, so the em size
    // is the largest whose lines fit in it.
    QFont q;
    q.setFamilies({Text(font.Name), "Liberation Sans"});
    q.setStyleHint(QFont::SansSerif);
    q.setBold(font.Bold);
    // A height of zero or less falls back to 12.
    const int height = font.Height > 0 ? font.Height : 12;
    int pixels = height;
    q.setPixelSize(pixels);
    while (pixels > 6 && QFontMetrics(q).height() > height) q.setPixelSize(--pixels);
    return fonts_.emplace(key, q).first->second;
}

WindowHandle HandleOf(const QWidget* widget) {
    if (widget == nullptr) return nullptr;
    // winId makes a native window if there is none yet.
    return reinterpret_cast<WindowHandle>(uintptr_t(widget->window()->winId()));
}

QWidget* WidgetOfHandle(WindowHandle window) {
    if (window == nullptr) return nullptr;
    // The widget whose native window has that id, or null.
    return QWidget::find(WId(reinterpret_cast<uintptr_t>(window)));
}

}  // namespace corvane::ui::qt
