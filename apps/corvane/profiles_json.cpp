#include "apps/corvane/profiles_json.h"

#include <cstdio>

#include "profiles/profile_file.h"

namespace corvane::app {

namespace {

// Length of the well-formed UTF-8 sequence at text[at], or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The lead byte fixes the length: for example C3 gives 2, E2 gives 3 and F0 gives 4, while
    // ASCII, continuation bytes, C0 and C1 give 0.
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as malformed, so its lead byte is escaped
    // on its own.
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) >= 0xA0) ||
        (lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) >= 0x90)) {
        return 0;
    }
    return length;
}

// A JSON string. Names are 8-bit text: well-formed UTF-8 passes through,
// any other byte above 127 stands for the code point of the same number.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char escaped[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t length = Utf8Length(text, i)) {
            // A well-formed sequence is copied whole, so C3 A9 stays two bytes, and i skips past
            // its continuation bytes.
            out.append(text, i, length);
            i += length - 1;
        } else {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
    }
    return out + "\"";
}

}  // namespace

std::string ProfilesJson(const TProfiles& list, const std::vector<int32_t>& indices) {
    std::string out = "[";
    for (std::size_t n = 0; n < indices.size(); ++n) {
        // Each index must name an entry of list, and entries are written in the order the indices
        // give.
        const TProfile& profile = list[indices[n]];
        out += n == 0 ? "\n  {" : ",\n  {";
        out += "\"name\": " + JsonString(profile.Name);
        // Keys and texts are appended as StoredValues returns them and the text gets no quotes;
        // '.' is the decimal mark.
        for (const StoredValue& value : StoredValues(profile.Settings, '.')) {
            out += std::string(", \"") + value.key + "\": " + value.text;
        }
        out += "}";
    }
    // No indices give "[]" and a line break; otherwise the bracket closes on a line of its own.
    out += indices.empty() ? "]\n" : "\n]\n";
    return out;
}

}  // namespace corvane::app
