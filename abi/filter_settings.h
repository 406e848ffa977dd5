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
#include <cstring>
#include <string_view>
#include <type_traits>

namespace corvane {

// How a field is kept, written to profile files, read from them and compared.
enum class FieldKind : uint8_t {
    WholeFloat,  // float of whole numbers; files hold an integer
    Float,       // float; files hold a decimal number, a comma read as a point
    Integer,     // 32-bit signed; files hold an integer
    Switch,      // byte 0 or 1; any integer above 0 in a file sets it
    Flags,       // byte; files hold its decimal value, and only bit 0 is read
    View,        // float of the preview's view; never in a profile file
};

// Every field of the record, once, in record order:
//   FIELD(member, type, offset in the 64-bit layout, offset in the 32-bit
//         layout, kind, built-in default, lowest, highest, fallback,
//         run lowest, slider scale, option, label)
// The name of the member is also its key in profile files. Lowest and highest
// bound what a profile file holds (a value read outside them is limited to
// them); fallback is what text in a file that is no number reads as. The
// preview fields have neither. Run lowest is the lowest value a render takes
// (a spot size of 0 switches every level off, though no profile holds it):
// the tool's options and the 0..1 parameters of effect hosts span run lowest
// to highest. The dialog's slider for a field runs over lowest to highest
// times the slider scale (the sharpness in hundredths). Option is the tool's
// option name (--luma) and label the name effect hosts show; fields without
// one are not offered there.
//
// The levels are the luma and colour noise levels, which the render rounds;
// the smoothing fields are kept and compared, but the engine always smooths
// with 10. SpotSize counts the levels treated from the finest; Sharp is the
// sharpness factor; the switches turn tape-source processing and dynamic
// reduction on; AdvancedSettings picks the dialog's advanced layout. The
// preview's zoom and centre sit one byte lower in the packed layout.
#define CORVANE_SETTINGS_FIELDS(FIELD)                                                                             \
    /*    member            type     at64 at32 kind        default lowest highest fallback run  scale option      label */ \
    FIELD(LuminanceLevel,   float,   0,   0,   WholeFloat, 20.0f,  0,     64,     10,      0,   1,    "luma",     "luma level")        \
    FIELD(LuminanceSmouth,  float,   4,   4,   WholeFloat, 10.0f,  1,     10,     0,       1,   1,    nullptr,    nullptr)             \
    FIELD(ColorLevel,       float,   8,   8,   WholeFloat, 48.0f,  0,     64,     24,      0,   1,    "color",    "color level")       \
    FIELD(ColorSmouth,      float,   12,  12,  WholeFloat, 10.0f,  1,     10,     0,       1,   1,    nullptr,    nullptr)             \
    FIELD(SpotSize,         int32_t, 16,  16,  Integer,    5,      1,     6,      6,       0,   1,    "spot",     "spot size")         \
    FIELD(Sharp,            float,   20,  20,  Float,      1.15f,  0.5,   2.0,    1.0,     0.5, 100,  "sharp",    "sharpness")         \
    FIELD(VHSDeNoise,       uint8_t, 24,  24,  Switch,     0,      0,     1,      0,       0,   1,    "vhs",      "VHS processing")    \
    FIELD(DynamicDeNoise,   uint8_t, 25,  25,  Switch,     0,      0,     1,      0,       0,   1,    "dynamic",  "dynamic reduction") \
    FIELD(AdvancedSettings, uint8_t, 26,  26,  Flags,      0,      0,     255,    0,       0,   1,    "advanced", nullptr)             \
    FIELD(PreviewScaleX,    float,   28,  27,  View,       3.0f,   0,     0,      0,       0,   1,    nullptr,    nullptr)             \
    FIELD(PreviewScaleY,    float,   32,  31,  View,       3.0f,   0,     0,      0,       0,   1,    nullptr,    nullptr)             \
    FIELD(PreviewCenterX,   float,   36,  35,  View,       0.5f,   0,     0,      0,       0,   1,    nullptr,    nullptr)             \
    FIELD(PreviewCenterY,   float,   40,  39,  View,       0.5f,   0,     0,      0,       0,   1,    nullptr,    nullptr)

#define CORVANE_DECLARE_FIELD(member, type, ...) type member;

struct TFilterSettings64 {
    CORVANE_SETTINGS_FIELDS(CORVANE_DECLARE_FIELD)
};

struct __attribute__((packed)) TFilterSettings32 {
    CORVANE_SETTINGS_FIELDS(CORVANE_DECLARE_FIELD)
};

#undef CORVANE_DECLARE_FIELD

#define CORVANE_CHECK_FIELD(member, type, at64, at32, ...)          \
    static_assert(offsetof(TFilterSettings64, member) == (at64)); \
    static_assert(offsetof(TFilterSettings32, member) == (at32));
CORVANE_SETTINGS_FIELDS(CORVANE_CHECK_FIELD)
#undef CORVANE_CHECK_FIELD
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
#define CORVANE_SET_DEFAULT(member, type, at64, at32, kind, builtIn, ...) s.member = type(builtIn);
    CORVANE_SETTINGS_FIELDS(CORVANE_SET_DEFAULT)
#undef CORVANE_SET_DEFAULT
    return s;
}

