// The preview pane of TFMSettings: the current frame before and after
// filtering, zoomed and panned.
#include "ui/dialogs/settings_dialog.h"

namespace corvane::ui {

void TFMSettings::PreviewCreate() {
    FScaleX = FScaleY = 1.0f;
    FCenterX = FCenterY = 0.5f;
    FSourceBitmap.SetSize(0, 0);
    FFilteredBitmap.SetSize(0, 0);
    FPreviewEngine = std::make_unique<TQvDeNoise>();
    FPreviewEngine->KeepAlpha = false;
}

// Fetching the frame and setting up the view when the dialog opens: not
// built yet; the pane stays black.
void TFMSettings::PreviewShow() {}

// Filtering the preview: not built yet.
void TFMSettings::RunPreview() {}

// Recomputing and repainting the view: not built yet.
void TFMSettings::UpdateView(bool /*repaint*/) {}

}  // namespace corvane::ui
