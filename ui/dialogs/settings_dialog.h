// UFMSettings: the modal settings dialog of one filter instance.
//
// The dialog shows a copy of the instance's settings on sliders and check
// boxes, in a simple or an advanced layout, with a profile box, a menu and a
// before/after preview. The setup call fills FSettings, FFetchFrame and
// FLevelDivisor, runs the dialog and takes FSettings back.
//
// Two flavours share the logic: the 64-bit module's dialog (client area
// 791 x 436, previews filtered when a slider is let go) and the 32-bit
// module's (644 x 343, every change filters at once, a close box). The
// flavour is chosen at construction; each module uses its own.
//
// The preview (settings_preview.cpp) and the profile box with the menu
// commands (settings_profiles.cpp) are separate units of this class.
#pragma once

#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>

#include "engine/denoiser.h"
#include "abi/filter_settings.h"
#include "platform/web_page.h"
#include "platform/window_layer.h"
#include "ui/dialogs/preview_picture.h"
#include "ui/forms/form.h"

namespace corvane::ui {

using namespace corvane::forms;

enum class DialogFlavour { Module64, Module32 };

// The flavour of the module being built.
constexpr DialogFlavour BuildFlavour() {
#if defined(__i386__)
    return DialogFlavour::Module32;
#else
    return DialogFlavour::Module64;
#endif
}

// "1,15" for 115: whole part, a comma, two digits of hundredths.
std::string FormatSharp(int32_t position);
// 2 to the power (count - 1); 1 for a count of 1 or less.
int32_t PowerOfTwo(int32_t count);

class TFMSettings : public TForm {
public:
    TFMSettings(TApplication& application, DialogFlavour flavour);
    ~TFMSettings() override;

    DialogFlavour Flavour() const { return flavour_; }

    // Filled by the setup call before the dialog is shown.
    TFilterSettings FSettings{};
    bool FSettingsGiven = false;
    // The clip's frames; the preview shows the current one (offset 0).
    FetchPreviewFrame FFetchFrame;
    float FLevelDivisor = 1.0f;

    void SettingsToControls(const TFilterSettings& s);
    // The nine filter fields from the controls; the preview fields of `s`
    // are left alone.
    void ControlsToSettings(TFilterSettings& s) const;
    // Selects in the profile box the profile whose settings equal the controls.
    void MatchProfile();
    // Filters the preview with the current controls.
    void RunPreview();
    // The kernels of the preview's denoiser (the processor's until set).
    void SetPreviewCpu(const CpuFeatures& cpu);
    // Recomputes the visible part of the preview; repaints when asked.
    void UpdateView(bool repaint);

    // ---- preview view (settings_preview.cpp) ----
    // Each returns whether the view changed. A change of scale re-limits the
    // centre; a centre is held where the visible part stays on the frame.
    bool SetScale(float s);
    bool SetCenter(float x, float y);
    bool SetCenterX(float x) { return SetCenter(x, FCenterY); }
    bool SetCenterY(float y) { return SetCenter(FCenterX, y); }

    // The 64-bit module's modal run over the host's window (owner): disables
    // the thread's other windows, owns the dialog to `owner`, runs events
    // until the modal result is set and undoes all of it on every way out.
    TModalResult ShowModalEx(WindowHandle owner, WindowLayer& windows);
    // Disables the visible, enabled top-level windows of the calling thread
    // and returns them, the last one found first.
    std::forward_list<WindowHandle> DisableThreadWindows(WindowLayer& windows);
    // Enables the windows of such a list that still exist; empties the list.
    static void EnableWindows(WindowLayer& windows, std::forward_list<WindowHandle>& list);

