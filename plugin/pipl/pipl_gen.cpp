// Writes the plug-in property list (resource "PIPL" 16000) that tells the
// video host what the library is: a video filter named "Corvane" in the
// "Video" category whose settings block starts with six parameters.
//
//   usage: corvane_pipl OUTPUT
//
// The list is described below property by property and serialised
// little-endian: a header (word 1, number 0, property count), then per
// property the vendor code, the key, an identifier, the data length rounded
// up to 4 and the zero-padded data.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "abi/filter_settings.h"

namespace {

constexpr char kFilterName[] = "Corvane";
constexpr char kCategory[] = "Video";

using Bytes = std::vector<uint8_t>;

// ---- little-endian writers ----

void Put16(Bytes& out, uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutDouble(Bytes& out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
}
// A four-character code as the 32-bit number whose most significant byte is
// the first character, so 'kind' is stored as the bytes "dnik".
void PutCode(Bytes& out, const char (&code)[5]) {
    Put32(out, uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                   uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}
// A string in a zero-padded field of `width` bytes.
void PutFixed(Bytes& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}
// A length byte followed by the characters.
Bytes Pascal(const std::string& text) {
    Bytes out;
    out.push_back(uint8_t(text.size()));
    for (char c : text) out.push_back(uint8_t(c));
    return out;
}
Bytes Code(const char (&code)[5]) {
    Bytes out;
    PutCode(out, code);
    return out;
}
Bytes Pair16(uint16_t first, uint16_t second) {
    Bytes out;
    Put16(out, first);
    Put16(out, second);
    return out;
}

// ---- the filter information and the parameter atoms ----

Bytes FilterInfo(uint32_t parameterCount) {
    Bytes out;
    Put32(out, 1);
    Put32(out, 2);
    Put32(out, 0);
    Put32(out, 0x0001020C);
    Put32(out, parameterCount);
    PutFixed(out, kFilterName, 32);
    PutFixed(out, "", 16);
    return out;
}

// The host's parameter list covers the first six fields of the settings
// block, in record order. A named parameter is a slider over its field's
// range; an unnamed one ("") is a plain slot.
constexpr const char* kParameterNames[] = {"Luma Level", "", "Color Level", "", "", "Sharp"};
constexpr uint32_t kParameterCount = sizeof(kParameterNames) / sizeof(kParameterNames[0]);

Bytes ParameterAtom(const char* name, const corvane::SettingsField& field, uint32_t number) {
    const bool named = name[0] != '\0';
    const double low = named ? field.lowest : 0.0;
    const double high = named ? field.highest : 0.0;
    Bytes out;
    PutFixed(out, name, 32);
    Put32(out, number);
    Put32(out, named ? 11 : 0);
    Put32(out, named ? 2 : 0);
    for (int range = 0; range < 2; ++range) {
        PutDouble(out, low);
        PutDouble(out, high);
    }
    Put32(out, named ? 8 : 0);
    Put32(out, 4);
    PutFixed(out, "", 16);
    return out;
}

// ---- the property list ----

struct Property {
    char key[5];
    uint32_t id;
    Bytes data;
};

std::vector<Property> Properties() {
    std::vector<Property> list = {
        {"kind", 0, Code("VFlt")},                 // a video filter
        {"name", 0, Pascal(kFilterName)},          // the name the host lists
        {"eMNA", 0, Pascal(kFilterName)},          // the match name
        {"catg", 0, Pascal(kCategory)},            // the category
        {"ePVR", 0, Pair16(2, 3)},                 // interface version
        {"eSVR", 0, Pair16(3, 0)},
        {"eVER", 0, Pair16(0, 48)},
        {"aFLT", 0, FilterInfo(kParameterCount)},  // filter information
    };
    for (uint32_t i = 0; i < kParameterCount; ++i) {
        list.push_back({"aPAR", i, ParameterAtom(kParameterNames[i], corvane::kSettingsFields[i], i + 1)});
    }
    return list;
}

Bytes Serialise(const std::vector<Property>& list) {
    Bytes out;
    Put16(out, 1);
    Put32(out, 0);
    Put32(out, uint32_t(list.size()));
    for (const Property& p : list) {
        const size_t length = (p.data.size() + 3) & ~size_t(3);
        PutCode(out, "8BIM");  // the vendor code
        PutCode(out, p.key);
        Put32(out, p.id);
        Put32(out, uint32_t(length));
        out.insert(out.end(), p.data.begin(), p.data.end());
        out.resize(out.size() + (length - p.data.size()), 0);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane_pipl OUTPUT\n");
        return 2;
    }
    const Bytes bytes = Serialise(Properties());
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "corvane_pipl: cannot create %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "corvane_pipl: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
