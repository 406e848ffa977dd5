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

// Every field's offset in both layouts: the first 27 bytes agree, the preview
// fields of the packed layout sit one byte lower.
#define CORVANE_CHECK_SETTINGS_FIELD(field, at64, at32)            \
    static_assert(offsetof(TFilterSettings64, field) == (at64)); \
    static_assert(offsetof(TFilterSettings32, field) == (at32));
CORVANE_CHECK_SETTINGS_FIELD(LuminanceLevel, 0, 0)
CORVANE_CHECK_SETTINGS_FIELD(LuminanceSmouth, 4, 4)
CORVANE_CHECK_SETTINGS_FIELD(ColorLevel, 8, 8)
CORVANE_CHECK_SETTINGS_FIELD(ColorSmouth, 12, 12)
CORVANE_CHECK_SETTINGS_FIELD(SpotSize, 16, 16)
CORVANE_CHECK_SETTINGS_FIELD(Sharp, 20, 20)
CORVANE_CHECK_SETTINGS_FIELD(VHSDeNoise, 24, 24)
CORVANE_CHECK_SETTINGS_FIELD(DynamicDeNoise, 25, 25)
CORVANE_CHECK_SETTINGS_FIELD(AdvancedSettings, 26, 26)
CORVANE_CHECK_SETTINGS_FIELD(PreviewScaleX, 28, 27)
CORVANE_CHECK_SETTINGS_FIELD(PreviewScaleY, 32, 31)
CORVANE_CHECK_SETTINGS_FIELD(PreviewCenterX, 36, 35)
CORVANE_CHECK_SETTINGS_FIELD(PreviewCenterY, 40, 39)
#undef CORVANE_CHECK_SETTINGS_FIELD
static_assert(sizeof(TFilterSettings64) == 44);
static_assert(sizeof(TFilterSettings32) == 43);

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
