/*
 * Builds the filter's settings dialog in one of two flavours, which differ in size, fonts, border,
 * the group box's origin and when the preview reruns. The constructor places the controls, gives
 * them their initial values, binds their handlers and then creates the preview, in that order.
 * Showing the dialog fills the profile box, puts FSettings into the controls, matches a profile
 * and starts the preview; each slider or box change updates its value label and runs MatchProfile.
 * Apply and OK copy the controls into FSettings; OK and Cancel also save a record as the defaults
 * before closing.
 */
#include "ui/dialogs/settings_dialog.h"

#include <algorithm>
#include <cmath>

#include "profiles/profile_store.h"

namespace corvane::ui {

namespace {

// A control's bounds in pixels, relative to its parent's client area.
struct Box {
    int left, top, width, height;
};

// Where a control sits in each flavour. Controls in the group box are placed
// relative to its client area; PaintBox relative to PPreview.
struct Placement {
    TControl& control;
    Box at64, at32;
};

// Tops that the layout switch moves, per flavour and layout.
struct LayoutTop {
    TControl& control;
    // The control's top in the advanced and the simple layout, for the 64-bit and the 32-bit
    // flavour.
    int advanced64, simple64, advanced32, simple32;
};





struct GroupHeight {
    int advanced64, simple64, advanced32, simple32;
};
// The group box's height for the same four cases; the simple layout hides the colour and spot
// rows, so it is shorter, for example 160 against 280 in the 64-bit flavour.
constexpr GroupHeight kGroupHeight{280, 160, 225, 130};

// The group box's client area starts below its caption in the 64-bit
// flavour; the 32-bit flavour places the children from the box's corner.
constexpr TPoint kGroupOrigin64{2, 18};
// Hence the 32-bit tops inside the box, such as 18 for LLevel, leave room for the caption
// themselves.
constexpr TPoint kGroupOrigin32{0, 0};

// Clamps to [min, max] and rounds to the nearest integer, ties to even; NaN
// gives the minimum.
int32_t RoundToRange(double value, int32_t min, int32_t max) {
    // std::clamp hands NaN back unchanged and converting NaN to an integer is undefined, so it is
    // caught first.
    if (std::isnan(value)) return min;
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4; 30.7 with a range of 0 to 25
    // gives 25.
    return int32_t(std::nearbyint(std::clamp(value, double(min), double(max))));
}

// Only name and height are set; everything else keeps what a new TFont holds.
TFont SansFont(int height) {
    TFont font;
    font.Name = "MS Sans Serif";
    font.Height = height;
    return font;
}

// A settings slider spans its field's range, in the field's slider units.
void SetSliderRange(TTrackBar& bar, const SettingsField& field) {
    // Both ends are multiplied by the field's scale and truncated toward zero; a field from 0.5 to
    // 2 with scale 100 gives 50 to 200.
    bar.SetRange(int(field.lowest * field.sliderScale), int(field.highest * field.sliderScale));
}

}  // namespace

// Shows a position in hundredths as a decimal with a comma: 105 gives 1,05 and 150 gives 1,50.
std::string FormatSharp(int32_t position) {
    const int32_t hundredths = position % 100;
    // A single-digit remainder gets a leading zero, so 9 gives 0,09 rather than 0,9.
    return std::to_string(position / 100) + "," + (hundredths <= 9 ? "0" : "") + std::to_string(hundredths);
}

// Returns 2 to the power count - 1 by doubling once per step from 2 up to count: 1 gives 1, 6
// gives 32, anything below 2 gives 1, and the cap at 31 stops at 2^30, so the result never
// overflows.
int32_t PowerOfTwo(int32_t count) {
    int32_t result = 1;
    for (int32_t i = 2; i <= count && i <= 31; ++i) result *= 2;
    return result;
}

TFMSettings::TFMSettings(TApplication& application, DialogFlavour flavour)
    : TForm("FMSettings", application), flavour_(flavour) {
    // Handlers are bound only after SetUpControls has set the initial positions and states, so
    // none of them runs for those; FormCreate comes last.
    PlaceControls();
    SetUpControls();
    BindEvents();
    FormCreate();
}

TFMSettings::~TFMSettings() = default;

void TFMSettings::PlaceControls() {
    const bool is64 = flavour_ == DialogFlavour::Module64;
    SetCaption("Filter: Corvane");
    SetClientSize(is64 ? 791 : 644, is64 ? 436 : 343);
    SetFont(SansFont(is64 ? 15 : 11));
    // The 64-bit flavour gets no border icons and no task bar button; the 32-bit flavour gets the
    // system menu, a minimise box and a task bar button.
    SetBorder(TFormBorderStyle::Single, is64 ? 0u : biSystemMenu | biMinimize);
    SetShowInTaskBar(!is64);
    SetPosition(TPosition::MainFormCenter);
    // The boxes given below for the group box's children are counted from this origin.
    GBLuminance.SetClientOrigin(is64 ? kGroupOrigin64 : kGroupOrigin32);

    // Each row gives a control's bounds for both flavours; the row order is also the tab order.
    const Placement placements[] = {
        {LProfile, {15, 5, 65, 18}, {12, 4, 53, 15}},
        {CBProfile, {64, 2, 194, 24}, {52, 1, 158, 21}},
        {CBAdvanced, {10, 30, 137, 21}, {8, 25, 112, 17}},
        {GBLuminance, {5, 54, 251, 280}, {4, 45, 204, 225}},
        {LLevel, {9, 5, 40, 17}, {7, 18, 33, 14}},
        {TBLLevel, {56, 4, 162, 30}, {46, 15, 132, 25}},
        {LILLevel, {219, 5, 27, 16}, {178, 18, 22, 13}},
        {LCLevel, {9, 44, 40, 18}, {7, 50, 33, 15}},
        {TBCLevel, {56, 44, 162, 29}, {46, 47, 132, 24}},
        {LICLevel, {219, 44, 27, 16}, {178, 50, 22, 13}},
        {Panel3, {-3, 92, 250, 3}, {-2, 80, 204, 2}},
        {LSpotSize, {9, 111, 59, 18}, {7, 92, 48, 15}},
        {TBSpotSize, {68, 108, 150, 29}, {55, 89, 122, 24}},
        {LISpotSize, {219, 113, 27, 16}, {178, 93, 22, 13}},
        {LSharp, {9, 149, 50, 17}, {7, 117, 41, 14}},
        {TBSharp, {56, 148, 162, 23}, {46, 116, 132, 19}},
        {LISharp, {219, 150, 27, 16}, {178, 121, 22, 13}},
        {LSharpBlur, {65, 172, 41, 21}, {53, 137, 33, 17}},
        {LSharp1, {113, 172, 41, 21}, {92, 137, 33, 17}},
        {LSharpSharp, {177, 172, 41, 21}, {144, 137, 33, 17}},
        {CBVHS, {12, 196, 123, 21}, {10, 156, 100, 17}},
        {CBDynamicReduction, {12, 223, 141, 21}, {10, 176, 115, 17}},
        {PPreview, {267, 0, 479, 334}, {217, 0, 390, 263}},
        {PaintBox, {1, 1, 477, 331}, {1, 1, 388, 261}},
        {LBefore, {340, 335, 40, 16}, {277, 264, 33, 13}},
        {Label5, {505, 335, 5, 16}, {411, 264, 4, 13}},
        {Label2, {606, 335, 30, 16}, {493, 264, 25, 13}},
        {TBX, {269, 352, 477, 32}, {219, 277, 388, 26}},
        {TBY, {752, -8, 32, 351}, {612, -6, 26, 276}},
        {LLScale, {10, 360, 50, 17}, {8, 291, 41, 14}},
        {TBS, {59, 356, 159, 23}, {48, 288, 129, 19}},
        {LScale, {222, 360, 35, 16}, {181, 291, 28, 13}},
        {BCancel, {484, 391, 92, 29}, {394, 308, 75, 24}},
        {BOk, {582, 391, 92, 29}, {474, 308, 75, 24}},
        {BApply, {681, 391, 92, 29}, {554, 308, 75, 24}},
    };
    int tabOrder = 0;
    for (const Placement& p : placements) {
        TControl& control = p.control;
        const Box& b = is64 ? p.at64 : p.at32;
        control.SetBounds(b.left, b.top, b.width, b.height);
        // The 32-bit flavour sets font height 12 on every placed control; the 64-bit flavour sets
        // no control font here.
        if (!is64) control.SetFont(SansFont(12));
        control.SetTabOrder(tabOrder++);
    }
    // Parents are set after the bounds: these sit on the form, the next list inside the group box,
    // and PaintBox inside PPreview.
    for (TControl* c : std::initializer_list<TControl*>{&LProfile, &CBProfile, &CBAdvanced, &GBLuminance, &PPreview, &LBefore, &Label5, &Label2, &TBX,
                        &TBY, &LLScale, &TBS, &LScale, &BCancel, &BOk, &BApply})
        c->SetParent(this);
    for (TControl* c : std::initializer_list<TControl*>{&LLevel, &TBLLevel, &LILLevel, &LCLevel, &TBCLevel, &LICLevel, &Panel3, &LSpotSize,
                        &TBSpotSize, &LISpotSize, &LSharp, &TBSharp, &LISharp, &LSharpBlur, &LSharp1, &LSharpSharp,
                        &CBVHS, &CBDynamicReduction})
        c->SetParent(&GBLuminance);
    PaintBox.SetParent(&PPreview);

    // Builds the menu bar from two top items with three entries each, then attaches it to the
    // form.
    MainMenu1.Add(MIService);
    MIService.Add(MIAddProfile);
    MIService.Add(N1);
    MIService.Add(MISettings);
    MainMenu1.Add(MIHelp);
    MIHelp.Add(MISite);
    MIHelp.Add(N2);
    MIHelp.Add(MIAbout);
    SetMenu(&MainMenu1);
}

void TFMSettings::SetUpControls() {
    LProfile.SetCaption("Profile");
    CBProfile.SetStyle(TComboBoxStyle::DropDown);
    CBAdvanced.SetCaption("Advanced Settings");
    CBAdvanced.SetChecked(true);
    GBLuminance.SetCaption("Levels");
    LLevel.SetCaption("Luma");
    // Each level slider takes its range from the store's field of that name before its starting
    // position is set.
    SetSliderRange(TBLLevel, FieldNamed("LuminanceLevel"));
    TBLLevel.SetPosition(10);
    TBLLevel.SetSteps(4, 1);
    LCLevel.SetCaption("Color");
    SetSliderRange(TBCLevel, FieldNamed("ColorLevel"));
    TBCLevel.SetPosition(24);
    TBCLevel.SetSteps(4, 1);
    Panel3.SetBevelOuter(TBevelCut::Lowered);
    LSpotSize.SetCaption("Spot Size");
    SetSliderRange(TBSpotSize, FieldNamed("SpotSize"));
    TBSpotSize.SetPosition(6);
    TBSpotSize.SetSteps(4, 1);
    LSharp.SetCaption("Sharp");
    SetSliderRange(TBSharp, FieldNamed("Sharp"));
    // Position 100 is shown as 1,00, the position that LSharp1 puts back.
    TBSharp.SetPosition(100);
    TBSharp.SetSteps(4, 10);
    TBSharp.SetTickStyle(TTickStyle::None);
    LSharpBlur.SetCaption("blur");
    LSharp1.SetCaption("|<-- 1,0");
    LSharpSharp.SetCaption("sharp");
    CBVHS.SetCaption("VHS Processing");
    CBDynamicReduction.SetCaption("Dynamic Reduction");
    ShowLevelTexts();
    // The spot label shows 2 to the power position - 1, so the start position 6 reads 32.
    LISpotSize.SetCaption(std::to_string(PowerOfTwo(TBSpotSize.Position())));

    PPreview.SetBevelOuter(TBevelCut::Lowered);
    PaintBox.SetColor(clBlack);
    LBefore.SetCaption("Before");
    Label5.SetCaption("|");
    Label2.SetCaption("After");
    // Both preview sliders run from 0 to 400, start in the middle at 200 and mark 100 to 300 as
    // their selection.
    for (TTrackBar* bar : {&TBX, &TBY}) {
        bar->SetRange(0, 400);
        bar->SetPosition(200);
        bar->SetSelection(100, 300);
        bar->SetSteps(1, 10);
        bar->SetTickStyle(TTickStyle::None);
    }
    TBY.SetOrientation(TTrackBarOrientation::Vertical);
    LLScale.SetCaption("Scale");
    // The scale slider starts at 100, matching the 100% label.
    TBS.SetRange(100, 600);
    TBS.SetPosition(100);
    TBS.SetSteps(1, 12);
    LScale.SetCaption("100%");

    BCancel.SetCaption("Cancel");
    BOk.SetCaption("OK");
    BApply.SetCaption("Apply");
}

void TFMSettings::BindEvents() {
    const auto call = [this](void (TFMSettings::*handler)()) {
        return [this, handler](TControl&) { (this->*handler)(); };
    };
    // Release handlers that ignore the button, keys and position and just rerun the preview.
    const auto mouseUp = [this](TControl&, TMouseButton, TShiftState, int, int) { TBMouseUp(); };
    const auto keyUp = [this](TControl&, TKey&, TShiftState) { TBKeyUp(); };

    CBProfile.OnChange = call(&TFMSettings::CBProfileChange);
    CBProfile.OnKeyUp = [this](TControl&, TKey& key, TShiftState) { CBProfileKeyUp(key); };
    CBAdvanced.OnClick = call(&TFMSettings::CBAdvancedClick);
    TBLLevel.OnChange = call(&TFMSettings::TBLLevelChange);
    TBCLevel.OnChange = call(&TFMSettings::TBCLevelChange);
    TBSpotSize.OnChange = call(&TFMSettings::TBSpotSizeChange);
    TBSharp.OnChange = call(&TFMSettings::TBSharpChange);
    TBLLevel.OnKeyUp = keyUp;
    // The 64-bit flavour reruns the preview when any level slider is released with the mouse, and
    // by keyboard only for luma; other flavours rerun it on key release of all four sliders.
    if (flavour_ == DialogFlavour::Module64) {
        for (TTrackBar* bar : {&TBLLevel, &TBCLevel, &TBSpotSize, &TBSharp}) bar->OnMouseUp = mouseUp;
    } else {
        for (TTrackBar* bar : {&TBCLevel, &TBSpotSize, &TBSharp}) bar->OnKeyUp = keyUp;
    }
    LSharp1.OnClick = call(&TFMSettings::LSharp1Click);
    CBVHS.OnClick = call(&TFMSettings::CBVHSClick);
    CBDynamicReduction.OnClick = call(&TFMSettings::CBDynamicReductionClick);
    BApply.OnClick = call(&TFMSettings::BApplyClick);
    BOk.OnClick = call(&TFMSettings::BOkClick);
    BCancel.OnClick = call(&TFMSettings::BCancelClick);
    OnShow = call(&TFMSettings::FormShow);

    // The same adapter for menu items, whose handlers receive a TMenuItem.
    const auto menu = [this](void (TFMSettings::*handler)()) {
        return [this, handler](TMenuItem&) { (this->*handler)(); };
    };
    MIAddProfile.OnClick = menu(&TFMSettings::MIAddProfileClick);
    MISettings.OnClick = menu(&TFMSettings::MISettingsClick);
    MISite.OnClick = menu(&TFMSettings::MISiteClick);
    MIAbout.OnClick = menu(&TFMSettings::MIAboutClick);
}

void TFMSettings::FormCreate() {
    FLevelDivisor = 1.0f;
    // The preview is created once here; showing the dialog only starts it.
    PreviewCreate();
}

void TFMSettings::FormShow() {
    // MatchProfile runs only after the profile box is filled and the controls hold FSettings, and
    // the preview starts last.
    LoadProfileBox();
    SettingsToControls(FSettings);
    ShowLevelTexts();
    MatchProfile();
    PreviewShow();
}

void TFMSettings::ShowLevelTexts() {
    LILLevel.SetCaption(std::to_string(TBLLevel.Position()));
    LICLevel.SetCaption(std::to_string(TBCLevel.Position()));
    LISharp.SetCaption(FormatSharp(TBSharp.Position()));
}

// The colour level is set after the layout: the simple layout's colour
// follows the luma slider when the user moves it or picks that layout, but a
// record shown keeps its own colour level, so that closing the dialog
// untouched gives back (and makes the defaults) what it was given.
void TFMSettings::SettingsToControls(const TFilterSettings& s) {
    // Luma is rounded into the slider's own range, spot size clamped to 1..6, and sharp scaled to
    // hundredths within 50..200: a Sharp of 1.25 becomes position 125, shown as 1,25.
    TBLLevel.SetPosition(RoundToRange(s.LuminanceLevel, TBLLevel.Min(), TBLLevel.Max()));
    TBSpotSize.SetPosition(std::clamp<int32_t>(s.SpotSize, 1, 6));
    TBSharp.SetPosition(RoundToRange(double(s.Sharp) * 100.0, 50, 200));
    CBVHS.SetChecked(s.VHSDeNoise != 0);
    CBDynamicReduction.SetChecked(s.DynamicDeNoise != 0);
    // Only bit 0 of AdvancedSettings decides the layout.
    CBAdvanced.SetChecked((s.AdvancedSettings & 1) != 0);
    // Written after CBAdvanced, so the record's colour level is the last value TBCLevel gets here.
    TBCLevel.SetPosition(RoundToRange(s.ColorLevel, TBCLevel.Min(), TBCLevel.Max()));
    ShowLevelTexts();
    LISpotSize.SetCaption(std::to_string(PowerOfTwo(TBSpotSize.Position())));
    // False keeps the colour slider as the record set it, even in the simple layout.
    ShowLayout(false);
}

void TFMSettings::ControlsToSettings(TFilterSettings& s) const {
    s.LuminanceLevel = float(TBLLevel.Position());
    // Both smoothing values are always written as 10, whatever the record held.
    s.LuminanceSmouth = 10.0f;
    s.ColorLevel = float(TBCLevel.Position());
    s.ColorSmouth = 10.0f;
    s.SpotSize = TBSpotSize.Position();
    // Position 125 stores 1.25.
    s.Sharp = float(TBSharp.Position() / 100.0);
    s.VHSDeNoise = CBVHS.Checked() ? 1 : 0;
    s.DynamicDeNoise = CBDynamicReduction.Checked() ? 1 : 0;
    // Written as 0 or 1, so any bits above bit 0, which SettingsToControls ignores, are dropped.
    s.AdvancedSettings = CBAdvanced.Checked() ? 1 : 0;
}

// A user's switch passes true, so in the simple layout the colour follows the luma slider.
void TFMSettings::CBAdvancedClick() { ShowLayout(true); }

void TFMSettings::ShowLayout(bool colourFollowsLuma) {
    const bool advanced = CBAdvanced.Checked();
    const bool is64 = flavour_ == DialogFlavour::Module64;
    GBLuminance.SetCaption(advanced ? "Levels" : "General");
    LLevel.SetCaption(advanced ? "Luma" : "Level");
    // The colour, separator and spot rows show only in the advanced layout.
    for (TControl* c : std::initializer_list<TControl*>{&LCLevel, &TBCLevel, &LICLevel, &Panel3, &LSpotSize,
                                                        &TBSpotSize, &LISpotSize})
        c->SetVisible(advanced);
    const LayoutTop tops[] = {
        {LSharp, 148, 44, 117, 44},
        {TBSharp, 149, 40, 116, 40},
        {LISharp, 150, 48, 121, 48},
        {LSharpBlur, 172, 64, 137, 64},
        {LSharp1, 172, 64, 137, 64},
        {LSharpSharp, 172, 59, 137, 59},
        {CBVHS, 196, 84, 156, 84},
        {CBDynamicReduction, 223, 110, 176, 106},
        {LLScale, 360, 230, 291, 180},
        {TBS, 356, 227, 288, 177},
        {LScale, 360, 230, 291, 180},
    };
    // Picks the top for the flavour and layout; in the simple 64-bit layout CBVHS moves up from
    // 196 to 84.
    for (const LayoutTop& t : tops) {
        const int top = is64 ? (advanced ? t.advanced64 : t.simple64) : (advanced ? t.advanced32 : t.simple32);
        t.control.SetTop(top);
    }
    GBLuminance.SetHeight(is64 ? (advanced ? kGroupHeight.advanced64 : kGroupHeight.simple64)
                               : (advanced ? kGroupHeight.advanced32 : kGroupHeight.simple32));
    // Simple layout after a user's switch: colour becomes twice the luma, so luma 10 gives 20.
    if (!advanced && colourFollowsLuma) {
        TBCLevel.SetPosition(2 * TBLLevel.Position());
        LICLevel.SetCaption(std::to_string(TBCLevel.Position()));
    }
    // A layout change reruns the preview in every flavour, but without UpdateView.
    MatchProfile();
    RunPreview();
}

void TFMSettings::PreviewAfterChange() {
    // Only Module32 reruns the preview on every slider change; the others wait for the release
    // handlers.
    if (flavour_ != DialogFlavour::Module32) return;
    RunPreview();
    UpdateView(true);
}

void TFMSettings::TBLLevelChange() {
    if (!CBAdvanced.Checked()) {
        // In the simple layout the hidden colour slider keeps following luma at twice its
        // position.
        TBCLevel.SetPosition(2 * TBLLevel.Position());
        LICLevel.SetCaption(std::to_string(TBCLevel.Position()));
    }
    LILLevel.SetCaption(std::to_string(TBLLevel.Position()));
    MatchProfile();
    PreviewAfterChange();
}

void TFMSettings::TBCLevelChange() {
    LICLevel.SetCaption(std::to_string(TBCLevel.Position()));
    MatchProfile();
    PreviewAfterChange();
}

void TFMSettings::TBSpotSizeChange() {
    LISpotSize.SetCaption(std::to_string(PowerOfTwo(TBSpotSize.Position())));
    MatchProfile();
    PreviewAfterChange();
}

void TFMSettings::TBSharpChange() {
    LISharp.SetCaption(FormatSharp(TBSharp.Position()));
    MatchProfile();
    PreviewAfterChange();
}

// Both release handlers rerun the preview and then refresh the view.
void TFMSettings::TBMouseUp() {
    RunPreview();
    UpdateView(true);
}

void TFMSettings::TBKeyUp() {
    RunPreview();
    UpdateView(true);
}

void TFMSettings::LSharp1Click() {
    // Puts sharp back to 1,00, sets its label directly and reruns the preview in every flavour.
    TBSharp.SetPosition(100);
    LISharp.SetCaption(FormatSharp(100));
    MatchProfile();
    RunPreview();
    UpdateView(true);
}

void TFMSettings::CBVHSClick() {
    MatchProfile();
    RunPreview();
    UpdateView(true);
}

// The same steps as the VHS box: match, rerun, refresh.
void TFMSettings::CBDynamicReductionClick() { CBVHSClick(); }

// Apply only updates FSettings: it saves no defaults and keeps the dialog open.
void TFMSettings::BApplyClick() { ControlsToSettings(FSettings); }

void TFMSettings::BOkClick() {
    ControlsToSettings(FSettings);
    // After the controls are copied in, FSettings itself is saved as the defaults, through a copy.
    TFilterSettings defaults = FSettings;
    SaveDefaultSettings(defaults);
    SetModalResult(mrOk);
}

void TFMSettings::BCancelClick() {
    // Cancel saves the controls' values as the defaults, laid over FSettings' other fields, but
    // leaves FSettings as the last Apply set it.
    TFilterSettings defaults = FSettings;
    ControlsToSettings(defaults);
    SaveDefaultSettings(defaults);
    SetModalResult(mrCancel);
}

}  // namespace corvane::ui
