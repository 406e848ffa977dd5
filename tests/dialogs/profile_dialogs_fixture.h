// A fixture for the profile dialogs on the form layer: the dialog test
// environment with a scripted web page opener, the shared profile list
// emptied before and after each test, and helpers to reach the dialogs that
// open during a modal run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/web_page.h"
#include "profiles/profile_store.h"
#include "tests/support/scripted_dialog_app.h"
#include "tests/profiles/profile_test_util.h"

namespace corvane::ui {

using namespace corvane::forms;

// Answers every request with `opens` and records what it was asked.
class FakeWebPageOpener : public WebPageOpener {
public:
    bool opens = true;
    struct Call {
        std::string address;
        WindowHandle owner;
    };
    std::vector<Call> calls;
    bool Open(const std::string& address, WindowHandle owner) override {
        calls.push_back({address, owner});
        return opens;
    }
};

class ProfileDialogsTest : public ::testing::Test, protected ScriptedDialogApp {
protected:
    ProfileDialogsTest() {
        ClearSharedList();
        backend.OnRealize = [this](TForm& form, WindowHandle) { open_[form.Name()] = &form; };
        backend.OnUnrealize = [this](TForm& form, WindowHandle) { open_.erase(form.Name()); };
    }
    ~ProfileDialogsTest() override { ClearSharedList(); }

    static void ClearSharedList() {
        ProfileList.clear();
        ProfileCount = 0;
    }

    // The form of that name whose window is open, as its class.
    template <typename Form>
    Form& Opened(const std::string& name) {
        const auto it = open_.find(name);
        if (it == open_.end()) throw std::runtime_error(name + " is not open");
        return dynamic_cast<Form&>(*it->second);
    }
    bool IsOpen(const std::string& name) const { return open_.count(name) != 0; }

    // Queues the user's steps for the modal runs to come, in order.
    void Script(std::vector<std::function<void()>> steps) {
        for (auto& step : steps) backend.Post(std::move(step));
    }

    // Writes the common settings file with these profiles, in this order.
    static void WriteCommon(const TProfiles& profiles) {
        ASSERT_FALSE(SaveProfiles(CommonSettingsPath(), profiles, 0, int32_t(profiles.size()) - 1));
    }
    static std::string CommonBytes() { return ReadBytes(CommonSettingsPath()); }
    static std::vector<std::string> Names(const TProfiles& list, int32_t count) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i) names.push_back(list[size_t(i)].Name);
        return names;
    }
    static std::vector<std::string> SharedNames() { return Names(ProfileList, ProfileCount); }
    // The names in the common settings file, in file order.
    static std::vector<std::string> FileNames() {
        TProfiles list;
        int32_t count = 0;
        LoadProfiles(CommonSettingsPath(), list, count);
        return Names(list, count);
    }
    // The texts of the message boxes shown so far.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& r : boxes.Shown()) texts.push_back(r.text);
        return texts;
    }

    FakeWebPageOpener opener;

private:
    std::map<std::string, TForm*> open_;
};

}  // namespace corvane::ui
