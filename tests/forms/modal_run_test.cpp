// The toolkit's own modal run over scripted events.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ui/forms/form.h"
#include "ui/forms/scripted_backend.h"

namespace corvane::forms {
namespace {

// Each test gets a fresh fixture: callbacks posted to the scripted backend are what the modal run
// executes, and the OK button's click sets mrOk.
struct ModalFixture : ::testing::Test {
    ScriptedBackend backend;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    // Members are built in declaration order, so app must follow the three scripted services it
    // takes, and form must follow app.
    TApplication app{backend, boxes, files};
    TForm form{"Dialog", app};
    TButton ok{"BOk"};
    std::vector<std::string> log;

    ModalFixture() {
        ok.SetParent(&form);
        // The first test expects plain "show", so OnShow fires before the form turns visible.
        form.OnShow = [this](TControl&) { log.push_back(form.Visible() ? "show, visible" : "show"); };
        form.OnHide = [this](TControl&) { log.push_back("hide"); };
        ok.OnClick = [this](TControl&) {
            log.push_back("ok");
            // Setting a modal result is what ends ShowModal's event loop with that value.
            form.SetModalResult(mrOk);
        };
    }
};

TEST_F(ModalFixture, RunsEventsUntilTheModalResultIsSet) {
    EXPECT_FALSE(form.Visible());  // created invisible
    EXPECT_EQ(form.Handle(), nullptr);
    // Posted callbacks run in order inside ShowModal, so this one sees the form during the run:
    // modal, visible and with a handle.
    backend.Post([&] {
        log.push_back(form.Modal() && form.Visible() ? "event in a visible modal form" : "event");
        EXPECT_NE(form.Handle(), nullptr);
    });
    backend.Post([&] { ok.Click(); });
    EXPECT_EQ(form.ShowModal(), mrOk);
    // OnShow comes first, then the events, then OnHide once the result is set.
    EXPECT_EQ(log, (std::vector<std::string>{"show", "event in a visible modal form", "ok", "hide"}));
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.Modal());
}

TEST_F(ModalFixture, ClosingOrHidingEndsTheRunWithCancel) {
    backend.Post([&] { form.Close(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);

    backend.Post([&] { form.Hide(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);

    bool refuse = true;
    // refuse starts true, so OnCloseQuery vetoes the first Close and the run goes on to the second
    // callback.
    form.OnCloseQuery = [&](TForm&, bool& canClose) { canClose = !refuse; };
    backend.Post([&] { form.Close(); });  // refused: the run goes on
    backend.Post([&] {
        refuse = false;
        form.Close();
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    // One run consumed both posted callbacks.
    EXPECT_EQ(backend.Pending(), 0u);
}

TEST_F(ModalFixture, ATerminatingApplicationEndsTheRunWithCancel) {
    backend.Post([&] { app.Terminate(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST_F(ModalFixture, AThrowingHandlerLeavesTheFormHiddenAndUnmarked) {
    // Replacing the fixture's handler lets the exception escape ShowModal.
    ok.OnClick = [](TControl&) { throw std::runtime_error("handler failed"); };
    backend.Post([&] { ok.Click(); });
    EXPECT_THROW(form.ShowModal(), std::runtime_error);
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.Modal());
}

TEST(FileDialog, ChosenNameGetsTheDefaultExtensionAndCancelChoosesNothing) {
    ScriptedBackend backend;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    TApplication app{backend, boxes, files};
    TForm form{"Profiles", app};
    TSaveDialog save{form};
    save.Title = "Save profile";
    save.Filter = "Corvane Profile|*.ini";
    save.DefaultExt = ".ini";
    // The answers are consumed in order, one per Execute; nullopt acts as a cancel.
    files.Answer("/tmp/mine");
    files.Answer("/tmp/dir.d/mine.txt");
    files.Answer(std::nullopt);
    ASSERT_TRUE(save.Execute());
    // The dot in "dir.d" is not taken for an extension, so DefaultExt is appended.
    EXPECT_EQ(save.FileName, "/tmp/mine.ini");
    ASSERT_TRUE(save.Execute());
    // An existing extension is kept, even one other than DefaultExt.
    EXPECT_EQ(save.FileName, "/tmp/dir.d/mine.txt");
    EXPECT_FALSE(save.Execute());
    ASSERT_EQ(files.Shown().size(), 3u);
    EXPECT_TRUE(files.Shown()[0].save);
    EXPECT_EQ(files.Shown()[0].title, "Save profile");
    EXPECT_EQ(files.Shown()[0].filter, "Corvane Profile|*.ini");
    // An extension given without a leading dot still yields exactly one dot.
    EXPECT_EQ(WithDefaultExtension("/a.b/c", "ini"), "/a.b/c.ini");
}

}  // namespace
}  // namespace corvane::forms
