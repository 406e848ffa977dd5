#include "apps/corvane/output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::app {

namespace {

// What a path (or "-", the standard stream `fd`) stands for, links followed.
bool StatOf(const std::string& path, int fd, struct stat& info) {
    return path == "-" ? fstat(fd, &info) == 0 : stat(path.c_str(), &info) == 0;
}

bool SameFile(const std::string& in, const std::string& out) {
    struct stat a, b;
    if (!StatOf(in, STDIN_FILENO, a) || !StatOf(out, STDOUT_FILENO, b)) return false;
    // Reading a device and writing it is no loss; a file is.
    return S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool ExistingFile(const std::string& path) {
    struct stat info;
    return path != "-" && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool AskToOverwrite(const std::string& out, const OverwritePrompt& prompt) {
    std::fprintf(prompt.out, "File '%s' already exists. Overwrite? [y/N] ", out.c_str());
    std::fflush(prompt.out);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, prompt.in) == nullptr) {
        std::fputc('\n', prompt.out);
        return false;
    }
    return answer[0] == 'y' || answer[0] == 'Y';
}

}  // namespace

OverwritePrompt TerminalPrompt() { return OverwritePrompt{stdin, stderr, isatty(STDIN_FILENO) == 1}; }

bool CheckOutput(const std::string& in, const std::string& out, Overwrite overwrite, const OverwritePrompt& prompt,
                 std::string& error) {
    if (out == "-" && isatty(STDOUT_FILENO) == 1) {
        error = "standard output is a terminal; redirect it to a file or a program, or name OUT";
        return false;
    }
    if (SameFile(in, out)) {
        error = "IN and OUT are the same file" + (out == "-" ? std::string() : " ('" + out + "')") +
                "; the output would destroy the input";
        return false;
    }
    if (!ExistingFile(out) || overwrite == Overwrite::Always) return true;
    if (overwrite == Overwrite::Never) {
        error = "File '" + out + "' already exists; not overwritten (-n)";
        return false;
    }
    if (!prompt.interactive) {
        error = "File '" + out + "' already exists; give -y to overwrite it";
        return false;
    }
    if (AskToOverwrite(out, prompt)) return true;
    error = "File '" + out + "' was not overwritten";
    return false;
}

}  // namespace corvane::app
