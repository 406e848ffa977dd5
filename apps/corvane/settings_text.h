// The nine stored settings fields as the tool prints them.
#pragma once

#include <string>
#include <vector>

#include "abi/filter_settings.h"

namespace corvane::app {

struct StoredField {
    const char* key;
    std::string value;
};

// The nine stored fields under their keys, numbers as the file writes them
// but always with a point.
std::vector<StoredField> StoredFields(const TFilterSettings& s);

}  // namespace corvane::app
