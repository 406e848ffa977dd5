// The Qt backend on Qt's offscreen platform: forms become widgets at the
// controls' geometry, and input on the widgets reaches the controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <string>
#include <vector>

#include "profiles/profile_store.h"
#include "tests/qt/qt_application.h"
#include "tests/support/temp_folder.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_platform_dialogs.h"

namespace corvane::ui::qt {
namespace {


// The constructor body calls TestApplication so that the QApplication exists before a test makes
// widgets; the members below are built before that body runs, so the backend and TApplication are
// constructed first.
struct QtFixture : ::testing::Test {
    QtFixture() { testing::TestApplication(); }
    QtFormBackend backend;
    ScriptedMessageBoxes boxes;
    forms::ScriptedFileDialogs files;
    TApplication app{backend, boxes, files};

    template <typename W>
    W* Find(const TForm& form, const char* name) {
        // Null when no child of type W has that name; the tests assert on or dereference the
        // result.
        return backend.WidgetOf(form)->findChild<W*>(name);
    }
};

// Instantiated below for both dialog flavours, so every check runs once per flavour.
class SettingsWidgets : public QtFixture, public ::testing::WithParamInterface<DialogFlavour> {};

TEST_P(SettingsWidgets, EveryControlSitsAtItsGeometryInAClientAreaOfTheFormsSize) {
    TFMSettings dialog(app, GetParam());
    // The assertion needs a handle to exist before the widget tree is inspected.
    ASSERT_NE(dialog.HandleNeeded(), nullptr);
    QWidget* window = backend.WidgetOf(dialog);
    QWidget* client = window->findChild<QWidget*>("client");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(window->windowTitle(), "Filter: Corvane");
    EXPECT_EQ(client->size(), QSize(dialog.ClientWidth(), dialog.ClientHeight()));
    // Geometry and visibility must hold with the advanced box both on and off.
    for (bool advanced : {true, false}) {
        dialog.CBAdvanced.SetChecked(advanced);
        std::vector<TControl*> controls;
        // A std::function rather than a plain lambda because it calls itself for nested controls,
        // depth first.
        std::function<void(const TWinControl&)> collect = [&](const TWinControl& parent) {
            for (TControl* c : parent.Controls()) {
                controls.push_back(c);
                if (auto* inner = dynamic_cast<TWinControl*>(c)) collect(*inner);
            }
        };
        collect(dialog);
        // The same count in both states, so toggling the advanced box shows or hides controls but
        // never adds or removes them.
        ASSERT_EQ(controls.size(), 35u);
        for (TControl* c : controls) {
            SCOPED_TRACE(c->Name());
            QWidget* w = client->findChild<QWidget*>(QString::fromStdString(c->Name()));
            ASSERT_NE(w, nullptr);
            const TRect r = c->FormRect();
            // Mapping to the client widget gives the position even for controls nested in a panel,
            // so FormRect must be in client-area coordinates.
            EXPECT_EQ(QRect(w->mapTo(client, QPoint(0, 0)), w->size()), QRect(r.Left, r.Top, r.Width(), r.Height()));
            bool shown = true;  // visible within the form, which itself is hidden
            // A control counts as shown only when it and every parent up to the dialog are
            // Visible; isVisibleTo is used because the form itself is hidden and isVisible would
            // be false everywhere.
            for (const TControl* p = c; p != &dialog; p = p->Parent()) shown = shown && p->Visible();
            EXPECT_EQ(w->isVisibleTo(client), shown);
            // The type's cell height is the font's height.
            EXPECT_LE(QFontMetrics(w->font()).height(), c->Font().Height);
            // The widget's font may be up to two pixels shorter than the control's font height,
            // never taller.
            EXPECT_GE(QFontMetrics(w->font()).height(), c->Font().Height - 2);
        }
    }
    EXPECT_EQ(Find<QLabel>(dialog, "LSharp1")->text(), "|<-- 1,0");
    QStringList menu;
    // Collects each submenu's title followed by its action texts, with separators as "-".
    for (const char* name : {"MIService", "MIHelp"}) {
        auto* sub = window->findChild<QMenu*>(name);
        ASSERT_NE(sub, nullptr) << name;
        menu << sub->title();
        for (QAction* action : sub->actions()) menu << (action->isSeparator() ? "-" : action->text());
    }
    EXPECT_EQ(menu.join("|"), "Service|Add Profile|-|Profiles|Help|Visit Tarnwell|-|About");
    EXPECT_EQ(Find<QCheckBox>(dialog, "CBAdvanced")->text(), "Advanced Settings");
}

INSTANTIATE_TEST_SUITE_P(Flavours, SettingsWidgets,
                         ::testing::Values(DialogFlavour::Module64, DialogFlavour::Module32));

// A small form with one control of each interactive kind.
struct InputForm {
    explicit InputForm(TApplication& app) : form("Input", app) {
        form.SetClientSize(300, 200);
        // An initializer_list of base pointers, since the six controls have different types.
        for (TControl* c : std::initializer_list<TControl*>{&button, &check, &bar, &combo, &label, &box})
            c->SetParent(&form);
        button.SetBounds(10, 10, 80, 25);
        button.SetCaption("Press");
        check.SetBounds(10, 40, 100, 20);
        check.SetCaption("Check");
        bar.SetBounds(10, 70, 150, 30);
        bar.SetRange(0, 64);
        // With these steps one Right key press moves the slider from 0 to 4, as the test below
        // expects.
        bar.SetSteps(4, 1);
        combo.SetBounds(10, 110, 150, 24);
        combo.AddItem("Tapes");
        label.SetBounds(200, 10, 60, 20);
        // The ampersand must reach the QLabel unchanged, as checked below.
        label.SetCaption("a & b");
        box.SetBounds(180, 100, 100, 80);
        button.OnClick = [this](TControl&) { log.push_back("button"); };
        check.OnClick = [this](TControl&) { log.push_back(check.Checked() ? "checked" : "unchecked"); };
        bar.OnChange = [this](TControl&) { log.push_back("bar " + std::to_string(bar.Position())); };
        combo.OnChange = [this](TControl&) { log.push_back("combo '" + combo.Text() + "'"); };
        combo.OnKeyUp = [this](TControl&, TKey& key, TShiftState) { log.push_back("key up " + std::to_string(key)); };
        box.OnMouseDown = [this](TControl&, TMouseButton, TShiftState, int x, int y) {
            log.push_back("down " + std::to_string(x) + "," + std::to_string(y));
        };
        // Setting handled reports the wheel as consumed by the handler.
        box.OnMouseWheel = [this](TControl&, TShiftState, int delta, TPoint, bool& handled) {
            log.push_back("wheel " + std::to_string(delta));
            handled = true;
        };
        // Fills only the left 50 pixels red; the rest keeps the box's own colour, both checked
        // below.
        box.OnPaint = [this](TControl&) {
            box.Canvas().Brush.Color = clRed;
            box.Canvas().FillRect(Rect(0, 0, 50, 80));
        };
    }
    TForm form;
    TButton button{"Button"};
    TCheckBox check{"Check"};
    TTrackBar bar{"Bar"};
    TComboBox combo{"Combo"};
    TLabel label{"Label"};
    TPaintBox box{"Box"};
    std::vector<std::string> log;
};

TEST_F(QtFixture, UserInputOnTheWidgetsReachesTheControls) {
    InputForm f(app);
    f.form.Show();
    QTest::mouseClick(Find<QPushButton>(f.form, "Button"), Qt::LeftButton);
    QTest::mouseClick(Find<QCheckBox>(f.form, "Check"), Qt::LeftButton);
    QSlider* slider = Find<QSlider>(f.form, "Bar");
    slider->setFocus();
    // The slider needs focus for the key press to reach it.
    QTest::keyClick(slider, Qt::Key_Right);  // one line step, moved once
    QComboBox* combo = Find<QComboBox>(f.form, "Combo");
    // Each typed character gives an OnChange and then a key up: "T" logs combo 'T' and key 84, "x"
    // logs combo 'Tx' and key 88 (the upper-case code), and Return logs key 13.
    QTest::keyClicks(combo->lineEdit(), "Tx");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QWidget* box = Find<QWidget>(f.form, "Box");
    // The mouse-down position arrives in the box's own coordinates.
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(7, 9));
    EXPECT_EQ(f.log, (std::vector<std::string>{"button", "checked", "bar 4", "combo 'T'", "key up 84", "combo 'Tx'",
                                               "key up 88", "key up 13", "down 7,9"}));
    EXPECT_TRUE(Find<QCheckBox>(f.form, "Check")->isChecked());
    EXPECT_EQ(slider->value(), 4);

