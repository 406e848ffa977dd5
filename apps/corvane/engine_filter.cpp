#include <memory>

#include "apps/corvane/frame_filter.h"
#include "engine/denoise.h"
#include "engine/engine_params.h"

namespace corvane::app {

namespace {

class EngineFilter final : public FrameFilter {
public:
    bool Render(const FrameGeometry& g, const TFilterSettings& settings, const uint8_t* src, uint8_t* dst,
                std::string& error) override {
        if (!engine_) {
            engine_ = std::make_unique<TQvDeNoise>();
            engine_->KeepAlpha = true;
        }
        if (engine_->Width != g.width || engine_->Height != g.height || engine_->RowBytes != g.rowBytes) {
            engine_->SetSize(g.width, g.height, g.rowBytes);
        }
        if (!engine_->IsSized()) {
            error = "the engine cannot hold frames of this size";
            return false;
        }
        LoadEngineParameters(*engine_, settings);
        engine_->SetVHS(settings.VHSDeNoise != 0);
        engine_->SetDynamic(settings.DynamicDeNoise != 0);
        engine_->ProcessFrame(src, dst, false);
        return true;
    }

private:
    std::unique_ptr<TQvDeNoise> engine_;
};

}  // namespace

std::unique_ptr<FrameFilter> MakeEngineFilter() { return std::make_unique<EngineFilter>(); }

}  // namespace corvane::app
