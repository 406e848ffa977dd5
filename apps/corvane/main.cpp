// corvane: denoise clips, show the filter on built-in content, manage profiles.
#include <cstdio>
#include <cstring>

#include "apps/corvane/commands.h"
#include "platform/atomic_file.h"

namespace {

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: corvane <command> [options]\n"
        "\n"
        "commands:\n"
        "  denoise   denoise raw BGRA frames (corvane denoise --help)\n"
        "  demo      denoise a built-in noisy clip and report the gain\n"
        "  profiles  list, show, save, rename, delete, import and export profiles\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    // An interrupted run must not leave a half-written output behind.
    corvane::RemoveTemporaryFilesOnSignals();
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 || std::strcmp(command, "help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    struct Entry {
        const char* name;
        int (*run)(int, char**);
    };
    static const Entry kCommands[] = {
        {"denoise", corvane::app::RunDenoise},
        {"demo", corvane::app::RunDemo},
        {"profiles", corvane::app::RunProfiles},
    };
    for (const Entry& entry : kCommands) {
        if (std::strcmp(command, entry.name) == 0) return entry.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "corvane: unknown command '%s'\n", command);
    PrintUsage(stderr);
    return 2;
}
