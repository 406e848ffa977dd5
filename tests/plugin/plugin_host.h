// What the host tests share: the built plug-in loaded as a host loads it, an
// instance on it, and frames to render.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/denoiser.h"
#include "hostkit/filter_instance.h"
#include "hostkit/plugin_library.h"

namespace corvane::testing {

// A BGRA frame in its own buffer: rows `rowBytes` apart, a gradient with
// seeded noise in every byte (alpha included), padding bytes set to 0xEE.
struct Frame {
    Frame(int32_t width, int32_t height, int32_t rowBytes, uint32_t seed);
    int32_t width, height, rowBytes;
    std::vector<uint8_t> bytes;
    uint8_t* data() { return bytes.data(); }
};

// The plug-in library of this build, loaded once per test.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;

    // A new instance with its settings block made by selector 5 and frames of
    // the given geometry attached.
    std::unique_ptr<hostkit::FilterInstance> NewInstance();
    void Attach(hostkit::FilterInstance& instance, Frame& source, Frame& destination);

    // The denoiser the plug-in keeps in the instance's slot. The test is
    // built from the same engine source as the plug-in, so it can look inside.
    static const Denoiser* DenoiserOf(const hostkit::FilterInstance& instance) {
        return static_cast<const Denoiser*>(instance.instanceSlot());
    }

    std::unique_ptr<hostkit::PluginLibrary> plugin_;
};

}  // namespace corvane::testing
