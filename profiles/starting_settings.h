// Where the settings of a front end outside a host start (the corvane tool,
// a frei0r instance, the tune window), by one rule for all of them:
//
//   settings options given > a named profile (or, when asked, the default
//   settings file the dialogs write) > the suggestion for this clip, where
//   the front end can sample it > the fixed starting settings.
//
// The front end applies its options itself, over the starting point chosen
// here, and shows the user StartingLine: where the settings came from and
// what they are, as options that reproduce the run.
#pragma once

#include <functional>
#include <string>

#include "abi/filter_settings.h"

namespace corvane {

// The settings used when nothing better is known: gentle enough that a
// clean clip loses at most 0.3 dB, strong enough that camera noise still
// gains. The plug-in's built-in settings (BuiltInSettings()) are stronger and
// stay those of a new instance in a host.
TFilterSettings FixedStartingSettings();

// What the front end was asked to start from.
struct StartingRequest {
    std::string profile;           // a named profile of the common settings file
    bool defaultsFile = false;     // as a new plug-in instance: the default settings file the dialogs
                                   // write, or the built-in defaults without one
    bool preferSuggestion = false; // the suggestion over the profile or the file (--auto)
};

// The suggestion for the clip, where the front end sampled it.
struct ClipSuggestion {
    bool measured = false;  // false: no plane could be measured
    double noise = 0;       // the largest deviation measured, 8-bit units
    bool clean = false;     // too little noise for the filter to help with
    std::function<void(TFilterSettings&)> apply;  // copies the fields it chose
};

// Whether a front end that can sample the clip should, for this request.
bool WantsSuggestion(const StartingRequest& request);

enum class StartingOrigin { Fixed, Suggestion, DefaultsFile, Profile };

struct StartingPoint {
    TFilterSettings settings = FixedStartingSettings();
    StartingOrigin origin = StartingOrigin::Fixed;
    std::string from;      // where the settings came from, for StartingLine
    bool clean = false;    // the suggestion found the clip nearly clean
    double noise = 0;      // as the suggestion measured it, to a tenth
};

// The starting point for `request` given the suggestion (null: the front end
// did not or could not sample the clip; `whyNot` then says why, or is
// empty). False with `error` set when a named profile cannot be read.
bool ChooseStartingPoint(const StartingRequest& request, const ClipSuggestion* suggestion, const std::string& whyNot,
                         StartingPoint& point, std::string& error);

// Whether a clip found nearly clean keeps its pictures: nothing the user
// gave asks for filtering.
bool LeaveAsIs(const StartingPoint& point, bool optionsGiven);

// The one line a run shows first: "settings from the suggestion for this
// clip (noise 4.2): --luma 9 --color 14 --spot 3 --sharp 1 --no-vhs
// --no-dynamic", naming the options given when they changed the start, and
// the clean verdict when the pictures are left as they are. Passes above 1
// and a temporal radius above 0 follow, so that the line reproduces the run.
std::string StartingLine(const StartingPoint& point, const TFilterSettings& settings, bool optionsGiven,
                         int32_t passes, int32_t temporal = 0);

// The options that give every field a render uses ("--luma 20 --color 48
// --spot 5 --sharp 1.15 --no-vhs --no-dynamic"), so that a command line
// reproduces them whatever the starting point.
std::string SettingsOptionsText(const TFilterSettings& settings);

// Replaces the nine fields that profiles store with those of the named
// profile of the common settings file; the other fields stay. Returns false
// with `error` set when the profile cannot be found.
bool LoadProfileSettings(const std::string& profileName, TFilterSettings& settings, std::string& error);

}  // namespace corvane
