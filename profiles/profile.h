// A profile: a named set of filter settings, and the growable list of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/filter_settings.h"

namespace corvane {

struct TProfile {
    std::string Name;
    // One complete settings record, so that a profile's settings and a clip's
    // settings copy into each other as a whole. The four preview fields travel
    // with a profile in memory but are never written to a file.
    TFilterSettings Settings{};
};

// A profile list always travels with a separate count of used entries: the
// array may hold spare slots beyond the count (it grows four at a time).
using TProfiles = std::vector<TProfile>;

}  // namespace corvane
