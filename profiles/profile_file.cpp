#include "profiles/profile_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "platform/atomic_file.h"
#include "platform/locale_settings.h"
#include "platform/user_folders.h"
#include "profiles/ini_batch.h"
#include "profiles/profile_list.h"

namespace corvane {

namespace {

void AppendLine(std::string& out, const std::string& text) {
    out += text;
    out += LineBreak;
}

void AppendEntry(std::string& out, const char* key, const std::string& value) {
    AppendLine(out, std::string(key) + "=\"" + value + "\"");
}

void AppendProfile(std::string& out, const TProfile& profile, char separator) {
    AppendLine(out, "");
    AppendLine(out, "[" + profile.Name + "]");
    for (const StoredValue& value : StoredValues(profile.Settings, separator)) AppendEntry(out, value.key, value.text);
}

std::string FolderOf(const std::string& fileName) {
    const std::size_t at = fileName.rfind(kPathSeparator);
    return at == std::string::npos ? std::string() : fileName.substr(0, at + 1);
}

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A whole number in 32-bit signed range: an optional sign and decimal digits.
std::optional<int32_t> ParseInteger(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    if (first == last || (*first == '-' && first != text.data())) return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

float WholeOr(const std::string& text, const SettingsField& field) {
    const std::optional<int32_t> value = ParseInteger(text);
    return FitToRange(value ? static_cast<float>(*value) : static_cast<float>(field.fallback),
                      static_cast<float>(field.lowest), static_cast<float>(field.highest));
}

float DecimalOr(std::string text, const SettingsField& field) {
    std::replace(text.begin(), text.end(), ',', '.');
    return FitToRange(ParseFloatOr(text, static_cast<float>(field.fallback)), static_cast<float>(field.lowest),
                      static_cast<float>(field.highest));
}

// Stores a value read from a profile file in the field, converted and limited
// as the field's kind says.
void StoreValue(TFilterSettings& s, const SettingsField& field, const std::string& value) {
    const int32_t fallback = static_cast<int32_t>(field.fallback);
    switch (field.kind) {
        case FieldKind::WholeFloat:
            SetField(s, field, WholeOr(value, field));
            break;
        case FieldKind::Integer:
            SetField(s, field, static_cast<int32_t>(WholeOr(value, field)));
            break;
        case FieldKind::Float:
            SetField(s, field, DecimalOr(value, field));
            break;
        case FieldKind::Switch:
            SetField<uint8_t>(s, field, ParseInteger(value).value_or(fallback) > 0 ? 1 : 0);
            break;
        case FieldKind::Flags:
            // The low eight bits of any integer.
            SetField(s, field, static_cast<uint8_t>(static_cast<uint32_t>(ParseInteger(value).value_or(fallback))));
            break;
        case FieldKind::View:
            break;
    }
}

// The stored field whose key is `lowerKey` in lower case, or null.
const SettingsField* StoredFieldByKey(const std::string& lowerKey) {
    for (const SettingsField& field : kSettingsFields) {
        if (field.Stored() && AsciiLower(field.name) == lowerKey) return &field;
    }
    return nullptr;
}

// A field's value as a profile file holds it.
std::string ValueText(const TFilterSettings& settings, const SettingsField& field, char decimalSeparator) {
    switch (field.kind) {
        case FieldKind::WholeFloat:
        case FieldKind::Float:
        case FieldKind::View:
            return NumberText(FieldValue<float>(settings, field), decimalSeparator);
        case FieldKind::Integer:
            return std::to_string(FieldValue<int32_t>(settings, field));
        case FieldKind::Switch:
            return FieldValue<uint8_t>(settings, field) != 0 ? "1" : "0";
        case FieldKind::Flags:
            return std::to_string(static_cast<unsigned>(FieldValue<uint8_t>(settings, field)));
    }
    return std::string();
}

// Finds profiles by name while a file is read. A map from the names rather
// than FindProfile on every entry line, so that a file of many sections reads
// in linear time; it answers as FindProfile does (the first entry of a name).
class ProfileIndex {
public:
    ProfileIndex(TProfiles& list, int32_t& count) : list_(list), count_(count) {
        for (int32_t i = 0; i < count; ++i) positions_.emplace(list[i].Name, i);
    }

    // The profile named `name`, appended (all zero, advanced layout on) when new.
    TProfile& Named(const std::string& name) {
        const auto found = positions_.find(name);
        if (found != positions_.end()) return list_[found->second];
        const int32_t index = AddProfileSlot(list_, count_);
        list_[index].Name = name;
        list_[index].Settings.AdvancedSettings = 1;
        positions_.emplace(name, index);
        return list_[index];
    }

private:
    TProfiles& list_;
    int32_t& count_;
    std::unordered_map<std::string, int32_t> positions_;
};

}  // namespace

std::string NumberText(float value, char decimalSeparator) {
    // Shortest fixed-notation digits that read back to the same float.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
}

std::vector<StoredValue> StoredValues(const TFilterSettings& settings, char decimalSeparator) {
    std::vector<StoredValue> values;
    for (const SettingsField& field : kSettingsFields) {
        if (field.Stored()) values.push_back({field.name, ValueText(settings, field, decimalSeparator)});
    }
    return values;
}

std::string FormatProfiles(const TProfiles& list, int32_t first, int32_t last, char decimalSeparator) {
    std::string out;
    AppendLine(out, "[common]");
    AppendLine(out, std::string("Format=\"") + kProfileFormatTag + "\"");
    for (int32_t i = first; i <= last; ++i) AppendProfile(out, list[i], decimalSeparator);
    return out;
}

bool SaveProfiles(const std::string& fileName, const TProfiles& list, int32_t first, int32_t last) {
    const int32_t slots = static_cast<int32_t>(std::min<std::size_t>(list.size(), INT32_MAX));
    first = std::max(first, 0);
    last = std::min(last, slots - 1);
    const std::string text = FormatProfiles(list, first, last, UserDecimalSeparator());

    // Only a profile file is replaced; notes or a pipe at that name stay as they are.
    if (!ProfileFileProblem(fileName).empty()) return true;
    const std::string folder = FolderOf(fileName);
    if (!folder.empty()) MakeFolders(folder);  // a failure shows when the file is created
    RemoveStaleTemporaryFiles(fileName);
    AtomicFileWriter writer;
    std::string error;
    if (!writer.Open(fileName, error)) return true;
    if (std::fwrite(text.data(), 1, text.size(), writer.Stream()) != text.size()) return true;
    return !writer.Commit(error);
}

namespace {

// What stands at a settings file's name, found without opening it.
enum class FileKind { Missing, Regular, Other };

FileKind KindOf(const std::string& fileName) {
    struct stat info;
    if (fileName.empty() || stat(fileName.c_str(), &info) != 0) return FileKind::Missing;
    return S_ISREG(info.st_mode) ? FileKind::Regular : FileKind::Other;
}

// What reading a settings file found besides its profiles.
struct FileScan {
    bool foreign = false;   // its common section carries another Format value, or none
    bool empty = true;      // it has no line at all
    bool sections = false;  // it has a section header (common or a profile's)
};

// Reads the file's profiles into the list, unless its common section names
// another format: the list then stays as it was. A file without the common
// section (or whose header a byte-order mark hides) is read as profiles.
FileScan ReadProfileFile(const std::string& fileName, TProfiles& list, int32_t& count) {
    IniReader reader;
    reader.Open(fileName);
    reader.Quoted = true;
    TProfiles read = list;
    int32_t readCount = count;
    ProfileIndex profiles(read, readCount);
    FileScan scan;
    while (reader.ReadLine()) {
        scan.empty = false;
        const bool entry = reader.ParseLine();
        scan.sections = scan.sections || !reader.Section.empty();
        if (!entry) continue;
        const std::string key = AsciiLower(reader.Key);
        if (reader.Section == "common") {
            if (key != "format") continue;
            if (reader.ValueCount == 0 || AsciiLower(reader.Values[0]) != AsciiLower(kProfileFormatTag)) {
                scan.foreign = true;
                return scan;
            }
            continue;
        }
        if (reader.Section.empty() || reader.ValueCount == 0) continue;
        TProfile& profile = profiles.Named(reader.Section);
        if (const SettingsField* field = StoredFieldByKey(key)) StoreValue(profile.Settings, *field, reader.Values[0]);
    }
    list.swap(read);
    count = readCount;
    return scan;
}

}  // namespace

bool LoadProfiles(const std::string& fileName, TProfiles& list, int32_t& count) {
    return KindOf(fileName) == FileKind::Regular && !ReadProfileFile(fileName, list, count).foreign;
}

std::string ProfileFileProblem(const std::string& fileName) {
    switch (KindOf(fileName)) {
        case FileKind::Missing: return std::string();
        case FileKind::Other: return "'" + fileName + "' is not a regular file";
        case FileKind::Regular: break;
    }
    TProfiles scratch;
    int32_t count = 0;
    const FileScan scan = ReadProfileFile(fileName, scratch, count);
    // Notes hold no section at all; an empty file is a new one.
    if (!scan.foreign && (scan.empty || scan.sections)) return std::string();
    return "'" + fileName + "' is not a Corvane profile file";
}

float FitToRange(float value, float minimum, float maximum) {
    if (!(value >= minimum)) return minimum;
    if (value > maximum) return maximum;
    return value;
}

float ParseFloatOr(const std::string& text, float fallback) {
    // Plain decimal text only: digits with an optional sign, point and
    // exponent; no "inf", "nan" or hexadecimal forms.
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && (*first == '+' || *first == '-')) ++first;
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.')) return fallback;
    float value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last) return fallback;
    return text.front() == '-' ? -value : value;
}

bool IsStorableProfileName(const std::string& name, std::string* reason) {
    const char* problem = nullptr;
    if (name.empty()) {
        problem = "a profile name cannot be empty";
    } else if (name == "common") {
        problem = "\"common\" is reserved for the file's own section and cannot name a profile";
    } else if (name.find(']') != std::string::npos) {
        problem = "a profile name cannot hold \"]\"";
    } else if (name.find(';') != std::string::npos) {
        problem = "a profile name cannot hold \";\"";
    } else if (name.find_first_of("\r\n") != std::string::npos) {
        problem = "a profile name cannot hold a line break";
    } else if (name.find('\0') != std::string::npos) {
        problem = "a profile name cannot hold the character with code 0";
    } else if (name.find('\x1A') != std::string::npos) {
        problem = "a profile name cannot hold the character with code 26";
    }
    if (problem != nullptr && reason != nullptr) *reason = problem;
    return problem == nullptr;
}

}  // namespace corvane
