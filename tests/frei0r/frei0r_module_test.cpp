// The frei0r module driven as a frei0r host drives it: what it describes,
// its parameters, its output against `corvane denoise --raw`, and the
// temporal state across seeks and instances.
#include <dlfcn.h>
#include <gtest/gtest.h>

extern "C" {
#include <frei0r.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/media_tools.h"
#include "tests/support/pictures.h"

namespace corvane {
namespace {

// The module's entry points, looked up as a host looks them up.
class Frei0rModule {
public:
    Frei0rModule() {
        handle_ = dlopen(CORVANE_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        Find(init, "f0r_init");
        Find(info, "f0r_get_plugin_info");
        Find(paramInfo, "f0r_get_param_info");
        Find(construct, "f0r_construct");
        Find(destruct, "f0r_destruct");
        Find(set, "f0r_set_param_value");
        Find(get, "f0r_get_param_value");
        Find(update, "f0r_update");
        if (init != nullptr) init();
    }
    ~Frei0rModule() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    bool loaded() const { return update != nullptr; }

    int (*init)() = nullptr;
    void (*info)(f0r_plugin_info_t*) = nullptr;
    void (*paramInfo)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*set)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*get)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;

private:
    template <typename F>
    void Find(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

// Parameter indices, as the module describes them.
enum { kLuma, kColor, kSpot, kSharp, kVhs, kDynamic, kAuto, kPasses, kProfile, kTemporal, kCount };

using Frames = std::vector<std::vector<uint32_t>>;

class Frei0rModuleTest : public MediaTest {
protected:
    void SetUp() override { ASSERT_TRUE(module_.loaded()) << dlerror(); }

    // `count` frames of ffmpeg's `source` pattern (moving unless told) with
    // noise that changes from frame to frame (unless told otherwise: "null"
    // for none).
    Frames Clip(int width, int height, int count, const std::string& source = "testsrc2",
                const std::string& noise = "noise=alls=16:allf=t") {
        const std::string raw = MakeClip("clip.bgra", "-f lavfi -i " + source + "=size=" + std::to_string(width) + "x" +
                                                          std::to_string(height) + ":rate=25 -frames:v " +
                                                          std::to_string(count) + " -vf " + noise +
                                                          " -pix_fmt bgra -f rawvideo");
        const std::string bytes = ReadBytes(raw);
        Frames frames(size_t(count), std::vector<uint32_t>(size_t(width) * size_t(height)));
        if (bytes.size() == size_t(count) * frames[0].size() * 4) {
            for (size_t f = 0; f < frames.size(); ++f) {
                std::memcpy(frames[f].data(), bytes.data() + f * frames[f].size() * 4, frames[f].size() * 4);
            }
        }
        return frames;
    }

    // The frames through one new instance, at 25 frames a second from `start`.
    Frames Render(int width, int height, const Frames& in, const std::vector<std::pair<int, double>>& params,
                  double start = 0) {
        f0r_instance_t instance = module_.construct(unsigned(width), unsigned(height));
        for (auto [index, value] : params) module_.set(instance, &value, index);
        Frames out = in;
        for (size_t f = 0; f < in.size(); ++f) {
            module_.update(instance, start + double(f) / 25, in[f].data(), out[f].data());
        }
        module_.destruct(instance);
        return out;
    }

    // The same frames through `corvane denoise --raw`.
    Frames Tool(int width, int height, const Frames& in, const std::string& options) {
        std::string bytes;
        for (const auto& frame : in) bytes.append(reinterpret_cast<const char*>(frame.data()), frame.size() * 4);
        dir_.Write("in.bgra", bytes);
        const CommandResult r = Corvane("denoise -y --raw --size " + std::to_string(width) + "x" +
                                        std::to_string(height) + " " + options + " " + Path("in.bgra") + " " +
                                        Path("out.bgra"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string out = ReadBytes(Path("out.bgra"));
        Frames frames = in;
        if (out.size() == bytes.size()) {
            for (size_t f = 0; f < frames.size(); ++f) {
                std::memcpy(frames[f].data(), out.data() + f * frames[f].size() * 4, frames[f].size() * 4);
            }
        }
        return frames;
    }

    double Get(f0r_instance_t instance, int index) {
        double value = -1;
        module_.get(instance, &value, index);
        return value;
    }

    Frei0rModule module_;
    // No default settings of the machine's user take part.
    ScopedEnv appData_{"APPDATA", dir_.Root()};
};

TEST_F(Frei0rModuleTest, DescribesAFilterOnBgraWithNamedParameters) {
    f0r_plugin_info_t info{};
    module_.info(&info);
    EXPECT_STREQ(info.name, "corvane");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_BGRA8888);
    ASSERT_EQ(info.num_params, kCount);
    const struct {
        const char* name;
        int type;
    } expected[kCount] = {{"luma level", F0R_PARAM_DOUBLE},     {"color level", F0R_PARAM_DOUBLE},
                          {"spot size", F0R_PARAM_DOUBLE},      {"sharpness", F0R_PARAM_DOUBLE},
                          {"VHS processing", F0R_PARAM_BOOL},   {"dynamic reduction", F0R_PARAM_BOOL},
                          {"auto", F0R_PARAM_BOOL},             {"passes", F0R_PARAM_DOUBLE},
                          {"profile", F0R_PARAM_STRING},        {"temporal", F0R_PARAM_DOUBLE}};
    for (int i = 0; i < kCount; ++i) {
        f0r_param_info_t p{};
        module_.paramInfo(&p, i);
        EXPECT_STREQ(p.name, expected[i].name);
        EXPECT_EQ(p.type, expected[i].type) << p.name;
        EXPECT_GT(std::strlen(p.explanation), 20u) << p.name;
    }
}

TEST_F(Frei0rModuleTest, ParametersShowTheSettingsOnTheirScale) {
    f0r_instance_t instance = module_.construct(64, 48);
    ASSERT_NE(instance, nullptr);
    // A new instance shows the fixed start: luma 10, colour 0, spot 1, sharpness 1.
    EXPECT_DOUBLE_EQ(Get(instance, kLuma), 10.0 / 64);
    EXPECT_DOUBLE_EQ(Get(instance, kColor), 0.0);
    EXPECT_DOUBLE_EQ(Get(instance, kSpot), 1.0 / 6);
    EXPECT_NEAR(Get(instance, kSharp), (1.0 - 0.5) / 1.5, 1e-7);
    EXPECT_EQ(Get(instance, kVhs), 0.0);
    const std::pair<int, double> changes[] = {{kLuma, 0.5}, {kSharp, 1.0}, {kVhs, 1.0}};
    for (auto [index, value] : changes) module_.set(instance, &value, index);
    EXPECT_EQ(Get(instance, kLuma), 0.5);
    EXPECT_EQ(Get(instance, kSharp), 1.0);
    EXPECT_EQ(Get(instance, kVhs), 1.0);
    // Beyond the scale, or no number: refused with a message, the value kept.
    for (auto [index, value] : {std::pair{kSpot, 2.0}, {kLuma, -0.25}, {kColor, std::nan("")}}) {
        const double before = Get(instance, index);
        ::testing::internal::CaptureStderr();
        module_.set(instance, &value, index);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("is outside 0 to 1"), std::string::npos) << said;
        EXPECT_TRUE(Get(instance, index) == before) << index;
    }
    EXPECT_EQ(Get(instance, kSpot), 1.0 / 6);
    char* profile = nullptr;
    module_.get(instance, &profile, kProfile);
    ASSERT_NE(profile, nullptr);
    EXPECT_STREQ(profile, "");
    module_.destruct(instance);
}

// The module's output is the tool's, byte for byte, odd sizes included.
TEST_F(Frei0rModuleTest, FramesComeOutAsTheToolWritesThem) {
    struct Case {
        int width, height;
        std::vector<std::pair<int, double>> params;
        std::string options;
    };
    const Case cases[] = {
        {64, 48, {}, ""},
        {45, 31, {{kLuma, 0.5}, {kColor, 0.25}, {kSpot, 0.5}, {kSharp, 0.5}}, "--luma 32 --color 16 --spot 3 --sharp 1.25"},
        {64, 48, {{kVhs, 1}, {kDynamic, 1}}, "--vhs --dynamic"},
        {45, 31, {{kPasses, 0.5}, {kLuma, 0.5}}, "--passes 4 --luma 32"},
        {64, 48, {{kPasses, 1}, {kDynamic, 1}}, "--passes 16 --dynamic"},
        {64, 48, {{kTemporal, 0}, {kDynamic, 1}}, "--dynamic"},  // temporal off is no temporal at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Frames in = Clip(c.width, c.height, 5);
        const Frames ours = Render(c.width, c.height, in, c.params);
        // The module starts from the built-in settings; the tool is told so.
        EXPECT_TRUE(ours == Tool(c.width, c.height, in, kFixedStartOptions + c.options));
        EXPECT_TRUE(ours != in);
    }
}

// "auto" on a stream's first frame chooses what `denoise --auto` chooses for a
// one-frame clip; off, it changes nothing. The picture is one whose noise can
// be measured (unclipped, larger than a few tiles).
TEST_F(Frei0rModuleTest, AutoUsesTheSettingsSuggestedForTheFirstFrames) {
    const Frames one = Clip(128, 96, 1, "gradients");
    const Frames ours = Render(128, 96, one, {{kAuto, 1}});
    EXPECT_TRUE(ours == Tool(128, 96, one, "--auto"));
    EXPECT_TRUE(ours != Render(128, 96, one, {}));
    EXPECT_TRUE(Render(128, 96, one, {{kAuto, 0}}) == Render(128, 96, one, {}));
}

// ffmpeg's parameters are positional: reaching auto means typing the
// settings before it. With auto on, the suggestion wins over them (whatever
// their digits), and VHS, which it does not choose, still follows its value.
TEST_F(Frei0rModuleTest, AutoWinsOverTheValuesTypedBeforeIt) {
    const Frames one = Clip(128, 96, 1, "gradients");
    const Frames suggested = Render(128, 96, one, {{kAuto, 1}});
    const std::vector<std::pair<int, double>> typed[] = {
        {{kLuma, 0.5}, {kColor, 0.75}, {kSpot, 0.833333}, {kSharp, 0.433333}, {kAuto, 1}},
        {{kLuma, 0.15625}, {kColor, 0}, {kSpot, 0.1666667}, {kSharp, 0.333333}, {kDynamic, 1}, {kAuto, 1}},
    };
    for (const auto& params : typed) EXPECT_TRUE(Render(128, 96, one, params) == suggested);
    EXPECT_TRUE(Render(128, 96, one, {{kVhs, 1}, {kAuto, 1}}) == Tool(128, 96, one, "--auto --vhs"));
}

// A seek (an earlier time, the same frame again, or a jump) starts the
// temporal state afresh, that of dynamic reduction and that of the temporal
// parameter's past frames alike; frames that follow each other keep it.
// Instances never see each other's frames.
TEST_F(Frei0rModuleTest, TemporalStateFollowsTheFramesOfOneInstance) {
    const Frames clip = Clip(96, 64, 7, "smptebars");  // a still picture, large enough for blended levels
    const std::vector<std::pair<int, double>> settings[] = {
        // The plug-in's built-in settings, whose coarser levels the dynamic reduction blends.
        {{kDynamic, 1}, {kSpot, 5.0 / 6}, {kLuma, 20.0 / 64}, {kColor, 48.0 / 64}, {kSharp, 0.65 / 1.5}},
        {{kTemporal, 2.0 / 3}},
        {{kTemporal, 1}, {kPasses, 0.5}},
    };
    for (const auto& params : settings) {
        SCOPED_TRACE(params.front().first);
        const Frames continuous = Render(96, 64, clip, params);
        const Frames fresh = Render(96, 64, {clip[5]}, params);
        ASSERT_TRUE(continuous[5] != fresh[0]);  // the state matters for this frame

        f0r_instance_t a = module_.construct(96, 64), b = module_.construct(96, 64);
        for (auto [index, value] : params) {
            module_.set(a, &value, index);
            module_.set(b, &value, index);
        }
        std::vector<uint32_t> out(clip[0].size()), other(clip[0].size());
        for (int f = 0; f < 5; ++f) {
            module_.update(a, f / 25.0, clip[size_t(f)].data(), out.data());
            // b sees other frames in between on the same thread; a must not notice.
            module_.update(b, f / 25.0, clip[size_t(6 - f)].data(), other.data());
        }
        module_.update(a, 5 / 25.0, clip[5].data(), out.data());
        EXPECT_TRUE(out == continuous[5]);
        const double seeks[] = {1 / 25.0, 4 / 25.0, 60.0};  // back, forward past a gap, far forward
        for (double time : seeks) {
            module_.update(a, time, clip[5].data(), out.data());
            EXPECT_TRUE(out == fresh[0]) << time;
        }
        module_.destruct(a);
        module_.destruct(b);
    }
}

// The mean PSNR of frames [from, end) against the clean ones.
double MeanPsnr(const Frames& clean, const Frames& test, size_t from) {
    double sum = 0;
    for (size_t f = from; f < clean.size(); ++f) {
        const auto* c = reinterpret_cast<const uint8_t*>(clean[f].data());
        const auto* t = reinterpret_cast<const uint8_t*>(test[f].data());
        const size_t bytes = clean[f].size() * 4;
        sum += Psnr(std::vector<uint8_t>(c, c + bytes), std::vector<uint8_t>(t, t + bytes));
    }
    return sum / double(clean.size() - from);
}

// Past frames of a still scene carry the same picture under other noise:
// averaging them in removes noise the spatial filter alone leaves, more with
// a larger radius. Each frame comes back from its own update.
TEST_F(Frei0rModuleTest, TemporalParameterCleansAStillNoisyClip) {
    const Frames clean = Clip(96, 64, 8, "smptebars", "null");
    const Frames noisy = Clip(96, 64, 8, "smptebars");
    ASSERT_TRUE(clean != noisy);
    const size_t from = 3;  // frames with three past ones
    const double off = MeanPsnr(clean, Render(96, 64, noisy, {}), from);
    const double one = MeanPsnr(clean, Render(96, 64, noisy, {{kTemporal, 1.0 / 3}}), from);
    const double three = MeanPsnr(clean, Render(96, 64, noisy, {{kTemporal, 1}}), from);
    EXPECT_GT(one, off + 1.0);
    EXPECT_GT(three, one + 0.5);
    // A value between two radii takes the nearer.
    EXPECT_TRUE(Render(96, 64, noisy, {{kTemporal, 0.3}}) == Render(96, 64, noisy, {{kTemporal, 1.0 / 3}}));
}

// What a project renders depends on the project alone: the default settings
// that a dialog leaves for the machine's user play no part, neither in the
// parameters a host reads from a new instance nor in the frames.
TEST_F(Frei0rModuleTest, TheUsersDefaultSettingsFileChangesNothing) {
    const Frames clip = Clip(64, 48, 3);
    f0r_instance_t instance = module_.construct(64, 48);
    std::vector<double> shown;
    for (int i = kLuma; i < kProfile; ++i) shown.push_back(Get(instance, i));
    module_.destruct(instance);
    const Frames without = Render(64, 48, clip, {});

    dir_.Write("Tarnwell/Corvane for Adobe Premiere/Corvane Default Settings.ini",
               "[common]\r\nFormat=\"CorvaneFilter\"\r\n\r\n[Corvane Default Settings]\r\nLuminanceLevel=\"50\"\r\n"
               "ColorLevel=\"10\"\r\nSpotSize=\"2\"\r\nSharp=\"1.8\"\r\nVHSDeNoise=\"1\"\r\n");
    // The tool does take the file: it is in effect.
    ASSERT_TRUE(Tool(64, 48, clip, "") != Tool(64, 48, clip, kFixedStartOptions));

    instance = module_.construct(64, 48);
    for (int i = kLuma; i < kProfile; ++i) EXPECT_EQ(Get(instance, i), shown[size_t(i)]) << i;
    module_.destruct(instance);
    EXPECT_TRUE(Render(64, 48, clip, {}) == without);
    EXPECT_TRUE(without == Tool(64, 48, clip, kFixedStartOptions));
}

TEST_F(Frei0rModuleTest, AProfileIsTheStartingPointOfTheParameters) {
    ASSERT_EQ(Corvane("profiles save Tape --luma 28 --color 40 --spot 3 --vhs").exitCode, 0);
    const Frames clip = Clip(64, 48, 3);
    const Frames tape = Tool(64, 48, clip, "--profile Tape");
    const Frames tapeLuma = Tool(64, 48, clip, "--profile Tape --luma 48");

    f0r_instance_t instance = module_.construct(64, 48);
    // As GStreamer does: every parameter set to what a fresh instance shows,
    // the profile among them; the profile's settings stay in force.
    std::vector<std::pair<int, double>> shown;
    for (int i = kLuma; i < kProfile; ++i) shown.emplace_back(i, Get(instance, i));
    module_.destruct(instance);
    const char* name = "Tape";
    instance = module_.construct(64, 48);
    module_.set(instance, &name, kProfile);
    for (auto [index, value] : shown) module_.set(instance, &value, index);
    EXPECT_DOUBLE_EQ(Get(instance, kLuma), 28.0 / 64);
    EXPECT_EQ(Get(instance, kVhs), 1.0);
    Frames out = clip;
    for (size_t f = 0; f < clip.size(); ++f) module_.update(instance, f / 25.0, clip[f].data(), out[f].data());
    EXPECT_TRUE(out == tape);

    // A parameter of its own changes the profile's value.
    double luma = 0.75;
    module_.set(instance, &luma, kLuma);
    for (size_t f = 0; f < clip.size(); ++f) module_.update(instance, 10 + f / 25.0, clip[f].data(), out[f].data());
    EXPECT_TRUE(out == tapeLuma);
    module_.destruct(instance);
}

}  // namespace
}  // namespace corvane
