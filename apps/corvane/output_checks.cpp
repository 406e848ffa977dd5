#include "apps/corvane/output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace corvane::app {

bool TakeOverwriteOption(const char* arg, Overwrite& overwrite, std::string& error) {
    const Overwrite chosen = arg[1] == 'y' ? Overwrite::Always : Overwrite::Never;
    if (overwrite != Overwrite::Ask && overwrite != chosen) {
        error = "-y (replace OUT) and -n (never replace it) cannot be given together";
        return false;
    }
    overwrite = chosen;
    return true;
}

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

// A name with links and dots resolved as far as it exists; empty when
// the current folder is gone.
std::filesystem::path Resolved(const std::string& path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    if (failed) return {};
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, failed);
    return failed ? std::filesystem::path() : resolved;
}

// Whether writing `path` reaches what `other` (a path, or "-" for the
// standard stream `fd`) stands for: the same file, pipe or socket (a device
// such as /dev/null takes both without loss), or, where neither exists yet,
// the same name.
bool Reaches(const std::string& path, const std::string& other, int fd) {
    struct stat a, b;
    const bool pathExists = stat(path.c_str(), &a) == 0;
    const bool otherExists = StatOf(other, fd, b);
    if (pathExists && otherExists) return !S_ISCHR(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (pathExists || otherExists) return false;
    const std::filesystem::path one = Resolved(path);
    return !one.empty() && one == Resolved(other);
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

// Whether an existing regular file at `path` may be replaced: -y, -n or the
// user's answer on a terminal.
bool MayReplace(const std::string& path, Overwrite overwrite, const OverwritePrompt& prompt, std::string& error) {
    if (!ExistingFile(path) || overwrite == Overwrite::Always) return true;
    if (overwrite == Overwrite::Never) {
        error = "File '" + path + "' already exists; not overwritten (-n)";
        return false;
    }
    if (!prompt.interactive) {
        error = "File '" + path + "' already exists; give -y to overwrite it";
        return false;
    }
    if (AskToOverwrite(path, prompt)) return true;
    error = "File '" + path + "' was not overwritten";
    return false;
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
    return MayReplace(out, overwrite, prompt, error);
}

bool CheckProgress(const std::string& in, const std::string& out, const std::string& progress, Overwrite overwrite,
                   const OverwritePrompt& prompt, std::string& error) {
    if (progress.empty() || progress == "-") return true;  // "-": the media run checks it against OUT
    if (Reaches(progress, in, STDIN_FILENO)) {
        error = "--progress and IN are the same file ('" + progress + "'); the progress would destroy the input";
        return false;
    }
    if (Reaches(progress, out, STDOUT_FILENO)) {
        error = out == "-" ? "--progress '" + progress + "' and OUT - would share standard output; give --progress another file"
                           : "--progress and OUT are the same file ('" + progress + "')";
        return false;
    }
    return MayReplace(progress, overwrite, prompt, error);
}

}  // namespace corvane::app
