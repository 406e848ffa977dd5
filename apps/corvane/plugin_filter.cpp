// The plug-in route (--plugin): the corvane tool as a host, frames going
// through the plug-in library exactly as a video editor sends them.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "apps/corvane/frame_filter.h"
#include "apps/corvane/tool_folder.h"
#include "abi/host_record.h"
#include "hostkit/filter_instance.h"
#include "hostkit/plugin_library.h"
#include "platform/module_entry.h"

namespace corvane::app {

namespace {

constexpr char kPluginFileName[] = "Corvane64.so";

// Owns the loaded plug-in library and one filter instance made from it; every frame's settings are
// copied into that instance's settings block before the render call.
class PluginFilter final : public FrameFilter {
public:
    // `library_` is declared before `instance_`, so the library is loaded before the instance is
    // built from it and is unloaded only after the instance is gone.
    explicit PluginFilter(std::unique_ptr<hostkit::PluginLibrary> library)
        : library_(std::move(library)), instance_(*library_) {}

    // The dispose call runs before the members are destroyed, so the plug-in's code is still
    // loaded when it gets the call.
    ~PluginFilter() override { instance_.Call(host::kSelectorDispose); }

    bool Render(const ConstPicture& source, const Picture& result, const TFilterSettings& settings,
                std::string& error) override {
        const FrameGeometry g = source.Geometry();
        if (!EngineCanHold(g, error)) return false;
        // The settings block is made on the first render; copying the settings each frame lets a
        // change between frames reach the plug-in.
        if (!MakeSettingsBlock(error)) return false;
        std::memcpy(instance_.settings(), &settings, sizeof(settings));
        // A render always answers 0. The host's buffers are bottom-up: a
        // top-down picture is turned over on the way in and out, as a video
        // editor stores its frames.
        if (source.order == RowOrder::BottomUp) {
            instance_.Render(source.pixels, result.pixels, g.width, g.height, g.rowBytes);
        } else {
            instance_.RenderPicture(source.pixels, result.pixels, g.width, g.height, g.rowBytes);
        }
        return true;
    }

private:
    // Asks the plug-in for its settings block once; later calls return at once because
    // `settings()` is no longer null. The number in the error is the plug-in's answer to the
    // request.
    bool MakeSettingsBlock(std::string& error) {
        if (instance_.settings() != nullptr) return true;
        const int16_t result = instance_.Call(host::kSelectorInitSettings);
        if (result != host::kResultSettingsReady || instance_.settings() == nullptr) {
            error = "the plug-in could not create its settings block (result " + std::to_string(result) + ")";
            return false;
        }
        return true;
    }

    std::unique_ptr<hostkit::PluginLibrary> library_;  // outlives the instance
    hostkit::FilterInstance instance_;
};

}  // namespace

// Returns false for "--pluginX"-style words. "--plugin=P" takes P, so "--plugin=" leaves the path
// empty. A bare "--plugin" takes the next argument only when it ends in ".so": with "--plugin
// in.avi", in.avi stays for the caller.
bool TakePluginOption(int argc, char** argv, int& i, FilterOptions& options) {
    constexpr std::string_view kOption = "--plugin", kModuleSuffix = ".so";
    const std::string_view arg = argv[i];
    if (arg.substr(0, kOption.size()) != kOption) return false;
    if (arg.size() > kOption.size()) {
        if (arg[kOption.size()] != '=') return false;
        options.pluginPath = arg.substr(kOption.size() + 1);
    } else if (i + 1 < argc && std::string_view(argv[i + 1]).ends_with(kModuleSuffix)) {
        options.pluginPath = argv[++i];
    }
    options.plugin = true;
    return true;
}

std::string PluginPath(const FilterOptions& options) {
    return options.pluginPath.empty() ? BesideTool(kPluginFileName) : options.pluginPath;
}

// An empty path means `BesideTool` found no folder for the tool; the file is checked before the
// library is opened.
std::unique_ptr<hostkit::PluginLibrary> OpenPlugin(const FilterOptions& options, std::string& error) {
    const std::string path = PluginPath(options);
    if (path.empty()) {
        error = UnknownToolFolder(kPluginFileName);
        return nullptr;
    }
    if (const std::string problem = ModuleFileProblem(path); !problem.empty()) {
        error = "cannot load the plug-in: " + problem;
        return nullptr;
    }
    return hostkit::PluginLibrary::Open(path, error);
}

// Without --plugin the engine filter is used; a plug-in that fails to open gives null with `error`
// set.
std::unique_ptr<FrameFilter> MakeFrameFilter(const FilterOptions& options, std::string& error) {
    if (!options.plugin) return MakeEngineFilter(options, error);
    std::unique_ptr<hostkit::PluginLibrary> library = OpenPlugin(options, error);
    if (library == nullptr) return nullptr;
    return std::make_unique<PluginFilter>(std::move(library));
}

}  // namespace corvane::app
