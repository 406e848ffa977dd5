// Profiles as JSON, for scripts that read the output of `corvane profiles`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profiles/profile.h"

namespace corvane::app {

// A JSON array of the entries at `indices`, one object a line: "name" first,
// then the nine stored fields under their file keys, numbers as profile files
// write them but always with a point. Ends with a line break.
std::string ProfilesJson(const TProfiles& list, const std::vector<int32_t>& indices);

}  // namespace corvane::app
