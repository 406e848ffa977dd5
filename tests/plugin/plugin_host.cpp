/*
 * Sets up what every host test shares. A global gtest environment points APPDATA at a fresh
 * temporary folder before any test runs and removes it afterwards. Frame fills a padded
 * four-byte-per-pixel buffer with a seeded noisy gradient. PluginTest opens the built library
 * before each test, makes instances whose settings block comes from the init-settings selector,
 * and hands frame buffers to an instance as its source and destination.
 */
#include "plugin_host.h"

#include <cstdlib>
#include <memory>

#include "abi/host_record.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_folder.h"

namespace corvane::testing {

namespace {

// The plug-in reads its default settings from the user's data folder: every
// test process gets an empty one of its own, so that no file of the machine's
// user takes part.
class EmptyUserFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<TempFolder>();
        // The final argument 1 overwrites any APPDATA the process inherited, so the plug-in only
        // ever sees the temporary folder.
        setenv("APPDATA", folder_->Root().c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<TempFolder> folder_;
};

// Registering the environment during static initialisation puts it in place before RUN_ALL_TESTS
// starts; gtest takes ownership of the object.
const auto* const kUserFolder = ::testing::AddGlobalTestEnvironment(new EmptyUserFolder);

}  // namespace

Frame::Frame(int32_t w, int32_t h, int32_t stride, uint32_t seed)
    : width(w), height(h), rowBytes(stride), bytes(size_t(stride) * size_t(h), 0xEE) {
    const std::vector<uint8_t> random = RandomBytes(size_t(4 * w) * size_t(h), seed);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < 4 * w; ++x) {
            // The gradient runs from 20 to 219, and the noise (top five bits of a random byte,
            // minus 16) from -16 to 15, so the sum stays between 4 and 234 and fits a byte. For
            // example, x=8, y=3 gives 8/4+6 = 8, a gradient of 28.
            const int32_t gradient = (x / 4 + 2 * y) % 200 + 20;
            const int32_t noise = int32_t(random[size_t(y) * size_t(4 * w) + size_t(x)] >> 3) - 16;
            bytes[size_t(y) * size_t(stride) + size_t(x)] = uint8_t(gradient + noise);
        }
    }
}

void PluginTest::SetUp() {
    std::string error;
    plugin_ = hostkit::PluginLibrary::Open(CORVANE_PLUGIN_FILE, error);
    ASSERT_NE(plugin_, nullptr) << error;
}

std::unique_ptr<hostkit::FilterInstance> PluginTest::NewInstance() {
    auto instance = std::make_unique<hostkit::FilterInstance>(*plugin_);
    // EXPECT rather than ASSERT, so the instance is still returned when the selector gives another
    // result.
    EXPECT_EQ(instance->Call(host::kSelectorInitSettings), host::kResultSettingsReady);
    return instance;
}

void PluginTest::Attach(hostkit::FilterInstance& instance, Frame& source, Frame& destination) {
    instance.SetSource(source.data(), source.width, source.height, source.rowBytes);
    instance.SetDestination(destination.data(), destination.width, destination.height, destination.rowBytes);
}

}  // namespace corvane::testing
