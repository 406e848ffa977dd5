// Checks on IN, OUT and the progress file of `corvane denoise` before any
// work: neither OUT nor the progress file may be IN itself, an existing file
// is replaced only when the user says so, and binary output never goes to a
// terminal nor shares its file with the progress.
#pragma once

#include <cstdio>
#include <string>

namespace corvane::app {

// What to do with an OUT that already exists, as ffmpeg's -y and -n say.
enum class Overwrite { Ask, Always, Never };

// Takes -y (replace OUT) or -n (never replace it) into `overwrite`, which
// starts as Ask. False with `error` set when the other one was given before:
// as in ffmpeg, the two cannot be given together.
bool TakeOverwriteOption(const char* arg, Overwrite& overwrite, std::string& error);

// The question's answer, read from a terminal; tests give their own.
struct OverwritePrompt {
    std::FILE* in = stdin;
    std::FILE* out = stderr;
    bool interactive = false;  // whether `in` is a terminal that can answer
};

// True when the run may write OUT. `in` and `out` are paths or "-" for the
// standard streams. False with `error` set (one line) when OUT is IN (after
// following links), when OUT exists and may not be replaced, or when OUT is
// "-" and standard output is a terminal.
bool CheckOutput(const std::string& in, const std::string& out, Overwrite overwrite, const OverwritePrompt& prompt,
                 std::string& error);

// True when the run may write its progress into `progress` (--progress: a
// path, "-" or empty). False with `error` set (one line) when it names IN or
// OUT (the same file, or for an OUT yet to be made the same name), or the
// file standard output goes to while OUT is "-", or an existing regular file
// that may not be replaced (as CheckOutput decides for OUT).
bool CheckProgress(const std::string& in, const std::string& out, const std::string& progress, Overwrite overwrite,
                   const OverwritePrompt& prompt, std::string& error);

// The prompt on this process's standard streams.
OverwritePrompt TerminalPrompt();

}  // namespace corvane::app