// One field of the build's layout, for code that treats the fields alike
// (the defaults are BuiltInSettings()).
struct SettingsField {
    const char* name;  // the record member, and the key in profile files
    FieldKind kind;
    size_t offset;            // in the build's layout
    size_t offset64, offset32;  // in each layout
    size_t size;
    double lowest, highest;
    double fallback;
    double runLowest;
    int32_t sliderScale;
    const char* option;  // the tool's option without its dashes, or null
    const char* label;   // the name effect hosts show, or null

    // The nine filter fields go into profile files; the preview fields do not.
    constexpr bool Stored() const { return kind != FieldKind::View; }
};

inline constexpr SettingsField kSettingsFields[] = {
#define CORVANE_DESCRIBE_FIELD(member, type, at64, at32, kind, builtIn, lowest, highest, fallback, runLowest, \
                               scale, option, label)                                                     \
    {#member, FieldKind::kind, offsetof(TFilterSettings, member), at64, at32, sizeof(type), lowest, highest, \
     fallback, runLowest, scale, option, label},
    CORVANE_SETTINGS_FIELDS(CORVANE_DESCRIBE_FIELD)
#undef CORVANE_DESCRIBE_FIELD
};
#undef CORVANE_SETTINGS_FIELDS

// The field of that member name; a name that is not in the table does not
// compile.
consteval const SettingsField& FieldNamed(std::string_view name) {
    for (const SettingsField& field : kSettingsFields) {
        if (name == field.name) return field;
    }
    throw "no settings field of that name";
}

// Where a field lies in a record of either layout.
template <typename Layout>
constexpr size_t FieldOffset(const SettingsField& field) {
    static_assert(std::is_same_v<Layout, TFilterSettings64> || std::is_same_v<Layout, TFilterSettings32>,
                  "a settings record of the 64-bit or the 32-bit layout");
    return std::is_same_v<Layout, TFilterSettings64> ? field.offset64 : field.offset32;
}

// A field's value in its own type (float, int32_t or uint8_t) from a record
// of either layout, read as bytes because the packed layout leaves floats
// unaligned.
template <typename T, typename Layout>
T FieldValue(const Layout& settings, const SettingsField& field) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&settings) + FieldOffset<Layout>(field), sizeof(T));
    return value;
}

template <typename T>
void SetField(TFilterSettings& settings, const SettingsField& field, T value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&settings) + field.offset, &value, sizeof(T));
}

inline void CopyField(const TFilterSettings& from, TFilterSettings& to, const SettingsField& field) {
    std::memcpy(reinterpret_cast<unsigned char*>(&to) + field.offset,
                reinterpret_cast<const unsigned char*>(&from) + field.offset, field.size);
}

}  // namespace corvane
