// Running a command as a separate process, the way a user runs our tools
// from a shell, and capturing what it writes.
#pragma once

#include <string>

namespace corvane {

struct ProcessResult {
    int exit = -1;    // the exit code; -1 when the process did not exit normally
    std::string out;  // what it wrote to standard output
    std::string err;  // what it wrote to standard error
};

// Runs `command` with /bin/sh -c, `input` as its standard input.
ProcessResult RunShell(const std::string& command, const std::string& input = "");

// `text` in single quotes for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace corvane
