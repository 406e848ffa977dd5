#include "platform/web_page.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace corvane {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it holds a '/', else the first
// executable of that name on PATH. Empty when there is none.
std::string ResolveProgram(const std::string& program) {
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : std::string();
    const char* pathVariable = std::getenv("PATH");
    const std::string path = pathVariable != nullptr && *pathVariable != '\0' ? pathVariable : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        const std::string folder = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty entry means the current folder.
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
        if (colon == std::string::npos) return {};
        start = colon + 1;
    }
}

constexpr int kPollStepMs = 20;
constexpr int kExecFailed = 127;

// Runs in the forked go-between process, which only calls functions that are
// safe after fork in a process with threads. It starts the program and exits
// with the program's exit status, or with 0 once the program has run for
// `patienceMs`; the program then goes on as an orphan, so nothing is left for
// the caller to reap.
[[noreturn]] void RunGoBetween(char* const argv[], long patienceMs) {
    const pid_t program = fork();
    if (program < 0) _exit(kExecFailed);
    if (program == 0) {
        execv(argv[0], argv);
        _exit(kExecFailed);
    }
    for (long waited = 0;; waited += kPollStepMs) {
        int status = 0;
        const pid_t done = waitpid(program, &status, WNOHANG);
        if (done == program) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : kExecFailed);
        if (done < 0 && errno != EINTR) _exit(kExecFailed);
        if (waited >= patienceMs) _exit(0);
        poll(nullptr, 0, kPollStepMs);
    }
}

}  // namespace

bool ProgramWebPageOpener::Open(const std::string& address, WindowHandle /*owner*/) {
    std::string program = ResolveProgram(program_);
    if (program.empty()) return false;
    std::string argument = address;
    char* const argv[] = {program.data(), argument.data(), nullptr};
    const long patienceMs = static_cast<long>(patience_.count());

    const pid_t goBetween = fork();
    if (goBetween < 0) return false;
    if (goBetween == 0) RunGoBetween(argv, patienceMs);
    int status = 0;
    while (waitpid(goBetween, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

WebPageOpener& SystemWebPageOpener() {
    static ProgramWebPageOpener opener("xdg-open");
    return opener;
}

}  // namespace corvane
