// Renders a fixed set of frames through a plug-in module as a host does and
// writes every destination byte to a file, so that two builds of the module
// (the Linux library and the Windows DLL) can be compared byte for byte.
//
//   usage: corvane_render_probe MODULE OUTPUT
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "abi/host_record.h"
#include "hostkit/filter_instance.h"
#include "hostkit/plugin_library.h"
#include "tests/support/random_bytes.h"

namespace {

using corvane::TFilterSettings;
using corvane::hostkit::FilterInstance;

struct ProbeCase {
    int32_t width, height, rowBytes;
    int frames;  // consecutive frames of one instance (the dynamic option looks back)
    float lumaLevel, colorLevel, sharp;
    int32_t spotSize;
    bool vhs, dynamic;
};

// Odd sizes, padded rows, each option, the extreme levels.
const ProbeCase kCases[] = {
    {64, 48, 256, 1, 20, 48, 1.15f, 5, false, false},
    {37, 29, 37 * 4 + 12, 2, 33, 17, 1.5f, 6, true, false},
    {96, 64, 96 * 4, 3, 20, 48, 1.15f, 5, false, true},
    {160, 120, 160 * 4 + 64, 2, 64, 0, 0.5f, 1, true, true},
    {8, 8, 32, 1, 10, 10, 2.0f, 3, false, false},
};

// A ramp with structure and seeded noise in every byte, alpha included.
std::vector<uint8_t> SourceFrame(const ProbeCase& c, uint32_t seed) {
    std::vector<uint8_t> bytes = corvane::RandomBytes(size_t(c.rowBytes) * size_t(c.height), seed);
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width * 4; ++x) {
            uint8_t& b = bytes[size_t(y) * size_t(c.rowBytes) + size_t(x)];
            const int ramp = (x * 3 + y * 5 + ((x / 16 + y / 8) % 2) * 60) % 200;
            b = uint8_t(ramp + b / 8);
        }
    }
    return bytes;
}

bool PixelsDiffer(const ProbeCase& c, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (int32_t y = 0; y < c.height; ++y) {
        const size_t row = size_t(y) * size_t(c.rowBytes);
        if (!std::equal(a.begin() + row, a.begin() + row + 4 * size_t(c.width), b.begin() + row)) return true;
    }
    return false;
}

bool RunCase(const corvane::hostkit::PluginLibrary& plugin, const ProbeCase& c, uint32_t seed, std::FILE* out) {
    FilterInstance instance(plugin);
    if (instance.Call(corvane::host::kSelectorInitSettings) != corvane::host::kResultSettingsReady) return false;
    TFilterSettings& block = *instance.settings();
    block.LuminanceLevel = c.lumaLevel;
    block.ColorLevel = c.colorLevel;
    block.Sharp = c.sharp;
    block.SpotSize = c.spotSize;
    block.VHSDeNoise = c.vhs;
    block.DynamicDeNoise = c.dynamic;
    for (int frame = 0; frame < c.frames; ++frame) {
        const std::vector<uint8_t> source = SourceFrame(c, seed + uint32_t(frame));
        std::vector<uint8_t> destination(source.size(), 0xEE);
        instance.SetSource(source.data(), c.width, c.height, c.rowBytes);
        instance.SetDestination(destination.data(), c.width, c.height, c.rowBytes);
        if (instance.Call(corvane::host::kSelectorRender) != 0) return false;
        // Noisy frames always change: a copy would make the comparison prove nothing.
        if (!PixelsDiffer(c, source, destination)) {
            std::fprintf(stderr, "corvane_render_probe: a %dx%d frame came back unchanged\n", c.width, c.height);
            return false;
        }
        if (std::fwrite(destination.data(), 1, destination.size(), out) != destination.size()) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvane_render_probe MODULE OUTPUT\n");
        return 2;
    }
    std::string error;
    const auto plugin = corvane::hostkit::PluginLibrary::Open(argv[1], error);
    if (plugin == nullptr) {
        std::fprintf(stderr, "corvane_render_probe: %s\n", error.c_str());
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "corvane_render_probe: cannot create %s\n", argv[2]);
        return 1;
    }
    bool ok = true;
    uint32_t seed = 1;
    for (const ProbeCase& c : kCases) {
        ok = RunCase(*plugin, c, seed, out) && ok;
        seed += 100;
    }
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "corvane_render_probe: a render failed or %s could not be written\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
