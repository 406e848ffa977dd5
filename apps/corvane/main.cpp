// corvane: denoise clips, show the filter on built-in content, manage profiles.
#include <cstdio>
#include <cstring>

#include "apps/corvane/commands.h"
#include "platform/atomic_file.h"
#if CORVANE_HAVE_MEDIA
extern "C" {
#include <libavutil/avutil.h>
}
#endif

namespace {

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: corvane <command> [options]\n"
        "       corvane --version\n"
        "\n"
        "commands:\n"
        "  denoise   denoise a video file or raw BGRA frames (corvane denoise --help)\n"
        "  demo      denoise a built-in noisy clip and report the gain\n"
        "  profiles  list, show, save, rename, delete, import and export profiles\n"
        "  suggest   measure a clip's noise and suggest settings for it\n"
#ifdef CORVANE_HAS_TUNE
        "  tune      show a frame of a clip and open the filter's settings dialog on it\n"
#endif
        ,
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
    if (std::strcmp(command, "--version") == 0 || std::strcmp(command, "-version") == 0) {
#if CORVANE_HAVE_MEDIA
        std::printf("corvane %s (FFmpeg %s)\n", CORVANE_VERSION, av_version_info());
#else
        std::printf("corvane %s\n", CORVANE_VERSION);
#endif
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
        {"suggest", corvane::app::RunSuggest},
#ifdef CORVANE_HAS_TUNE
        {"tune", corvane::app::RunTune},
#endif
    };
    for (const Entry& entry : kCommands) {
        if (std::strcmp(command, entry.name) == 0) return entry.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "corvane: unknown command '%s'\n", command);
    PrintUsage(stderr);
    return 2;
}
