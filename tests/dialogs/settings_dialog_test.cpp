// The settings dialog on the form layer, without windows, in both flavours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "profiles/profile_store.h"
#include "tests/support/scripted_dialog_app.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/forms/scripted_backend.h"

namespace corvane::ui {
namespace {

// Runs TFMSettings, the filter settings dialog, once per flavour (Module64 and Module32) over a
// scripted backend. It checks the layout in the simple and advanced modes, how a record becomes
// slider positions and captions, and what OK, Apply, Cancel and the close box do to the dialog's
// FSettings and to the default settings file. Settings builds records from BuiltInSettings with
// fixed preview fields, so SameBytes can show that no button touches fields the dialog has no
// control for. Run hands over the record and posts the user's steps before the modal run starts.
TFilterSettings Settings(float luma, float color, int32_t spot, float sharp, uint8_t advanced) {
    TFilterSettings s = BuiltInSettings();
    s.LuminanceLevel = luma;
    s.ColorLevel = color;
    s.SpotSize = spot;
    s.Sharp = sharp;
    s.AdvancedSettings = advanced;
    s.PreviewScaleX = -1.0f;
    s.PreviewScaleY = 2.5f;
    s.PreviewCenterX = 0.25f;
    s.PreviewCenterY = 0.75f;
    return s;
}

// Every byte is compared, so a change to any field fails, including fields no control shows.
bool SameBytes(const TFilterSettings& a, const TFilterSettings& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A dialog of one flavour over scripted events, with the profile folder in a
// temporary application-data folder.
class SettingsDialog : public ::testing::TestWithParam<DialogFlavour>, protected ScriptedDialogApp {
protected:
    bool Is64() const { return GetParam() == DialogFlavour::Module64; }

    // Opens the dialog on `s`, runs `user` inside the modal run and returns
    // the modal result. The last scripted event must close the dialog.
    TModalResult Run(const TFilterSettings& s, std::vector<std::function<void()>> user) {
        // The record and the flag are set together before ShowModal, and the dialog reads them
        // when it opens.
        dialog.FSettings = s;
        dialog.FSettingsGiven = true;
        // Posted steps run in order inside the modal loop.
        for (auto& step : user) backend.Post(std::move(step));
        return dialog.ShowModal();
    }

    // The default settings file, as a new instance would start from it.
    TFilterSettings Defaults() {
        // The record is zeroed before loading, so two loads of the same file compare equal byte
        // for byte.
        TFilterSettings block{};
        LoadDefaultSettings(block);
        return block;
    }
    // Needed apart from Defaults, because only existence tells "not written" from "written with
    // the same values".
    bool DefaultsWritten() const { return std::filesystem::exists(DefaultSettingsPath()); }

    TFMSettings dialog{app, GetParam()};
};

TEST_P(SettingsDialog, IsCreatedInvisibleWithItsCaptionSizeAndDivisor) {
    EXPECT_FALSE(dialog.Visible());
    EXPECT_EQ(dialog.Caption(), "Filter: Corvane");
    EXPECT_EQ(dialog.ClientWidth(), Is64() ? 791 : 644);
    EXPECT_EQ(dialog.ClientHeight(), Is64() ? 436 : 343);
    EXPECT_EQ(dialog.FLevelDivisor, 1.0f);
    EXPECT_EQ(dialog.BorderIcons(), Is64() ? 0u : biSystemMenu | biMinimize);
    if (Is64()) {
        EXPECT_EQ(dialog.BApply.FormRect(), Bounds(681, 391, 92, 29));
    }
}

TEST_P(SettingsDialog, SimpleLayoutHidesTheColourAndSpotRowsAndColourFollowsLuma) {
    // Simple layout with luma 20 and colour 7, a colour that does not follow the usual rule.
    Run(Settings(20, 7, 3, 1.0f, 0), {[&] {
            EXPECT_EQ(dialog.GBLuminance.Caption(), "General");
            EXPECT_EQ(dialog.LLevel.Caption(), "Level");
            for (TControl* c : std::vector<TControl*>{&dialog.LCLevel, &dialog.TBCLevel, &dialog.LICLevel, &dialog.Panel3,
                                                      &dialog.LSpotSize, &dialog.TBSpotSize, &dialog.LISpotSize})
                EXPECT_FALSE(c->Visible()) << c->Name();
            // Shown as the record holds it until the user moves the level.
            EXPECT_EQ(dialog.TBCLevel.Position(), 7);
            EXPECT_EQ(dialog.LICLevel.Caption(), "7");
            EXPECT_EQ(dialog.LSharp.Top(), 44);
            EXPECT_EQ(dialog.CBDynamicReduction.Top(), Is64() ? 110 : 106);
            EXPECT_EQ(dialog.GBLuminance.Height(), Is64() ? 160 : 130);
            EXPECT_EQ(dialog.TBS.Top(), Is64() ? 227 : 177);
            // In simple mode, colour becomes twice luma, capped at 64: 40 gives 80, shown as 64.
            dialog.TBLLevel.SetPosition(40);  // the colour level follows, held at 64
            EXPECT_EQ(dialog.TBCLevel.Position(), 64);
            EXPECT_EQ(dialog.LICLevel.Caption(), "64");
            EXPECT_EQ(dialog.LILLevel.Caption(), "40");
            dialog.CBAdvanced.Click();  // to the advanced layout
            EXPECT_EQ(dialog.GBLuminance.Caption(), "Levels");
            EXPECT_EQ(dialog.LLevel.Caption(), "Luma");
            EXPECT_TRUE(dialog.TBSpotSize.Visible());
            EXPECT_EQ(dialog.LSharp.Top(), Is64() ? 148 : 117);
            EXPECT_EQ(dialog.CBVHS.Top(), Is64() ? 196 : 156);
            EXPECT_EQ(dialog.GBLuminance.Height(), Is64() ? 280 : 225);
            EXPECT_EQ(dialog.LLScale.Top(), Is64() ? 360 : 291);
            dialog.TBLLevel.SetPosition(10);  // advanced: colour stays
            EXPECT_EQ(dialog.TBCLevel.Position(), 64);
            // Back in simple mode, colour follows the current luma again: 2 × 10 = 20.
            dialog.CBAdvanced.Click();  // the user's switch to simple: colour follows
            EXPECT_EQ(dialog.TBCLevel.Position(), 20);
            EXPECT_EQ(dialog.LICLevel.Caption(), "20");
            dialog.BCancel.Click();
        }});
}

TEST_P(SettingsDialog, ShowsValuesLimitedToTheSlidersAndFormatted) {
    struct ShowCase {
        TFilterSettings settings;
        int luma, color, spot, sharp;
        const char* lumaText;
        const char* spotText;
        const char* sharpText;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values are clamped to the slider ranges: luma 70 gives 64, and -4 or NaN give 0. Halves
    // round to even, so 20.5 gives 20 and 21.5 gives 22. Spot 9 is clamped to 6, which is shown as
    // "32", and -2 becomes 1. Sharpness maps to position 100 × value within 50 to 200, so 0.3
    // gives 50 and 7.0 gives 200.
    const std::vector<ShowCase> cases = {
        {Settings(70, 10, 6, 0.3f, 1), 64, 10, 6, 50, "64", "32", "0,50"},
        {Settings(20.5f, 21.5f, 1, 1.15f, 1), 20, 22, 1, 115, "20", "1", "1,15"},
        {Settings(-4, 99, 9, 7.0f, 1), 0, 64, 6, 200, "0", "32", "2,00"},
        {Settings(nan, 3, -2, 1.05f, 1), 0, 3, 1, 105, "0", "1", "1,05"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.lumaText);
        dialog.SettingsToControls(c.settings);
        EXPECT_EQ(dialog.TBLLevel.Position(), c.luma);
        EXPECT_EQ(dialog.TBCLevel.Position(), c.color);
        EXPECT_EQ(dialog.TBSpotSize.Position(), c.spot);
        EXPECT_EQ(dialog.TBSharp.Position(), c.sharp);
        EXPECT_EQ(dialog.LILLevel.Caption(), c.lumaText);
        EXPECT_EQ(dialog.LISpotSize.Caption(), c.spotText);
        EXPECT_EQ(dialog.LISharp.Caption(), c.sharpText);
    }
}

TEST_P(SettingsDialog, OneZeroLabelResetsTheSharpness) {
    Run(Settings(20, 48, 5, 1.5f, 1), {[&] {
            EXPECT_EQ(dialog.LISharp.Caption(), "1,50");
            // Clicking the label sets the sharpness slider to 100, shown as "1,00".
            dialog.LSharp1.Click();
            EXPECT_EQ(dialog.TBSharp.Position(), 100);
            EXPECT_EQ(dialog.LISharp.Caption(), "1,00");
            dialog.BCancel.Click();
        }});
}

TEST_P(SettingsDialog, OkTakesTheControlsAndMakesThemTheDefaults) {
    const TFilterSettings given = Settings(20, 48, 5, 1.15f, 1);
    EXPECT_EQ(Run(given, {[&] {
                  dialog.TBLLevel.SetPosition(30);
                  dialog.TBSharp.SetPosition(120);
                  dialog.CBVHS.Click();
                  dialog.BOk.Click();
              }}),
              mrOk);
    TFilterSettings expected = given;
    expected.LuminanceLevel = 30;
    // Position 120 is stored as 120 / 100 = 1.2.
    expected.Sharp = 1.2f;
    expected.VHSDeNoise = 1;
    EXPECT_TRUE(SameBytes(dialog.FSettings, expected));  // the preview fields untouched
    const TFilterSettings defaults = Defaults();
    EXPECT_EQ(defaults.LuminanceLevel, 30.0f);
    EXPECT_EQ(defaults.Sharp, 1.2f);
    EXPECT_EQ(defaults.VHSDeNoise, 1);
}

TEST_P(SettingsDialog, ApplyThenCancelKeepsTheAppliedSettings) {
    const TFilterSettings given = Settings(20, 48, 5, 1.15f, 1);
    EXPECT_EQ(Run(given, {[&] {
                              // Apply copies the controls into FSettings and stays open. A later
                              // move is seen only by the defaults file.
                              dialog.TBCLevel.SetPosition(12);
                              dialog.BApply.Click();
                              EXPECT_TRUE(dialog.Visible());  // Apply leaves the dialog open
                              dialog.TBCLevel.SetPosition(16);
                          },
                          [&] { dialog.BCancel.Click(); }}),
              mrCancel);
    // Cancel keeps the record as applied, with colour 12, not the 16 left on the slider.
    EXPECT_EQ(dialog.FSettings.ColorLevel, 12.0f);
    EXPECT_EQ(Defaults().ColorLevel, 16.0f);  // the controls' last values
}

TEST_P(SettingsDialog, CancelAloneLeavesTheSettingsButWritesTheDefaults) {
    const TFilterSettings given = Settings(20.4f, 47.6f, 5, 1.153f, 1);
    EXPECT_EQ(Run(given, {[&] {
                  dialog.TBSpotSize.SetPosition(2);
                  dialog.BCancel.Click();
              }}),
              mrCancel);
    EXPECT_TRUE(SameBytes(dialog.FSettings, given));
    const TFilterSettings defaults = Defaults();
    EXPECT_EQ(defaults.SpotSize, 2);
    // Cancel writes the slider values, not the record: 20.4 shows as 20, and 1.153 as position
    // 115, so the file holds 20 and 1.15.
    EXPECT_EQ(defaults.LuminanceLevel, 20.0f);  // as the slider shows it
    EXPECT_EQ(defaults.Sharp, 1.15f);
}

// Closing an untouched dialog, in either layout, gives the instance back
// and makes the defaults exactly the nine settings it was given, such as the
// built-in ones, whose colour level is not twice their luma level.
TEST_P(SettingsDialog, AnUntouchedDialogChangesNoSetting) {
    TFilterSettings simpleBuiltIn = BuiltInSettings();
    simpleBuiltIn.PreviewScaleX = -1.0f;
    ASSERT_EQ(simpleBuiltIn.AdvancedSettings, 0);
    // Simple built-in settings whose colour breaks the twice-luma rule show whether opening and
    // closing applies that rule without any user change.
    ASSERT_NE(simpleBuiltIn.ColorLevel, 2 * simpleBuiltIn.LuminanceLevel);
    const TFilterSettings records[] = {simpleBuiltIn, Settings(12, 50, 3, 1.3f, 1)};
    for (const TFilterSettings& given : records) {
        // A pointer to member picks which button the posted step clicks.
        for (TButton TFMSettings::*button : {&TFMSettings::BCancel, &TFMSettings::BOk}) {
            SCOPED_TRACE(std::string(given.AdvancedSettings ? "advanced, " : "simple, ") +
                         (button == &TFMSettings::BOk ? "OK" : "Cancel"));
            // Removing the file makes sure this run, and not an earlier one, wrote the defaults.
            std::filesystem::remove(DefaultSettingsPath());
            TFMSettings d{app, GetParam()};
            d.FSettings = given;
            d.FSettingsGiven = true;
            backend.Post([&] { (d.*button).Click(); });
            d.ShowModal();
            EXPECT_TRUE(SameBytes(d.FSettings, given));
            const TFilterSettings stored = Defaults();
            TFilterSettings expected = stored;
            // Copying the given values over what was stored must leave it unchanged byte for byte,
            // so the file holds exactly the given values.
            CopyStoredSettings(given, expected);
            EXPECT_TRUE(SameBytes(stored, expected)) << "colour level stored: " << stored.ColorLevel;
        }
    }
}

TEST_P(SettingsDialog, CloseBoxEndsWithoutWritingAnything) {
    const TFilterSettings given = Settings(20, 48, 5, 1.15f, 1);
    EXPECT_EQ(Run(given, {[&] {
                  dialog.TBLLevel.SetPosition(33);
                  dialog.Close();
              }}),
              mrCancel);
    EXPECT_TRUE(SameBytes(dialog.FSettings, given));
    // The close box writes no default file at all.
    EXPECT_FALSE(DefaultsWritten());
}

TEST_P(SettingsDialog, SlidersFilterOnReleaseIn64BitAndOnEveryChangeIn32Bit) {
    // Which handlers are bound where: 64-bit filters on mouse up of the four
    // sliders and key up of the luma slider; 32-bit on key up of all four.
    for (TTrackBar* bar : {&dialog.TBLLevel, &dialog.TBCLevel, &dialog.TBSpotSize, &dialog.TBSharp}) {
        SCOPED_TRACE(bar->Name());
        EXPECT_EQ(bool(bar->OnMouseUp), Is64());
        // 64-bit binds key up only on the luma slider, while 32-bit binds it on all four sliders.
        EXPECT_EQ(bool(bar->OnKeyUp), !Is64() || bar == &dialog.TBLLevel);
    }
}

TEST_P(SettingsDialog, EveryControlLiesInsideItsParent) {
    // The separator and the vertical scroll slider reach over their parent's
    // edge by design.
    for (bool advanced : {true, false}) {
        // Both layouts are checked, since switching mode moves and hides controls.
        dialog.CBAdvanced.SetChecked(advanced);
        for (TControl* parent : std::vector<TControl*>{&dialog, &dialog.GBLuminance, &dialog.PPreview}) {
            auto* container = dynamic_cast<TWinControl*>(parent);
            // Controls placed directly on the dialog are measured from zero. Those in the group
            // box or panel get their parent's client offset added before comparing with the
            // parent's outer size.
            const TPoint origin = parent == &dialog ? TPoint{} : container->ClientOrigin();
            for (TControl* c : container->Controls()) {
                if (!c->Visible() || c == &dialog.Panel3 || c == &dialog.TBY) continue;
                SCOPED_TRACE(c->Name() + (advanced ? " advanced" : " simple"));
                EXPECT_GE(c->Left(), 0);
                EXPECT_GE(c->Top(), 0);
                EXPECT_LE(origin.X + c->BoundsRect().Right, parent->Width());
                EXPECT_LE(origin.Y + c->BoundsRect().Bottom, parent->Height());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, SettingsDialog,
                         ::testing::Values(DialogFlavour::Module64, DialogFlavour::Module32),
                         [](const auto& info) {
                             // Names the instances after the flavour, so failures show which
                             // dialog variant broke.
                             return info.param == DialogFlavour::Module64 ? std::string("Module64")
                                                                          : std::string("Module32");
                         });

TEST(SettingsText, FormatSharpAndPowerOfTwo) {
    const std::vector<std::pair<int32_t, std::string>> sharp = {
        {100, "1,00"}, {115, "1,15"}, {50, "0,50"}, {105, "1,05"}, {109, "1,09"}, {110, "1,10"}, {200, "2,00"}};
    // The position is divided by 100 and written with two decimals and a comma: 109 gives "1,09".
    for (const auto& [position, text] : sharp) EXPECT_EQ(FormatSharp(position), text) << position;
    // Counts of 1 or less give 1, and larger counts give 2 to the power count - 1: 5 gives 16 and
    // 6 gives 32.
    const std::vector<std::pair<int32_t, int32_t>> powers = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 16}, {6, 32}};
    for (const auto& [count, power] : powers) EXPECT_EQ(PowerOfTwo(count), power) << count;
}

}  // namespace
}  // namespace corvane::ui