    // Changes from code show on the widgets.
    f.bar.SetPosition(40);
    EXPECT_EQ(slider->value(), 40);
    f.label.SetVisible(false);
    EXPECT_FALSE(Find<QLabel>(f.form, "Label")->isVisibleTo(backend.WidgetOf(f.form)));
    EXPECT_EQ(Find<QLabel>(f.form, "Label")->text(), "a & b");

    const QImage picture = box->grab().toImage();
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(picture.pixelColor(60, 10), QColor(0xF0, 0xF0, 0xF0));  // the box's own colour
}

TEST_F(QtFixture, AModalRunEndsByAButtonAndPassesAHandlersFailureOn) {
    InputForm f(app);
    f.button.SetModalResult(mrOk);
    // Queued with a zero delay so that the click runs inside the modal loop that ShowModal blocks
    // in.
    QTimer::singleShot(0, [&] { QTest::mouseClick(Find<QPushButton>(f.form, "Button"), Qt::LeftButton); });
    EXPECT_EQ(f.form.ShowModal(), mrOk);
    EXPECT_FALSE(backend.WidgetOf(f.form)->isVisible());

    // An exception from a handler must leave ShowModal and still hide the window.
    f.button.OnClick = [](TControl&) { throw std::runtime_error("handler failed"); };
    QTimer::singleShot(0, [&] { QTest::mouseClick(Find<QPushButton>(f.form, "Button"), Qt::LeftButton); });
    EXPECT_THROW(f.form.ShowModal(), std::runtime_error);
    EXPECT_FALSE(backend.WidgetOf(f.form)->isVisible());

    // Closing the window without a button ends the run with mrCancel.
    QTimer::singleShot(0, [&] { backend.WidgetOf(f.form)->close(); });  // the close box
    EXPECT_EQ(f.form.ShowModal(), mrCancel);
}

// Wherever its window goes, the form's Left and Top follow it: dialogs
// centred from them open over it.
TEST_F(QtFixture, AFormFollowsWhereItsWindowIs) {
    InputForm f(app);
    f.form.SetPosition(TPosition::ScreenCenter);
    f.form.Show();
    QWidget* window = backend.WidgetOf(f.form);
    EXPECT_EQ(TPoint(f.form.Left(), f.form.Top()), TPoint(window->x(), window->y()));
    // The window is moved directly and the events processed so that the form's Left and Top catch
    // up.
    window->move(window->x() + 37, window->y() + 11);  // as the user drags it
    QCoreApplication::processEvents();
    EXPECT_EQ(TPoint(f.form.Left(), f.form.Top()), TPoint(window->x(), window->y()));
}

TEST(QtFilter, WritesFiltersAsQtDoes) {
    // Each name|pattern pair becomes "name (patterns)", pairs are joined by ";;" and the ";"
    // between patterns becomes a space.
    EXPECT_EQ(QtFilter("Corvane Profile|*.ini"), "Corvane Profile (*.ini)");
    EXPECT_EQ(QtFilter("Text|*.txt;*.ini|All|*"), "Text (*.txt *.ini);;All (*)");
}

}  // namespace
}  // namespace corvane::ui::qt
