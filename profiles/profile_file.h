// The profile file format: a section "common" carrying the format tag, then
// one section per profile with nine keys. Used for the common settings file,
// the default settings file and exported files alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profiles/profile.h"

namespace corvane {

inline constexpr char kProfileFormatTag[] = "CorvaneFilter";
inline constexpr char LineBreak[] = "\r\n";  // ends every line of a profile file

// The text of a profile file holding entries first..last (already limited to
// the list), with `decimalSeparator` in non-whole numbers.
std::string FormatProfiles(const TProfiles& list, int32_t first, int32_t last, char decimalSeparator);

// One stored field: its key and its value as a profile file holds it
// (without the quotes).
struct StoredValue {
    const char* key;
    std::string text;
};

// The nine stored fields of `settings` in file order, `decimalSeparator` in
// non-whole numbers.
std::vector<StoredValue> StoredValues(const TFilterSettings& settings, char decimalSeparator);

// Writes entries first..last of `list` as a profile file, numbers in the
// user's locale format. A first below 0 counts as 0, a last beyond the slots
// as the last slot; a last below first writes no profile. Missing folders are
// created. The file is replaced only once the new content is complete on
// disk, and only when ProfileFileProblem finds nothing wrong with it (a file
// of profile sections without the format tag is rewritten with the tag).
// Temporary files that an ended writer left beside it are removed first.
// Returns false when the file was written, true when writing failed (the
// previous file then stays as it was).
bool SaveProfiles(const std::string& fileName, const TProfiles& list, int32_t first, int32_t last);

// Reads a profile file into `list`, merging by name: a profile already in the
// list is updated in place by the keys present, new names are appended in
// file order. Returns true for a regular file whose common section carries
// the format tag or no Format key at all (a file of sections only, an empty
// file, notes: they hold what profiles they have); false, with the list
// unchanged, when the file is missing, is no regular file (it is not opened
// then, so a pipe cannot stall the reader) or names another format. Values
// out of range or malformed are replaced and limited, never rejected. An
// error of the operating system throws std::runtime_error.
bool LoadProfiles(const std::string& fileName, TProfiles& list, int32_t& count);

// Why `fileName` must not be replaced by a profile file, in one line ("'F' is
// not a regular file", "'F' is not a Corvane profile file": it names another
// format, or holds text but no section at all, as notes do); empty when it is
// missing, empty or holds profile sections or the common section.
std::string ProfileFileProblem(const std::string& fileName);

// `value` limited to [minimum, maximum]; a value that does not compare at
// least equal to the minimum (NaN) becomes the minimum.
float FitToRange(float value, float minimum, float maximum);

// The number that `text` holds, read with a point as decimal separator in any
// locale, or `fallback` when the text is no plain decimal number.
float ParseFloatOr(const std::string& text, float fallback);

// A number as profile files write it: plain decimal, no exponent, no trailing
// zeros, no separator when whole, the shortest digits that read back to the
// same 32-bit value.
std::string NumberText(float value, char decimalSeparator);

// Whether the file layout can carry `name` as a section name. A name that is
// empty, exactly "common", or holds "]", ";", a line break, or the characters
// with codes 0 or 26 would be lost or corrupt another profile on the next
// load. When it cannot, `reason` (if given) says why in one line.
bool IsStorableProfileName(const std::string& name, std::string* reason = nullptr);

}  // namespace corvane
