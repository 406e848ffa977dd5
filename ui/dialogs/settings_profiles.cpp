// The profile box and the menu commands of TFMSettings.
#include "profiles/profile_store.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/dialog_layout.h"
#include "ui/dialogs/profile_messages.h"
#include "ui/dialogs/profiles_dialog.h"
#include "ui/dialogs/rename_dialog.h"
#include "ui/dialogs/settings_dialog.h"

namespace corvane::ui {

// Reads the common settings file into the shared list, merging by name. The
// box is refilled only when the file loaded; otherwise it stays as it was.
void TFMSettings::LoadProfileBox() {
    if (!LoadProfilesOrTell(Application().Boxes(), Handle(), CommonSettingsPath(), ProfileList, ProfileCount)) return;
    SortProfiles(ProfileList, ProfileCount);
    FillProfileBox();
}

void TFMSettings::FillProfileBox() {
    CBProfile.BeginUpdate();
    CBProfile.Clear();
    for (int32_t i = 0; i < ProfileCount; ++i) CBProfile.AddItem(ProfileList[size_t(i)].Name);
    CBProfile.EndUpdate();
}

void TFMSettings::MatchProfile() {
    TFilterSettings current{};
    ControlsToSettings(current);
    CBProfile.SetItemIndex(FindProfileBySettings(current, ProfileList, ProfileCount));
}

void TFMSettings::CBProfileChange() {
    const int32_t index = CBProfile.ItemIndex();
    if (index < 0 || index >= ProfileCount) return;
    SettingsToControls(ProfileList[size_t(index)].Settings);
    RunPreview();
    UpdateView(true);
}

void TFMSettings::CBProfileKeyUp(TKey key) {
    if (key != VK_RETURN || CBProfile.Text().empty()) return;
    const std::string name = CBProfile.Text();
    MessageBoxes& boxes = Application().Boxes();
    if (!AcceptProfileName(boxes, Handle(), name)) return;
    if (ProfileCount >= 1 && FindProfile(name, ProfileList, ProfileCount) >= 0 &&
        !ConfirmReplace(boxes, Handle(), name)) {
        CBProfile.SetText("");
        return;
    }
    StoreProfile(name);
}

void TFMSettings::StoreProfile(const std::string& name) {
    int32_t index = FindProfile(name, ProfileList, ProfileCount);
    if (index < 0) index = AddProfileSlot(ProfileList, ProfileCount);
    TProfile& profile = ProfileList[size_t(index)];
    profile.Name = name;
    ControlsToSettings(profile.Settings);
    // The view travels with the profile in memory; files never hold it.
    profile.Settings.PreviewScaleX = FScaleX;
    profile.Settings.PreviewScaleY = FScaleY;
    profile.Settings.PreviewCenterX = FCenterX;
    profile.Settings.PreviewCenterY = FCenterY;
    SaveProfilesOrTell(Application().Boxes(), Handle(), CommonSettingsPath(), ProfileList, 0, ProfileCount - 1);
    FillProfileBox();
    CBProfile.SetItemIndex(index);
}

void TFMSettings::MIAddProfileClick() {
    TFRename rename(Application(), this);
    CentreOver(rename, *this);
    rename.FProfiles = &ProfileList;
    rename.FCount = ProfileCount;
    rename.FIndex = -1;
    // The rename dialog has asked before an existing name is replaced.
    if (rename.ShowModal() == mrOk) StoreProfile(rename.ProfileName());
}

void TFMSettings::MISettingsClick() {
    {
        TFSettings profiles(Application(), this);
        CentreOver(profiles, *this);
        profiles.ShowModal();
    }
    FillProfileBox();
}

void TFMSettings::MISiteClick() {
    if (!FWebOpener->Open(ProductWebPage(), Handle())) TellBrowserFailed(Application().Boxes(), Handle(), true);
}

void TFMSettings::MIAboutClick() {
    TFAbout about(Application(), this);
    CentreOver(about, *this);
    about.FWebOpener = FWebOpener;
    about.ShowModal();
}

}  // namespace corvane::ui
