// The preview pane of TFMSettings: the clip's current frame twice, the left
// half of the paint box unfiltered, the right half filtered with the dialog's
// controls, both showing the same part of the frame at the same zoom.
//
// The view: FScaleX is the zoom (1.0 shows one frame pixel per screen pixel),
// FFitX the paint box width over the frame width, so the visible part is
// frame width * FFitX / FScaleX frame pixels wide. FCenterX is its centre as
// a fraction of the frame width. Likewise for Y. The frame is fetched once
// when the dialog opens; zooming and panning only repaint, filtering happens
// when a settings control has been let go.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/dialogs/settings_dialog.h"
#include "ui/forms/finally.h"

namespace corvane::ui {

namespace {

// Truncates toward zero. Results are held within +-2^30 so that sums and
// differences of view coordinates stay in range (only absurd zooms reach
// that); NaN gives 0.
int32_t Trunc(double value) {
    constexpr double kLimit = double(1 << 30);
    if (std::isnan(value)) return 0;
    return int32_t(std::clamp(value, -kLimit, kLimit));
}

// One axis of SetCenter: holds x where the visible part (half of it is
// 0.5 * fit / scale of the frame) stays on the frame, and takes it when it
// differs from `center` by more than one step of the scroll slider. When the
// whole frame fits across, the centre is the middle.
bool CenterAxis(float& center, double x, float fit, float scale, int sliderMax) {
    const double half = 0.5 * fit / scale;
    if (x < half)
        x = half;
    else if (x > 1.0 - half)
        x = 1.0 - half;
    if (!(std::fabs(center - x) > 1.0 / sliderMax)) return false;
    center = fit > scale ? 0.5f : float(x);
    return true;
}

// Shows one axis of the view on its scroll slider: the thumb at the centre,
// the selection over the visible part.
void ShowAxis(TTrackBar& bar, float center, float fit, float scale) {
    const int max = bar.Max();
    const int position = std::clamp(Trunc(double(max) * center), bar.Min(), max);
    bar.SetPosition(position);
    const int half = Trunc(max * 0.5 * fit / scale);
    bar.SetSelection(std::clamp(position - half, bar.Min(), max), std::clamp(position + half, bar.Min(), max));
}

}  // namespace

void TFMSettings::PreviewCreate() {
    FScaleX = FScaleY = 1.0f;
    FCenterX = FCenterY = 0.5f;
    FSourceBitmap.SetSize(0, 0);
    FFilteredBitmap.SetSize(0, 0);
    SetPreviewCpu(DetectCpuFeatures());
    BindPreviewEvents();
}

// The preview writes alpha 0; the 64-bit dialog makes it opaque itself.
void TFMSettings::SetPreviewCpu(const CpuFeatures& cpu) {
    FPreviewEngine = std::make_unique<Denoiser>(cpu, DenoiserOptions{.keepAlpha = false});
}

void TFMSettings::BindPreviewEvents() {
    PaintBox.OnPaint = [this](TControl&) { PaintBoxPaint(); };
    PaintBox.OnMouseDown = [this](TControl&, TMouseButton button, TShiftState, int x, int y) {
        PaintBoxMouseDown(button, x, y);
    };
    PaintBox.OnMouseMove = [this](TControl&, TShiftState, int x, int y) { PaintBoxMouseMove(x, y); };
    PaintBox.OnMouseUp = [this](TControl&, TMouseButton, TShiftState, int, int) { PaintBoxMouseUp(); };
    if (flavour_ == DialogFlavour::Module64) {
        PaintBox.OnMouseWheel = [this](TControl&, TShiftState, int delta, TPoint, bool& handled) {
            PaintBoxMouseWheel(delta, handled);
        };
    }
    TBS.OnChange = [this](TControl&) { TBSChange(); };
    TBX.OnChange = [this](TControl&) { TBXChange(); };
    TBY.OnChange = [this](TControl&) { TBYChange(); };
}

// The opening: fetch the frame, choose the zoom, centre the view from the
// settings and filter.
void TFMSettings::PreviewShow() {
    if (LoadSourceFrame()) {
        const int width = FSourceBitmap.Width(), height = FSourceBitmap.Height();
        if (flavour_ == DialogFlavour::Module64) SetAlphaOpaque(FSourceBitmap.Bits(), height, width, 0);
        FFitX = float(PaintBox.Width()) / float(width);
        FFitY = float(PaintBox.Height()) / float(height);
        ChooseOpeningScale();
        TBS.SetPosition(Trunc(double(FScaleX) * 100.0));
    }
    SetCenter(FSettings.PreviewCenterX, FSettings.PreviewCenterY);
    UpdateView(false);
    FFilteredBitmap.SetSize(FSourceBitmap.Width(), FSourceBitmap.Height());
    RunPreview();
}

// Fetches the clip's current frame into FSourceBitmap, upright. False, with
// the bitmap empty, when there is no frame or its geometry is unusable.
bool TFMSettings::LoadSourceFrame() {
    FSourceBitmap.SetSize(0, 0);
    const std::optional<ConstPicture> picture = FFetchFrame ? FFetchFrame(0) : std::nullopt;
    if (!picture || !picture->Usable()) return false;
    const int32_t width = picture->width, height = picture->height;
    FSourceBitmap.SetSize(width, height);
    // Picture row 0 of the bitmap is its top.
    for (int32_t y = 0; y < height; ++y) {
        const int32_t memoryRow = picture->order == RowOrder::BottomUp ? height - 1 - y : y;
        std::memcpy(FSourceBitmap.ScanLine(y), picture->Row(memoryRow), size_t(width) * 4);
    }
    return true;
}

// The zoom the settings ask for; -1 asks for the whole frame when it is
// smaller than the paint box on either axis, else one pixel per pixel.
void TFMSettings::ChooseOpeningScale() {
    const float wanted = FSettings.PreviewScaleX;
    if (wanted != -1.0f)
        SetScale(wanted);
    else if (FFitX >= 1.0f || FFitY >= 1.0f)
        SetScale(FFitX < FFitY ? FFitX : FFitY);
    else
        SetScale(1.0f);
}

void TFMSettings::RunPreview() {
    if (FPreviewBusy) return;
    FPreviewBusy = true;
    const Finally notBusy([this] { FPreviewBusy = false; });
    if (FSourceBitmap.Empty() || FFilteredBitmap.Empty()) return;

    const int32_t width = FSourceBitmap.Width(), height = FSourceBitmap.Height();
    // As a render would filter with these controls, but with the levels
    // divided, so that the small preview looks like the full-size result.
    TFilterSettings controls = FSettings;
    ControlsToSettings(controls);
    controls.LuminanceLevel = float(Trunc(float(TBLLevel.Position()) / FLevelDivisor));
    controls.ColorLevel = float(Trunc(float(TBCLevel.Position()) / FLevelDivisor));
    // Without the memory for its buffers the preview keeps its last picture.
    Denoiser& denoiser = *FPreviewEngine;
    const FrameGeometry geometry{width, height, FSourceBitmap.RowBytes()};
    if (denoiser.Configure(geometry, controls) != DenoiserStatus::Ok) return;

    const bool is64 = flavour_ == DialogFlavour::Module64;
    if (is64) FFilteredBitmap.BeginUpdate();
    const Finally endUpdate([&] {
        if (is64) FFilteredBitmap.EndUpdate();
    });
    // The bitmaps' rows lie bottom-up in memory, as the host's frames do.
    const Picture source{width, height, geometry.rowBytes, RowOrder::BottomUp, FSourceBitmap.Bits()};
    const Picture filtered{width, height, FFilteredBitmap.RowBytes(), RowOrder::BottomUp, FFilteredBitmap.Bits()};
    denoiser.Process(source, filtered);
    if (is64) SetAlphaOpaque(FFilteredBitmap.Bits(), height, width, 0);
}

bool TFMSettings::SetScale(float s) {
    if (!(std::fabs(double(FScaleX) - s) > 1.0 / TBS.Max())) return false;
    FScaleX = FScaleY = s;
    SetCenter(FCenterX, FCenterY);
    return true;
}

bool TFMSettings::SetCenter(float x, float y) {
    const bool changedX = CenterAxis(FCenterX, x, FFitX, FScaleX, TBX.Max());
    const bool changedY = CenterAxis(FCenterY, y, FFitY, FScaleY, TBY.Max());
    return changedX || changedY;
}

void TFMSettings::UpdateView(bool repaint) {
    ShowAxis(TBX, FCenterX, FFitX, FScaleX);
    ShowAxis(TBY, FCenterY, FFitY, FScaleY);
    LScale.SetCaption(std::to_string(TBS.Position()) + "%");
    if (FSourceBitmap.Empty()) return;
    const double width = FSourceBitmap.Width(), height = FSourceBitmap.Height();
    const double visibleWidth = FScaleX == 0.0f ? width : width / FScaleX;
    const double visibleHeight = FScaleY == 0.0f ? height : height / FScaleY;
    FViewLeft = Trunc(width * FCenterX - visibleWidth * 0.5 * FFitX);
    FViewTop = Trunc(height * FCenterY - visibleHeight * 0.5 * FFitY);
    FViewRight = FViewLeft + Trunc(visibleWidth * FFitX);
    FViewBottom = FViewTop + Trunc(visibleHeight * FFitY);
    if (repaint) PaintBox.Invalidate();
}

void TFMSettings::PaintBoxPaint() {
    TCanvas& canvas = PaintBox.Canvas();
    const int w = PaintBox.Width(), h = PaintBox.Height();
    canvas.Brush = TBrush{clBlack, TBrushStyle::Solid};
    if (FSourceBitmap.Empty() || FFilteredBitmap.Empty()) {
        canvas.FillRect(Rect(0, 0, w, h));
        return;
    }
    canvas.Pen = TPen{clBlack, 1, TPenStyle::Solid, TPenMode::Copy};
    // Bars where the visible part reaches beyond the frame's left and right
    // (top and bottom) edges; the halves below cover what lies on the frame.
    if (FViewLeft < 0) {
        const int bar = Trunc(-double(FViewLeft) * FScaleX) + 1;
        canvas.Rectangle(0, 0, bar, h);
        canvas.Rectangle(w - bar - 2, 0, w, h);
    }
    if (FViewTop < 0) {
        const int bar = -Trunc(double(FViewTop) * FScaleY);
        canvas.Rectangle(0, 0, w, bar);
        canvas.Rectangle(0, h - bar - 2, w, h);
    }
    const int mid = (FViewLeft + FViewRight) / 2;
    canvas.CopyRect(Rect(0, 0, w / 2, h), FSourceBitmap, Rect(FViewLeft, FViewTop, mid, FViewBottom));
    canvas.CopyRect(Rect(w / 2, 0, w, h), FFilteredBitmap, Rect(mid, FViewTop, FViewRight, FViewBottom));
    // The divider inverts what it crosses, so it shows on any picture.
    canvas.Pen.Mode = TPenMode::NotXor;
    canvas.MoveTo(w / 2, 0);
    canvas.LineTo(w / 2, h);
}

void TFMSettings::PaintBoxMouseDown(TMouseButton button, int x, int y) {
    if (FDragging) PaintBoxMouseUp();
    if (button != TMouseButton::Left) return;
    FDragX = x;
    FDragY = y;
    FDragCenterX = FCenterX;
    FDragCenterY = FCenterY;
    FDragging = true;
}

// Dragging moves the frame with the mouse: the mouse going right or down
// moves the visible part left or up.
void TFMSettings::PaintBoxMouseMove(int x, int y) {
    if (!FDragging) return;
    const double centerX = double(FDragX - x) / (PaintBox.Width() * double(FScaleX)) + FDragCenterX;
    const double centerY = double(FDragY - y) / (PaintBox.Height() * double(FScaleY)) + FDragCenterY;
    if (SetCenter(float(centerX), float(centerY))) UpdateView(true);
}

void TFMSettings::PaintBoxMouseUp() { FDragging = false; }

// A wheel notch (120) zooms by 12 per cent.
void TFMSettings::PaintBoxMouseWheel(int wheelDelta, bool& handled) {
    TBS.SetPosition(std::clamp(TBS.Position() + wheelDelta / 10, TBS.Min(), TBS.Max()));
    if (SetScale(float(TBS.Position() / 100.0))) UpdateView(true);
    handled = true;
}

void TFMSettings::TBSChange() {
    if (SetScale(float(TBS.Position() / 100.0))) UpdateView(true);
}

// A scroll slider that cannot move the view springs back to where the view is.
void TFMSettings::TBXChange() {
    if (SetCenterX(float(double(TBX.Position()) / TBX.Max())))
        UpdateView(true);
    else
        TBX.SetPosition(Trunc(double(TBX.Max()) * FCenterX));
}

void TFMSettings::TBYChange() {
    if (SetCenterY(float(double(TBY.Position()) / TBY.Max())))
        UpdateView(true);
    else
        TBY.SetPosition(Trunc(double(TBY.Max()) * FCenterY));
}

}  // namespace corvane::ui
