// The profile box and the menu commands of TFMSettings.
#include "ui/dialogs/settings_dialog.h"

namespace corvane::ui {

// The profile box and the menu commands are not built yet: the box stays
// empty and the commands do nothing.

void TFMSettings::LoadProfileBox() {}

void TFMSettings::MatchProfile() {}

void TFMSettings::CBProfileChange() {}

void TFMSettings::CBProfileKeyUp(TKey /*key*/) {}

void TFMSettings::MIAddProfileClick() {}

void TFMSettings::MISettingsClick() {}

void TFMSettings::MISiteClick() {}

void TFMSettings::MIAboutClick() {}

}  // namespace corvane::ui
