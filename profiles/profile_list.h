// Operations on a profile list (an array with a separate count of used
// entries) and the question asked before a profile is replaced.
#pragma once

#include <cstdint>
#include <string>

#include "platform/message_box.h"
#include "profiles/profile.h"

namespace corvane {

// Appends a cleared entry (empty name, every settings field zero), growing
// the array by four slots when it is full. Returns the new entry's index.
int32_t AddProfileSlot(TProfiles& list, int32_t& count);

// Index of the first entry named exactly `name` (case matters), or -1.
int32_t FindProfile(const std::string& name, const TProfiles& list, int32_t count);

// Index of the first entry whose stored settings equal `settings`: the levels,
// smoothing, spot size and sharpness bit for bit, the two switches as bytes
// and bit 0 of AdvancedSettings. The preview fields are not compared. -1 when
// none matches.
int32_t FindProfileBySettings(const TFilterSettings& settings, const TProfiles& list, int32_t count);

// Removes the entry at `index`, moving the later ones forward. An index
// outside the used entries changes nothing. No slot is released.
void DeleteProfile(TProfiles& list, int32_t& count, int32_t index);

// Copies the first sourceCount entries whole to the same positions of the
// destination, which grows to the source's slots when smaller. Destination
// slots beyond sourceCount are left alone.
void CopyProfiles(const TProfiles& source, int32_t sourceCount, TProfiles& destination, int32_t& destinationCount);

// Sorts the used entries by name, comparing the names' bytes (a name that
// starts a longer one comes first). Entries of equal names keep their order.
void SortProfiles(TProfiles& list, int32_t count);

// Imports `source` into the list as the profiles dialog does: each imported
// entry whose name is in the list replaces that entry whole once
// ConfirmReplace (owner `owner`) says Yes, and is skipped on No; new names
// are appended; then the list is sorted by name. Returns how many entries
// were taken.
int32_t ImportProfiles(const TProfiles& source, int32_t sourceCount, TProfiles& list, int32_t& count,
                       MessageBoxes& boxes, WindowHandle owner);

// Asks whether the existing profile `name` may be replaced: a Yes/No warning
// box captioned "Attention". True only for Yes.
bool ConfirmReplace(MessageBoxes& boxes, WindowHandle owner, const std::string& name);

// The text of that question.
std::string ReplaceQuestion(const std::string& name);

}  // namespace corvane
