/*
 * Picks the settings a front end outside a host starts from: a named profile of the common
 * settings file, the default settings file (or the built-in defaults), or the fixed starting
 * settings, then lays the clip's suggestion over them when one is wanted and measured.
 * ChooseStartingPoint fills a StartingPoint whose origin and `from` text StartingLine later turns
 * into the run's first line, with SettingsOptionsText spelling out every field as options. Both
 * loaders first point the profile folder at the host's name, so they read the same files the
 * plug-in writes.
 */
#include "profiles/starting_settings.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/user_folders.h"
#include "profiles/profile_store.h"

namespace corvane {

namespace {

// A number as an option takes it, without trailing zeros: "1", "1.15".
std::string NumberText(double value) {
    char text[32];
    // %g keeps at most six significant digits and drops trailing zeros, so 10.0 prints "10" and
    // 1.15 prints "1.15".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// As a new plug-in instance starts: the default settings file, or the
// built-in defaults where there is no usable one. Returns where they came from.
std::string LoadDefaultsFile(TFilterSettings& settings) {
    SetProfileFolder(kProfileHostName);
    const std::string path = DefaultSettingsPath();
    // LoadDefaultSettings already falls back to the built-in defaults on its own; the checks after
    // it only decide which source the returned text names.
    LoadDefaultSettings(settings);
    if (!FileExists(path)) return "the plug-in's built-in defaults (there is no default settings file)";
    if (const std::string problem = ProfileFileProblem(path); !problem.empty()) {
        return "the plug-in's built-in defaults (" + problem + ")";
    }
    return "the default settings file";
}

}  // namespace

// Chosen with scripts/measure-fixed-start on two clean clips (a night city,
// an animation; x264 CRF 18): they lose 0.08 and 0.22 dB, and gain 0.06 and
// 0.48 dB with camera noise. Colour reduction, even at level 1, costs the
// clean animation more than 0.3 dB.
TFilterSettings FixedStartingSettings() {
    // Starting from the built-in settings keeps every field not set here, such as the switches and
    // the preview fields, at its built-in value.
    TFilterSettings settings = BuiltInSettings();
    settings.LuminanceLevel = 10.0f;
    settings.ColorLevel = 0.0f;
    settings.SpotSize = 1;
    settings.Sharp = 1.0f;
    return settings;
}

bool WantsSuggestion(const StartingRequest& request) {
    // A suggestion is wanted when asked for, or when neither a profile nor the defaults file gives
    // a start.
    return request.preferSuggestion || (request.profile.empty() && !request.defaultsFile);
}

bool ChooseStartingPoint(const StartingRequest& request, const ClipSuggestion* suggestion, const std::string& whyNot,
                         StartingPoint& point, std::string& error) {
    // Resetting gives the fixed settings, origin Fixed and empty text, so the last branch needs to
    // set only its text, and a failed call leaves nothing from an earlier one.
    point = StartingPoint{};
    try {
        if (!request.profile.empty()) {
            if (!LoadProfileSettings(request.profile, point.settings, error)) return false;
            point.origin = StartingOrigin::Profile;
            point.from = "profile '" + request.profile + "'";
        } else if (request.defaultsFile) {
            point.from = LoadDefaultsFile(point.settings);
            point.origin = StartingOrigin::DefaultsFile;
        } else {
            point.from = "the fixed starting settings";
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    if (!WantsSuggestion(request)) return true;
    if (suggestion == nullptr || !suggestion->measured) {
        if (!whyNot.empty()) point.from += " (" + whyNot + ")";
        return true;
    }
    // Taken before origin becomes Suggestion: the text names the base only for a profile or the
    // defaults file, not for the fixed start.
    const bool over = point.origin != StartingOrigin::Fixed;
    suggestion->apply(point.settings);
    point.origin = StartingOrigin::Suggestion;
    point.clean = suggestion->clean;
    // Rounds to a tenth, e.g. 4.26 becomes 42.6, then 43, then 4.3, which the text and
    // StartingLine both show.
    point.noise = std::round(suggestion->noise * 10) / 10;
    point.from = "the suggestion for this clip (noise " + NumberText(point.noise) + ")" +
                 (over ? " over " + point.from : "");
    return true;
}

// Only the suggestion path sets clean, so a profile or defaults start is never left as is.
bool LeaveAsIs(const StartingPoint& point, bool optionsGiven) { return point.clean && !optionsGiven; }

std::string SettingsOptionsText(const TFilterSettings& settings) {
    std::string text;
    for (const SettingsField& field : kSettingsFields) {
        // Fields with no option name are skipped as well.
        if (field.option == nullptr || field.kind == FieldKind::Flags) continue;  // Flags: the dialog's layout
        if (!text.empty()) text += ' ';
        const std::string name = std::string("--") + field.option;
        if (field.kind == FieldKind::Switch) {
            // A switch gives its bare option when set, e.g. "--vhs", else "--no-vhs".
            text += FieldValue<uint8_t>(settings, field) != 0 ? name : "--no-" + std::string(field.option);
        } else if (field.kind == FieldKind::Integer) {
            text += name + ' ' + std::to_string(FieldValue<int32_t>(settings, field));
        } else {
            text += name + ' ' + NumberText(double(FieldValue<float>(settings, field)));
        }
    }
    return text;
}

std::string StartingLine(const StartingPoint& point, const TFilterSettings& settings, bool optionsGiven,
                         int32_t passes, int32_t temporal) {
    // The clean verdict replaces the options list, since nothing is filtered.
    if (LeaveAsIs(point, optionsGiven)) {
        return "the clip measures nearly clean (noise " + NumberText(point.noise) + "); its pictures are left as they are (OUT re-encodes them; "
               "'ffmpeg -i IN -c copy OUT' keeps them bit for bit; settings options or --profile filter them anyway)";
    }
    std::string line = "settings from " + point.from + (optionsGiven ? " and the options given" : "") + ": " +
                       SettingsOptionsText(settings);
    if (passes > 1) line += " --passes " + std::to_string(passes);
    if (temporal > 0) line += " --temporal " + std::to_string(temporal);
    return line;
}

bool LoadProfileSettings(const std::string& profileName, TFilterSettings& settings, std::string& error) {
    try {
        SetProfileFolder(kProfileHostName);
        const std::string path = CommonSettingsPath();
        TProfiles list;
        int32_t count = 0;
        // When loading fails, ProfileFileProblem tells a file that is there but unreadable (its
        // text is the error) from one that is missing (empty text).
        if (!LoadProfiles(path, list, count)) {
            const std::string problem = ProfileFileProblem(path);
            error = !problem.empty() ? problem : "no profile named '" + profileName + "': there is no '" + path + "'";
            return false;
        }
        const int32_t index = FindProfile(profileName, list, count);
        if (index < 0) {
            error = "no profile named '" + profileName + "' in '" + path + "'";
            return false;
        }
        // Copies only the nine stored fields, so the caller's preview fields stay.
        CopyStoredSettings(list[index].Settings, settings);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace corvane
