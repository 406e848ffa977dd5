// The per-instance settings block that the host keeps with a clip, which is
// also the settings part of a profile.
//
// The two deliverables lay it out differently: the 64-bit library aligns each
// field to its size (44 bytes, one unused byte at offset 27); the 32-bit
// module packs the fields (43 bytes). Both layouts are defined so that either
// build can be checked; TFilterSettings is the one of the current build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

#define CORVANE_FILTER_SETTINGS_FIELDS                                                      \
    float LuminanceLevel;   /* luma noise level, whole numbers 0..64 */                     \
    float LuminanceSmouth;  /* kept and compared; the engine always smooths with 10 */      \
    float ColorLevel;       /* colour noise level, whole numbers 0..64 */                   \
    float ColorSmouth;                                                                      \
    int32_t SpotSize;       /* levels treated, counted from the finest */                   \
    float Sharp;            /* sharpness factor, 0.5..2.0 */                                \
    uint8_t VHSDeNoise;     /* tape-source processing, 0 or 1 */                            \
    uint8_t DynamicDeNoise; /* dynamic reduction, 0 or 1 */                                 \
    uint8_t AdvancedSettings; /* only bit 0 is read: the dialog's advanced layout */        \
    float PreviewScaleX;                                                                    \
    float PreviewScaleY;                                                                    \
    float PreviewCenterX;                                                                   \
    float PreviewCenterY;

struct TFilterSettings64 {
    CORVANE_FILTER_SETTINGS_FIELDS
};

struct __attribute__((packed)) TFilterSettings32 {
    CORVANE_FILTER_SETTINGS_FIELDS
};

#undef CORVANE_FILTER_SETTINGS_FIELDS

static_assert(sizeof(TFilterSettings64) == 44);
static_assert(offsetof(TFilterSettings64, SpotSize) == 16);
static_assert(offsetof(TFilterSettings64, Sharp) == 20);
static_assert(offsetof(TFilterSettings64, VHSDeNoise) == 24);
static_assert(offsetof(TFilterSettings64, AdvancedSettings) == 26);
static_assert(offsetof(TFilterSettings64, PreviewScaleX) == 28);
static_assert(offsetof(TFilterSettings64, PreviewCenterY) == 40);

static_assert(sizeof(TFilterSettings32) == 43);
static_assert(offsetof(TFilterSettings32, AdvancedSettings) == 26);
static_assert(offsetof(TFilterSettings32, PreviewScaleX) == 27);
static_assert(offsetof(TFilterSettings32, PreviewCenterY) == 39);

#if defined(__i386__)
using TFilterSettings = TFilterSettings32;
#else
using TFilterSettings = TFilterSettings64;
#endif

// The built-in defaults of a new block.
template <typename Settings = TFilterSettings>
constexpr Settings BuiltInSettings() {
    Settings s{};
    s.LuminanceLevel = 20.0f;
    s.LuminanceSmouth = 10.0f;
    s.ColorLevel = 48.0f;
    s.ColorSmouth = 10.0f;
    s.SpotSize = 5;
    s.Sharp = 1.15f;
    s.VHSDeNoise = 0;
    s.DynamicDeNoise = 0;
    s.AdvancedSettings = 0;
    s.PreviewScaleX = 3.0f;
    s.PreviewScaleY = 3.0f;
    s.PreviewCenterX = 0.5f;
    s.PreviewCenterY = 0.5f;
    return s;
}

}  // namespace corvane
