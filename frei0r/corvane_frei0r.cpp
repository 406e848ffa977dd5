// Corvane as a frei0r filter, the effect format of ffmpeg, MLT (Kdenlive,
// Shotcut) and GStreamer.
//
// Each instance owns a denoiser and renders exactly as the plug-in's render
// call does, so that a host's output equals `corvane denoise --raw` on the
// same frames and settings (with the temporal parameter off; on, it averages
// in past frames only, where the tool also looks ahead). With several passes
// an instance runs a frame's passes on worker threads of its own; hosts may
// run instances on threads of their own too, since instances share nothing
// but the reading of profile files, which is serialised.
extern "C" {
#include <frei0r.h>  // declares the entry points without C linkage of its own
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/suggest.h"
#include "engine/denoiser.h"
#include "frei0r/parameters.h"
#include "profiles/starting_settings.h"

namespace corvane::frei0r {

namespace {

// A frei0r frame is top-down (memory row 0 is the picture's top line); the
// denoiser is told so and reads it bottom line first, as the plug-in sees the
// bottom-up pictures of its hosts, so that the two agree byte for byte.

// The kernels of every instance: the processor's, or those CORVANE_CPU
// names, read once when the module starts.
const CpuFeatures& ModuleCpu() {
    static const CpuFeatures cpu = CpuFeaturesFromEnvironment();
    return cpu;
}

// Reading profile files touches the profile store's process-wide folder.
std::mutex profileMutex;

// The starting point by the rule every front end follows: a named profile,
// else the suggestion for the stream when auto is on, else the fixed start.
// The default settings file that the dialogs write is never read: a project
// renders the same on every machine, whatever its user last left in a dialog.
StartingPoint ChooseStart(const std::string& profile, const analysis::Suggestion* suggestion) {
    const StartingRequest request{profile, false, suggestion != nullptr};
    std::optional<ClipSuggestion> clip;
    if (suggestion != nullptr && suggestion->measured) {
        clip = ClipSuggestion{true, analysis::LargestNoise(*suggestion), analysis::NearlyClean(*suggestion),
                              [suggestion](TFilterSettings& s) { analysis::ApplySuggestion(*suggestion, s); }};
    }
    const std::string whyNot = suggestion != nullptr && !suggestion->measured ? analysis::kNoiseNotMeasured : "";
    StartingPoint point;
    std::string error;
    std::lock_guard<std::mutex> lock(profileMutex);
    if (!ChooseStartingPoint(request, clip ? &*clip : nullptr, whyNot, point, error)) {
        // A host has no channel for it but standard error; the filter goes on from the fixed start.
        std::fprintf(stderr, "corvane: %s; using the fixed starting settings\n", error.c_str());
        ChooseStartingPoint(StartingRequest{}, clip ? &*clip : nullptr, whyNot, point, error);
    }
    return point;
}

// A host asked for a number outside its scale: it is refused, and said so
// where hosts show a filter's messages.
void RefuseValue(int index, double value) {
    f0r_param_info_t info{};
    DescribeParameter(index, info);
    std::fprintf(stderr, "corvane: %s %g is outside 0 to 1; the parameter keeps its value\n", info.name, value);
}

class Instance {
public:
    Instance(int32_t width, int32_t height) : width_(width), height_(height), start_(FixedStartingSettings()) {
        Restart();
    }

    void Set(int index, f0r_param_t value) {
        if (index == kProfileParameter) {
            const char* name = *static_cast<f0r_param_string*>(value);
            SetProfile(name == nullptr ? "" : name);
            return;
        }
        if (index < 0 || index >= kParameterCount) return;
        const double v = *static_cast<const f0r_param_double*>(value);
        // Hosts such as GStreamer set every parameter to the value they read
        // from a fresh instance; that value leaves the starting point in place.
        if (!InRange(v)) {
            RefuseValue(index, v);
        } else if (v == ToParameter(index, start_)) {
            overrides_[index].reset();
        } else {
            overrides_[index] = v;
        }
    }

    void Get(int index, f0r_param_t value) const {
        if (index == kProfileParameter) {
            *static_cast<f0r_param_string*>(value) = const_cast<char*>(profile_.c_str());
            return;
        }
        if (index < 0 || index >= kParameterCount) return;
        if (index == kAutoParameter || index == kPassesParameter || index == kTemporalParameter) {
            *static_cast<f0r_param_double*>(value) = overrides_[index].value_or(0.0);
            return;
        }
        *static_cast<f0r_param_double*>(value) = ToParameter(index, Settings());
    }

    void Update(double time, const uint32_t* in, uint32_t* out) {
        if ((!FollowsLastFrame(time) && used_) || OptionsChanged()) Restart();
        const auto* source = reinterpret_cast<const uint8_t*>(in);
        if (!denoiser_) {
            std::memmove(out, in, FrameBytes());
            return;
        }
        used_ = true;
        if (AutoOn()) Analyse(source);
        Announce();
        if (denoiser_->Configure(Geometry(), Settings()) != DenoiserStatus::Ok) {
            std::memmove(out, in, FrameBytes());
            return;
        }
        // frei0r's frames are top-down, rows of whole pixels.
        const ConstPicture from{width_, height_, Geometry().rowBytes, RowOrder::TopDown, source};
        const Picture to{width_, height_, Geometry().rowBytes, RowOrder::TopDown, reinterpret_cast<uint8_t*>(out)};
        if (!Denoise(from, to)) std::memmove(out, in, FrameBytes());
    }

private:
    void SetProfile(const std::string& name) {
        if (name == profile_) return;
        profile_ = name;
        Rebase();
    }

    // The starting point for the profile and, with auto on, the suggestion.
    void Rebase() {
        point_ = ChooseStart(profile_, AutoOn() && suggestion_ ? &*suggestion_ : nullptr);
        announced_ = false;
    }

    // Says once per starting point, on standard error where hosts such as
    // ffmpeg and melt show it, where the settings came from and what they are.
    void Announce() {
        const bool autoOn = AutoOn();
        if (autoOn != pointWithAuto_) {
            pointWithAuto_ = autoOn;
            Rebase();
        }
        if (announced_) return;
        announced_ = true;
        const bool typed = std::any_of(std::begin(overrides_), std::begin(overrides_) + kAutoParameter,
                                       [](const std::optional<double>& v) { return v.has_value(); });
        std::fprintf(stderr, "corvane: %s\n", StartingLine(point_, Settings(), typed, Passes()).c_str());
    }

    bool AutoOn() const { return overrides_[kAutoParameter].value_or(0.0) >= 0.5; }
    int32_t Passes() const { return ChosenCount(kPassesParameter, overrides_[kPassesParameter].value_or(0.0)); }
    int32_t TemporalRadius() const {
        return ChosenCount(kTemporalParameter, overrides_[kTemporalParameter].value_or(0.0));
    }

    // The passes and the temporal radius are the denoiser's options: a new
    // value takes a new denoiser.
    bool OptionsChanged() const {
        return denoiser_ &&
               (denoiser_->Options().passes != Passes() || denoiser_->Options().temporalRadius != TemporalRadius());
    }

    // A host gives no future frames, so the temporal stage averages past
    // ones only and each frame comes back as soon as it goes in.
    bool Denoise(const ConstPicture& from, const Picture& to) {
        if (TemporalRadius() == 0) return denoiser_->Process(from, to);
        return denoiser_->Submit(from) && denoiser_->Receive(to);
    }

    // The first frames of the stream are kept and analysed: the first one at
    // once, so that it is treated too, then all of them once they are in.
    void Analyse(const uint8_t* frame) {
        if (analysed_) return;
        samples_.push_back(BottomUpCopy(frame));
        if (samples_.size() != 1 && samples_.size() != kAutoFrames) return;
        std::vector<ConstPicture> views;
        for (const auto& f : samples_) views.push_back({width_, height_, width_ * 4, RowOrder::BottomUp, f.data()});
        analysis::SuggestLimits limits;
        limits.cpu = ModuleCpu();
        limits.passes = Passes();
        limits.predict = false;  // the filter applies the settings; it shows no error
        suggestion_ = analysis::SuggestSettings(views, limits);
        Rebase();
        if (samples_.size() == kAutoFrames) {
            analysed_ = true;
            samples_ = {};
        }
    }

    // The starting point, then the typed values; with auto on, the fields
    // the suggestion chose win over typed ones, which ffmpeg's positional
    // parameters make the user type before auto.
    TFilterSettings Settings() const {
        TFilterSettings settings = point_.settings;
        for (int i = 0; i < kParameterCount; ++i) {
            if (overrides_[i]) FromParameter(i, *overrides_[i], settings);
        }
        if (AutoOn() && suggestion_) analysis::ApplySuggestion(*suggestion_, settings);
        return settings;
    }

    // A frame that follows the last one in time continues the temporal
    // state; the same frame again, an earlier one or a jump (a seek) starts
    // it afresh. A jump is a step longer than twice the shortest seen, the
    // frame period: hosts differ in the unit of `time`.
    bool FollowsLastFrame(double time) {
        const bool follows = lastTime_ && time > *lastTime_ && (!period_ || time - *lastTime_ <= 2 * *period_);
        if (follows && (!period_ || time - *lastTime_ < *period_)) period_ = time - *lastTime_;
        lastTime_ = time;
        return follows;
    }

    // A new denoiser, sized at once: no trace of earlier frames (neither the
    // dynamic reduction's nor the temporal stage's). Without the
    // memory for one, frames pass through unchanged. Several passes run on
    // every core.
    void Restart() {
        denoiser_.reset();
        used_ = false;
        try {
            const DenoiserOptions options{.keepAlpha = true,
                                          .passes = Passes(),
                                          .threads = int32_t(std::max(1u, std::thread::hardware_concurrency())),
                                          .temporalRadius = TemporalRadius(),
                                          .temporalPastOnly = true};
            auto denoiser = std::make_unique<Denoiser>(ModuleCpu(), options);
            if (denoiser->Configure(Geometry(), Settings()) == DenoiserStatus::Ok) denoiser_ = std::move(denoiser);
        } catch (const std::bad_alloc&) {
        }
    }

    // The frame with its rows in the order the plug-in's hosts keep them, so
    // that the suggestion equals the tool's for the same frames.
    std::vector<uint8_t> BottomUpCopy(const uint8_t* frame) const {
        std::vector<uint8_t> copy(FrameBytes());
        const size_t row = size_t(width_) * 4;
        for (int32_t y = 0; y < height_; ++y)
            std::memcpy(copy.data() + size_t(height_ - 1 - y) * row, frame + size_t(y) * row, row);
        return copy;
    }

    FrameGeometry Geometry() const { return {width_, height_, width_ * 4}; }
    size_t FrameBytes() const { return size_t(width_) * size_t(height_) * 4; }

    const int32_t width_, height_;
    const TFilterSettings start_;  // a new instance's settings: the fixed start
    std::string profile_;
    StartingPoint point_ = ChooseStart("", nullptr);  // the fixed start, a profile's, or the suggestion
    bool pointWithAuto_ = false;  // point_ was chosen with auto on
    bool announced_ = false;      // point_ has been shown
    std::optional<double> overrides_[kParameterCount];
    std::unique_ptr<Denoiser> denoiser_;
    bool used_ = false;  // the denoiser has seen a frame
    std::optional<double> lastTime_, period_;
    static constexpr size_t kAutoFrames = 3;
    std::vector<std::vector<uint8_t>> samples_;  // first frames, until analysed
    bool analysed_ = false;
    std::optional<analysis::Suggestion> suggestion_;
};

}  // namespace

}  // namespace corvane::frei0r

using corvane::frei0r::Instance;

// The frei0r entry points, the only symbols the module exports.
#pragma GCC visibility push(default)
extern "C" {

int f0r_init() { return 1; }

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = "corvane";
    info->author = "Tarnwell";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 1;  // 1: the temporal parameter
    info->num_params = corvane::frei0r::kParameterCount;
    info->explanation = "Wavelet noise reduction for luma and colour, with tape-source and temporal options";
}

void f0r_get_param_info(f0r_param_info_t* info, int index) { corvane::frei0r::DescribeParameter(index, *info); }

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width < 1 || height < 1 || width > 65536 || height > 65536) return nullptr;
    try {
        return new Instance(int32_t(width), int32_t(height));
    } catch (...) {
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t value, int index) {
    if (instance == nullptr || value == nullptr) return;
    try {
        static_cast<Instance*>(instance)->Set(index, value);
    } catch (...) {
        // Out of memory while reading a profile: the settings stay.
    }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t value, int index) {
    if (instance == nullptr || value == nullptr) return;
    static_cast<Instance*>(instance)->Get(index, value);
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* in, uint32_t* out) {
    if (instance == nullptr || in == nullptr || out == nullptr) return;
    try {
        static_cast<Instance*>(instance)->Update(time, in, out);
    } catch (...) {
        // Nothing may cross into the host.
    }
}

}  // extern "C"
#pragma GCC visibility pop