    // ---- controls ----
    TLabel LProfile{"LProfile"};
    TComboBox CBProfile{"CBProfile"};
    TCheckBox CBAdvanced{"CBAdvanced"};
    TGroupBox GBLuminance{"GBLuminance"};
    TLabel LLevel{"LLevel"};
    TTrackBar TBLLevel{"TBLLevel"};
    TLabel LILLevel{"LILLevel"};
    TLabel LCLevel{"LCLevel"};
    TTrackBar TBCLevel{"TBCLevel"};
    TLabel LICLevel{"LICLevel"};
    TPanel Panel3{"Panel3"};
    TLabel LSpotSize{"LSpotSize"};
    TTrackBar TBSpotSize{"TBSpotSize"};
    TLabel LISpotSize{"LISpotSize"};
    TLabel LSharp{"LSharp"};
    TTrackBar TBSharp{"TBSharp"};
    TLabel LISharp{"LISharp"};
    TLabel LSharpBlur{"LSharpBlur"};
    TLabel LSharp1{"LSharp1"};
    TLabel LSharpSharp{"LSharpSharp"};
    TCheckBox CBVHS{"CBVHS"};
    TCheckBox CBDynamicReduction{"CBDynamicReduction"};
    TPanel PPreview{"PPreview"};
    TPaintBox PaintBox{"PaintBox"};
    TLabel LBefore{"LBefore"};
    TLabel Label5{"Label5"};
    TLabel Label2{"Label2"};
    TTrackBar TBX{"TBX"};
    TTrackBar TBY{"TBY"};
    TLabel LLScale{"LLScale"};
    TTrackBar TBS{"TBS"};
    TLabel LScale{"LScale"};
    TButton BCancel{"BCancel"};
    TButton BOk{"BOk"};
    TButton BApply{"BApply"};

    TMainMenu MainMenu1{"MainMenu1"};
    TMenuItem MIService{"MIService", "Service"};
    TMenuItem MIAddProfile{"MIAddProfile", "Add Profile"};
    TMenuItem N1{"N1", "-"};
    TMenuItem MISettings{"MISettings", "Profiles"};
    TMenuItem MIHelp{"MIHelp", "Help"};
    TMenuItem MISite{"MISite", "Visit Tarnwell"};
    TMenuItem N2{"N2", "-"};
    TMenuItem MIAbout{"MIAbout", "About"};

    // ---- preview state ----
    TBitmap32 FSourceBitmap;    // the fetched frame, upright; empty without one
    TBitmap32 FFilteredBitmap;  // the filtered frame, same size
    std::unique_ptr<Denoiser> FPreviewEngine;
    bool FPreviewBusy = false;
    float FScaleX = 1.0f, FScaleY = 1.0f;
    float FCenterX = 0.5f, FCenterY = 0.5f;
    float FFitX = 0.0f, FFitY = 0.0f;
    int32_t FViewLeft = 0, FViewTop = 0, FViewRight = 0, FViewBottom = 0;
    bool FDragging = false;
    int32_t FDragX = 0, FDragY = 0;
    float FDragCenterX = 0.0f, FDragCenterY = 0.0f;

    // ---- profiles (settings_profiles.cpp) ----
    // Refills the profile box from the shared profile list.
    void FillProfileBox();
    // Opens the product's web page for "Visit Tarnwell" and the About box.
    WebPageOpener* FWebOpener = &SystemWebPageOpener();

    // ---- modal run state (ShowModalEx) ----
    WindowHandle FSkipWindow = nullptr;
    std::forward_list<WindowHandle> FDisabledWindows;

private:
    void PlaceControls();
    void SetUpControls();
    void BindEvents();
    void FormCreate();
    void FormShow();
    void ShowLevelTexts();

    // The settings controls.
    void CBAdvancedClick();
    // Shows the layout CBAdvanced asks for; in the simple layout the colour
    // level takes twice the luma level when `colourFollowsLuma`.
    void ShowLayout(bool colourFollowsLuma);
    void TBLLevelChange();
    void TBCLevelChange();
    void TBSpotSizeChange();
    void TBSharpChange();
    void TBMouseUp();
    void TBKeyUp();
    void LSharp1Click();
    void CBVHSClick();
    void CBDynamicReductionClick();
    void BApplyClick();
    void BOkClick();
    void BCancelClick();
    // In the 32-bit flavour every change filters the preview at once.
    void PreviewAfterChange();

    // ---- preview pane (settings_preview.cpp) ----
    void PreviewCreate();
    void BindPreviewEvents();
    void PreviewShow();
    bool LoadSourceFrame();
    void ChooseOpeningScale();
    void PaintBoxPaint();
    void PaintBoxMouseDown(TMouseButton button, int x, int y);
    void PaintBoxMouseMove(int x, int y);
    void PaintBoxMouseUp();
    void PaintBoxMouseWheel(int wheelDelta, bool& handled);
    void TBSChange();
    void TBXChange();
    void TBYChange();

    // Profile box and menu commands (settings_profiles.cpp).
    void LoadProfileBox();
    void CBProfileChange();
    void CBProfileKeyUp(TKey key);
    void MIAddProfileClick();
    void MISettingsClick();
    void MISiteClick();
    void MIAboutClick();
    // Keeps the controls' settings as the profile `name` and saves the list.
    void StoreProfile(const std::string& name);

    DialogFlavour flavour_;
};

}  // namespace corvane::ui
