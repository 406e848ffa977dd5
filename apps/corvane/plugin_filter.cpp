// The corvane tool as a host: frames go through the plug-in library exactly
// as a video editor sends them, one filter instance for the whole run.
#include <cstring>
#include <memory>
#include <string>

#include "apps/corvane/frame_filter.h"
#include "apps/corvane/tool_folder.h"
#include "abi/host_record.h"
#include "hostkit/filter_instance.h"
#include "hostkit/plugin_library.h"

namespace corvane::app {

namespace {

constexpr char kPluginFileName[] = "Corvane64.so";

class PluginFilter final : public FrameFilter {
public:
    explicit PluginFilter(std::unique_ptr<hostkit::PluginLibrary> library)
        : library_(std::move(library)), instance_(*library_) {}

    ~PluginFilter() override { instance_.Call(host::kSelectorDispose); }

    bool Render(const FrameGeometry& g, const TFilterSettings& settings, const uint8_t* src, uint8_t* dst,
                std::string& error) override {
        if (!EngineCanHold(g, error)) return false;
        if (!MakeSettingsBlock(error)) return false;
        std::memcpy(instance_.settings(), &settings, sizeof(settings));
        // A render always answers 0.
        if (g.bottomUp) {
            instance_.Render(src, dst, g.width, g.height, g.rowBytes);
        } else {
            instance_.RenderPicture(src, dst, g.width, g.height, g.rowBytes);
        }
        return true;
    }

private:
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

std::string PluginPath(const FilterOptions& options) {
    return options.pluginPath.empty() ? BesideTool(kPluginFileName) : options.pluginPath;
}

std::unique_ptr<FrameFilter> MakeFrameFilter(const FilterOptions& options, std::string& error) {
    if (!options.cpu.empty() || options.passes > 1 || options.temporal > 0) return MakeEngineFilter(options, error);
    const std::string path = PluginPath(options);
    std::unique_ptr<hostkit::PluginLibrary> library = hostkit::PluginLibrary::Open(path, error);
    if (library == nullptr) return nullptr;
    return std::make_unique<PluginFilter>(std::move(library));
}

}  // namespace corvane::app
