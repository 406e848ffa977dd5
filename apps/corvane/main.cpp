// corvane: denoise clips, show the filter on built-in content, manage profiles.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "apps/corvane/commands.h"
#include "apps/corvane/media_module.h"
#include "apps/corvane/options.h"
#include "platform/interrupts.h"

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
        "  batch     cut a long video into chunks, run them here or on Slurm, join them\n"
#ifdef CORVANE_HAS_TUNE
        "  tune      show a frame of a clip and open the filter's settings dialog on it\n"
#endif
        ,
        out);
}

// A standard stream that the caller closed would go to the first file the
// tool opens (its output), and messages would land inside it; /dev/null takes
// its place.
bool OpenClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) return false;
    }
    return true;
}

int RunCommand(int (*run)(int, char**), int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("corvane: out of memory\n", stderr);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "corvane: out of memory or another resource (%s)\n", e.what());
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!OpenClosedStandardStreams()) return 1;
    // The signals that end the tool never leave a temporary file behind, and
    // an interrupted run ends the tool by its signal once it has cleaned up.
    corvane::Interrupts& interrupts = corvane::Interrupts::InstallForProgram();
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
        std::string unused;
        const corvane::app::MediaModule* media = corvane::app::LoadMediaModule(unused);
        std::printf("corvane %s (%s)\n", CORVANE_VERSION,
                    media != nullptr ? media->LibraryVersion().c_str() : "no video file support");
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
        {"batch", corvane::app::RunBatch},
#ifdef CORVANE_HAS_TUNE
        {"tune", corvane::app::RunTune},
#endif
    };
    for (const Entry& entry : kCommands) {
        if (std::strcmp(command, entry.name) != 0) continue;
        // --name=value is read as --name value by every command.
        std::vector<std::string> args = corvane::app::SplitOptionValues(argc - 2, argv + 2);
        std::vector<char*> pointers;
        for (std::string& arg : args) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        const int status = RunCommand(entry.run, int(args.size()), pointers.data());
        interrupts.EndAsSignalled();
        return status;
    }
    std::fprintf(stderr, "corvane: unknown command '%s'\n", command);
    PrintUsage(stderr);
    return 2;
}
