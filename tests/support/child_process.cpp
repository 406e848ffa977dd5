/*
 * Runs a shell command as a child process and collects its exit code and both output streams.
 * RunShell stores the input in a temporary file that becomes the child's standard input, connects
 * standard output and error to two pipes and spawns /bin/sh -c. Drain then reads both pipes
 * together until each reaches end of file, and only then does waitpid reap the child.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>

extern char** environ;

namespace corvane {

namespace {

// A file holding `input`, positioned at its start, for the child to read.
std::FILE* InputFile(const std::string& input) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr || std::fwrite(input.data(), 1, input.size(), file) != input.size() ||
        std::fflush(file) != 0 || lseek(fileno(file), 0, SEEK_SET) != 0) {
        if (file != nullptr) std::fclose(file);
        throw std::runtime_error("cannot store the input of a child process");
    }
    return file;
}

// Reads both pipes until the child has closed them, so that neither can fill
// up and stall it.
void Drain(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        // A signal interrupting poll is not an error; the wait simply restarts.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("cannot wait for a child's output");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll skips it from now on
                --open;
            }
        }
    }
}

void CloseAll(std::initializer_list<int> fds) {
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
}

}  // namespace

ProcessResult RunShell(const std::string& command, const std::string& input) {
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of the child; the dup2 copies on descriptors 1 and 2 do
    // not carry the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        CloseAll({outPipe[0], outPipe[1], errPipe[0], errPipe[1]});
        throw std::runtime_error("cannot make a pipe");
    }
    std::FILE* in = InputFile(input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(in), 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write ends, or read never returns 0 and Drain waits forever.
    CloseAll({outPipe[1], errPipe[1]});
    std::fclose(in);

    ProcessResult result;
    if (spawned == 0) {
        Drain(outPipe[0], errPipe[0], result.out, result.err);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal yields -1, as ProcessResult documents.
        result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The read ends are closed whether or not the spawn succeeded, before the failure is thrown.
    CloseAll({outPipe[0], errPipe[0]});
    if (spawned != 0) throw std::runtime_error("cannot start /bin/sh");
    return result;
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    // Each quote becomes '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace corvane
