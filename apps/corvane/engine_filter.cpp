// The Denoiser route, and the tool's one meeting point with the engine's
// door: the tool calls the Denoiser nowhere else.
#include <memory>
#include <string>

#include "apps/corvane/frame_filter.h"
#include "engine/cpu.h"
#include "engine/denoiser.h"

namespace corvane::app {

namespace {

// Adapts the engine's Denoiser to FrameFilter. Render serves the frame-at-a-time route. Submit,
// Receive and Flush serve the look-ahead route, which the pipeline takes when Delay is above zero.
class EngineFilter final : public FrameFilter {
public:
    // keepAlpha is always set. Passes, threads and the temporal radius are passed on from the
    // tool's options without being checked here.
    EngineFilter(const CpuFeatures& cpu, const FilterOptions& options)
        : denoiser_(cpu, DenoiserOptions{.keepAlpha = true,
                                         .passes = options.passes,
                                         .threads = options.threads,
                                         .temporalRadius = options.temporal}) {}

    bool Render(const ConstPicture& source, const Picture& result, const TFilterSettings& settings,
                std::string& error) override {
        // Configure runs on every frame, so a geometry the engine cannot hold fails before any
        // pixel is touched.
        if (!Configure(source.Geometry(), settings, error)) return false;
        return denoiser_.Process(source, result);
    }

    int32_t Delay() const override { return denoiser_.Delay(); }

    bool Submit(const ConstPicture& source, const TFilterSettings& settings, std::string& error) override {
        if (!Configure(source.Geometry(), settings, error)) return false;
        if (denoiser_.Submit(source)) return true;
        error = "a frame went in before the one due came out";
        return false;
    }

    bool Receive(const Picture& result, bool& received, std::string&) override {
        // Receive never reports a failure. A frame that is not yet due only leaves received false,
        // and the caller stops asking until the next Submit or Flush.
        received = denoiser_.Receive(result);
        return true;
    }

    void Flush() override { denoiser_.Flush(); }

private:
    // Sizes the engine for the geometry (kept while it stays) and loads the settings.
    bool Configure(const FrameGeometry& g, const TFilterSettings& settings, std::string& error) {
        // Checking the geometry first lets the error name the exact limit that was broken, rather
        // than the generic message below.
        if (!EngineCanHold(g, error)) return false;
        switch (denoiser_.Configure(g, settings)) {
            case DenoiserStatus::Ok: break;
            case DenoiserStatus::UnsupportedGeometry:
                error = "the engine cannot hold the shifted copies of frames of " + std::to_string(g.width) + "x" +
                        std::to_string(g.height);
                return false;
            // Every status other than Ok and UnsupportedGeometry is reported as running out of
            // memory.
            default: error = "out of memory for the engine's buffers"; return false;
        }
        return true;
    }

    Denoiser denoiser_;
};

}  // namespace

bool EngineCanHold(const FrameGeometry& g, std::string& error) {
    const GeometryLimit limit = Denoiser::CheckGeometry(g);
    if (limit == GeometryLimit::None) return true;
    error = "the engine cannot hold frames of " + std::to_string(g.width) + "x" + std::to_string(g.height) +
            " with rows " + std::to_string(g.rowBytes) + " bytes apart: " + DescribeGeometryLimit(limit);
    return false;
}

bool SetRawGeometry(FrameGeometry& g, int64_t rowBytes, std::string& error) {
    constexpr int64_t kMaxFrameBytes = int64_t(1) << 30;  // larger frames are refused rather than attempted
    // Four bytes per BGRA pixel; for example, width 1920 gives 7680.
    const int64_t minRowBytes = 4 * int64_t(g.width);
    if (rowBytes == 0) rowBytes = minRowBytes;
    if (rowBytes < minRowBytes) {
        error = "row bytes " + std::to_string(rowBytes) + " are fewer than 4 x width = " + std::to_string(minRowBytes);
        return false;
    }
    // Testing against INT32_MAX first keeps the narrowing below lossless. The product is computed
    // in 64 bits: 7680 x 1080 = 8,294,400, well under the cap.
    if (rowBytes > INT32_MAX || rowBytes * g.height > kMaxFrameBytes) {
        error = "frames of this size are too large";
        return false;
    }
    g.rowBytes = int32_t(rowBytes);
    // The stride is stored before the engine check because EngineCanHold reports it. g keeps the
    // stride even when the check fails.
    return EngineCanHold(g, error);
}

std::unique_ptr<FrameFilter> MakeEngineFilter(const FilterOptions& options, std::string& error) {
    CpuFeatures cpu = CpuFeaturesFromEnvironment();
    // An empty --cpu keeps the features from the environment or the processor. A non-empty value
    // must parse, or no filter is made.
    if (!options.cpu.empty() && !ParseCpuFamily(options.cpu.c_str(), cpu)) {
        error = "bad --cpu '" + options.cpu + "'";
        return nullptr;
    }
    return std::make_unique<EngineFilter>(cpu, options);
}

}  // namespace corvane::app
