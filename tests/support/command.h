// Runs a shell command line as a user would and keeps what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_folder.h"

namespace corvane {

struct CommandResult {
    int exitCode = -1;  // -1 when the command did not exit normally
    std::string out, err;
};

// `command` runs under /bin/sh with its standard output and error captured
// (through files in `scratch`, so that large outputs cannot block it).
inline CommandResult RunCommand(const std::string& command, const TempFolder& scratch) {
    const std::string out = scratch.Path(".command-out"), err = scratch.Path(".command-err");
    const int status = std::system(("(" + command + ") >'" + out + "' 2>'" + err + "'").c_str());
    CommandResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadBytes(out);
    result.err = ReadBytes(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return result;
}

}  // namespace corvane
