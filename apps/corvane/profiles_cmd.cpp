#include <cstdio>

#include "apps/corvane/commands.h"

namespace corvane::app {

// Placeholder until the profile store lands.
int RunProfiles(int, char**) {
    std::fputs("corvane profiles: the profile store is not available in this build\n", stderr);
    return 1;
}

}  // namespace corvane::app
