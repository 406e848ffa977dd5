/*
 * Keeps a profile list as a vector plus a separate count of used entries. AddProfileSlot is the
 * only code here that grows the vector, and it clears each slot it hands out; delete, copy, sort
 * and import work on the first count entries only. Lookups match either the exact name or the
 * stored settings, compared field by field according to each field's kind. ImportProfiles merges
 * another list through a name map, asks ConfirmReplace before overwriting an entry, and sorts the
 * list once at the end.
 */
#include "profiles/profile_list.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <utility>

namespace corvane {

namespace {

// Floats are compared by their bits, so 0 and -0 differ while two identical NaNs match; for Flags
// only bit 0 counts, so values 3 and 1 compare equal.
bool SameValue(const TFilterSettings& a, const TFilterSettings& b, const SettingsField& field) {
    switch (field.kind) {
        case FieldKind::WholeFloat:
        case FieldKind::Float:
            return std::bit_cast<uint32_t>(FieldValue<float>(a, field)) ==
                   std::bit_cast<uint32_t>(FieldValue<float>(b, field));
        case FieldKind::Integer:
            return FieldValue<int32_t>(a, field) == FieldValue<int32_t>(b, field);
        case FieldKind::Switch:
            return FieldValue<uint8_t>(a, field) == FieldValue<uint8_t>(b, field);
        case FieldKind::Flags:
            return (FieldValue<uint8_t>(a, field) & 1) == (FieldValue<uint8_t>(b, field) & 1);
        case FieldKind::View:
            return true;  // the view is not part of what a profile stores
    }
    // Reached only for a kind outside the enumeration, which then counts as a difference.
    return false;
}

bool SameStoredSettings(const TFilterSettings& a, const TFilterSettings& b) {
    for (const SettingsField& field : kSettingsFields) {
        if (!SameValue(a, b, field)) return false;
    }
    return true;
}

}  // namespace

int32_t AddProfileSlot(TProfiles& list, int32_t& count) {
    // Example: with 4 slots and count 4 the vector grows to 8, slot 4 is cleared, 4 is returned
    // and count becomes 5. The clearing matters because a spare slot may still hold an entry left
    // by DeleteProfile or CopyProfiles.
    if (static_cast<std::size_t>(count) >= list.size()) list.resize(list.size() + 4);
    list[count] = TProfile{};
    return count++;
}

int32_t FindProfile(const std::string& name, const TProfiles& list, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].Name == name) return i;
    }
    return -1;
}

int32_t FindProfileBySettings(const TFilterSettings& settings, const TProfiles& list, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (SameStoredSettings(list[i].Settings, settings)) return i;
    }
    return -1;
}

void DeleteProfile(TProfiles& list, int32_t& count, int32_t index) {
    if (index < 0 || index >= count) return;
    // The slot at the old last position keeps a moved-from entry until AddProfileSlot clears it.
    for (int32_t i = index; i + 1 < count; ++i) list[i] = std::move(list[i + 1]);
    --count;
}

void CopyProfiles(const TProfiles& source, int32_t sourceCount, TProfiles& destination, int32_t& destinationCount) {
    // sourceCount must not exceed source.size(); the destination is never shrunk.
    if (destination.size() < source.size()) destination.resize(source.size());
    for (int32_t i = 0; i < sourceCount; ++i) destination[i] = source[i];
    destinationCount = sourceCount;
}

// Any correct sort orders distinct names alike; a stable one also never
// swaps entries of equal names, and takes O(n log n) even for a hostile
// import of many profiles.
void SortProfiles(TProfiles& list, int32_t count) {
    if (count < 2) return;
    std::stable_sort(list.begin(), list.begin() + count,
                     [](const TProfile& a, const TProfile& b) { return a.Name.compare(b.Name) < 0; });
}

int32_t ImportProfiles(const TProfiles& source, int32_t sourceCount, TProfiles& list, int32_t& count,
                       MessageBoxes& boxes, WindowHandle owner) {
    // Names looked up through a map (the first entry of a name, as
    // FindProfile answers), so that a large import takes linear time.
    std::unordered_map<std::string, int32_t> positions;
    // emplace keeps the first index of a repeated name, so lookups agree with FindProfile.
    for (int32_t i = 0; i < count; ++i) positions.emplace(list[i].Name, i);
    int32_t taken = 0;
    for (int32_t i = 0; i < sourceCount; ++i) {
        const TProfile& entry = source[i];
        const auto found = positions.find(entry.Name);
        int32_t index = found != positions.end() ? found->second : -1;
        if (index >= 0 && !ConfirmReplace(boxes, owner, entry.Name)) continue;
        if (index < 0) {
            index = AddProfileSlot(list, count);
            // A name appended here is found by a later source entry of the same name, which then
            // asks ConfirmReplace about this new entry.
            positions.emplace(entry.Name, index);
        }
        list[index] = entry;
        ++taken;
    }
    // The sort makes the indices in positions stale; the map is not used after this point.
    SortProfiles(list, count);
    // taken counts replaced and appended entries alike.
    return taken;
}

std::string ReplaceQuestion(const std::string& name) {
    return "Profile Name: \"" + name + "\". Such profile already exist.\r\nDo you wanna replace it?";
}

bool ConfirmReplace(MessageBoxes& boxes, WindowHandle owner, const std::string& name) {
    MessageBoxRequest request;
    request.owner = owner;
    request.caption = "Attention";
    request.text = ReplaceQuestion(name);
    request.icon = MessageBoxIcon::Warning;
    request.buttons = MessageBoxButtons::YesNo;
    return boxes.Show(request) == MessageBoxAnswer::Yes;
}

}  // namespace corvane
