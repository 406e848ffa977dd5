// The descriptions that put the frei0r filter into Kdenlive's effect list
// and Shotcut's filter list: well-formed, about this filter, and showing every
// parameter of the module on the range of its setting, with the module's
// defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "abi/filter_settings.h"
#include "frei0r/parameters.h"
#include "profiles/starting_settings.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

struct Shown {
    std::string editor, name, kind;
    double lowest = 0, highest = 0, scaleLow = 0, scaleHigh = 0, defaultValue = 0;
    std::string choices;  // of a list: "VALUE=COUNT,..."
};

// What the editors' files show, as the description script reads them; the
// script's complaint, if any, in `error`.
std::vector<Shown> ReadEditorFiles(std::string& error,
                                   const std::string& kdenlive = CORVANE_EDITORS_FOLDER "/kdenlive/frei0r_corvane.xml",
                                   const std::string& shotcut = CORVANE_EDITORS_FOLDER "/shotcut/corvane") {
    const std::string command =
        "'" CORVANE_EDITORS_FOLDER "/describe-parameters' '" + kdenlive + "' '" + shotcut + "' 2>&1";
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
        if (pclose(pipe) != 0) error = out;
    }
    std::vector<Shown> shown;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
        if (line.back() == '|') f.emplace_back();  // an empty last field
        if (f.size() != 9) continue;
        shown.push_back({f[0], f[1], f[2], std::stod(f[3]), std::stod(f[4]), std::stod(f[5]), std::stod(f[6]),
                         std::stod(f[7]), f[8]});
    }
    return shown;
}

// The module's parameters by name: index and type.
std::map<std::string, std::pair<int, int>> ModuleParameters() {
    std::map<std::string, std::pair<int, int>> parameters;
    for (int i = 0; i < frei0r::kParameterCount; ++i) {
        f0r_param_info_t info{};
        frei0r::DescribeParameter(i, info);
        parameters[info.name] = {i, info.type};
    }
    return parameters;
}

// The settings field that a numeric parameter drives, and its values at the
// two ends of the parameter's scale.
struct Driven {
    const SettingsField* field = nullptr;
    double atZero = 0, atOne = 0;
};

double AsNumber(const TFilterSettings& s, const SettingsField& field) {
    switch (field.kind) {
        case FieldKind::Integer: return FieldValue<int32_t>(s, field);
        case FieldKind::Switch:
        case FieldKind::Flags: return FieldValue<uint8_t>(s, field);
        default: return FieldValue<float>(s, field);
    }
}

Driven FieldDrivenBy(int index) {
    TFilterSettings zero = BuiltInSettings(), one = BuiltInSettings();
    frei0r::FromParameter(index, 0.0, zero);
    frei0r::FromParameter(index, 1.0, one);
    Driven driven;
    for (const SettingsField& field : kSettingsFields) {
        if (AsNumber(zero, field) == AsNumber(one, field)) continue;
        EXPECT_EQ(driven.field, nullptr) << "parameter " << index << " drives more than one field";
        driven = {&field, AsNumber(zero, field), AsNumber(one, field)};
    }
    return driven;
}

// A choice parameter's list as the editors write it: each of the module's
// values with the count it chooses.
std::string ChoicesText(int index) {
    std::string text;
    for (const frei0r::Choice& choice : frei0r::ChoicesOf(index)) {
        std::ostringstream entry;
        entry << (text.empty() ? "" : ",") << choice.value << "=" << choice.count;
        text += entry.str();
        EXPECT_EQ(frei0r::ChosenCount(index, choice.value), choice.count);
    }
    return text;
}

TEST(EditorFiles, ShowEveryParameterOfTheModuleOnTheRangeOfItsSetting) {
    std::string error;
    const std::vector<Shown> shown = ReadEditorFiles(error);
    ASSERT_TRUE(error.empty()) << error;
    const auto module = ModuleParameters();
    for (const char* editor : {"kdenlive", "shotcut"}) {
        SCOPED_TRACE(editor);
        std::set<std::string> described;
        for (const Shown& s : shown) {
            if (s.editor != editor) continue;
            SCOPED_TRACE(s.name);
            EXPECT_TRUE(described.insert(s.name).second) << "shown twice";
            const auto found = module.find(s.name);
            ASSERT_NE(found, module.end()) << "no such parameter in the module";
            const auto [index, type] = found->second;
            EXPECT_EQ(type, s.kind == "switch" ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE);
            EXPECT_NEAR(s.defaultValue, frei0r::ToParameter(index, FixedStartingSettings()), 1e-6);
            if (s.kind == "switch") continue;
            if (s.kind == "choice") {
                EXPECT_FALSE(frei0r::ChoicesOf(index).empty());
                EXPECT_EQ(s.choices, ChoicesText(index));
                continue;
            }
            const Driven driven = FieldDrivenBy(index);
            ASSERT_NE(driven.field, nullptr);
            // The editor's scale is the module's, its range the setting's.
            EXPECT_NEAR(s.scaleLow, driven.atZero, 1e-4);
            EXPECT_NEAR(s.scaleHigh, driven.atOne, 1e-4);
            EXPECT_EQ(s.lowest, driven.field->lowest);
            EXPECT_EQ(s.highest, driven.field->highest);
        }
        // Everything but the profile's name, which the editors' own presets replace.
        for (const auto& [name, parameter] : module) {
            const bool shownByEditors = parameter.second != F0R_PARAM_STRING;
            EXPECT_TRUE(!shownByEditors || described.count(name)) << name << " is not shown";
        }
    }
}

TEST(EditorFiles, AFileThatIsNotWellFormedIsNamed) {
    TempFolder folder;
    const std::string broken = folder.Write("broken.xml", "<effect tag=\"frei0r.corvane\"><parameter></effect>");
    std::string error;
    ReadEditorFiles(error, broken);
    EXPECT_NE(error.find(broken), std::string::npos) << error;
}

}  // namespace
}  // namespace corvane
