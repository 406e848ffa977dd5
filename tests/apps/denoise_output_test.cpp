// Where corvane denoise puts its output: a regular OUT is replaced whole and
// keeps its permission bits, a symbolic link keeps pointing at the file it
// names, a pipe or a device is written directly, and an interrupted run
// leaves no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/random_bytes.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The signals whose default action ends a process, which a user, a shell or
// the system may send while the tool writes.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM};

// Starts `corvane denoise` on 17 x 9 frames from `in` into `out` with the
// default dispositions of those signals, whatever this process has, except
// that `ignored` is ignored as a shell's background job ignores SIGINT; its
// standard error goes to `err`.
pid_t StartDenoise(const std::string& in, const std::string& out, const std::string& err, int ignored = 0) {
    std::vector<std::string> args = {CORVANE_TOOL, "denoise", "--raw", "--size", "17x9", in, out};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int signal : kEndingSignals) {
        if (signal != ignored) sigaddset(&signals, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // An ignored signal stays ignored across exec.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    if (ignored != 0) sigaction(ignored, &ignore, &previous);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ);
    if (ignored != 0) sigaction(ignored, &previous, nullptr);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

class DenoiseOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Root().empty());
        WriteFile(folder_.Path("in.bgra"), RandomBytes(17 * 9 * 4 * 2, 5));
        ASSERT_EQ(Denoise(folder_.Path("reference.bgra")), 0) << Stderr();
        reference_ = ReadBytes(folder_.Path("reference.bgra"));
        ASSERT_EQ(reference_.size(), size_t(17 * 9 * 4 * 2));
    }

    // Runs the tool on the input into `out`; its exit code.
    int Denoise(const std::string& out) {
        last_ = RunShell(ShellQuote(CORVANE_TOOL) + " denoise -y --raw --size 17x9 " +
                         ShellQuote(folder_.Path("in.bgra")) + " " + ShellQuote(out));
        return last_.exit;
    }

    std::string Stderr() const { return last_.err; }

    TempFolder folder_;
    ScopedEnv appData_{"APPDATA", folder_.Root()};  // no default settings file of the machine's user
    ProcessResult last_;
    std::string reference_;
};

mode_t PermissionsOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(DenoiseOutput, RegularFileKeepsItsPermissionsAndItsLinks) {
    const std::string plain = folder_.Write("plain.bgra", "old");
    ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
    ASSERT_EQ(Denoise(plain), 0) << Stderr();
    EXPECT_EQ(ReadBytes(plain), reference_);
    EXPECT_EQ(PermissionsOf(plain), 0640u);

    // The output folder holds a link into a synced folder.
    fs::create_directories(folder_.Path("synced"));
    const std::string linked = folder_.Write("synced/clip.bgra", "old");
    ASSERT_EQ(chmod(linked.c_str(), 0600), 0);
    fs::create_symlink("synced/clip.bgra", folder_.Path("clip.bgra"));
    ASSERT_EQ(Denoise(folder_.Path("clip.bgra")), 0) << Stderr();
    EXPECT_TRUE(fs::is_symlink(folder_.Path("clip.bgra")));
    EXPECT_EQ(ReadBytes(linked), reference_);
    EXPECT_EQ(PermissionsOf(linked), 0600u);
    EXPECT_TRUE(TemporaryFiles(folder_.Root()).empty());
    EXPECT_TRUE(TemporaryFiles(folder_.Path("synced")).empty());
}

TEST_F(DenoiseOutput, PipeAndDeviceAreWrittenDirectly) {
    const std::string fifo = folder_.Path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Two small frames fit the pipe's buffer, so the run ends before the read.
    EXPECT_EQ(Denoise(fifo), 0) << Stderr();
    EXPECT_EQ(Drain(reader), reference_);
    close(reader);
    struct stat info;
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    const std::string device = NullDevice(folder_.Root());
    if (device.empty()) GTEST_SKIP() << "no null device that this process may write";
    EXPECT_EQ(Denoise(device), 0) << Stderr();
    EXPECT_TRUE(IsNullDevice(device)) << device;
    EXPECT_TRUE(TemporaryFiles(folder_.Root()).empty());
}

// Waits until the tool has created its temporary output file in `folder`.
bool OutputStarted(const std::string& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TemporaryFiles(folder).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !TemporaryFiles(folder).empty();
}

// The tool waits for input on a pipe after it has created its temporary
// output file; a signal then must not leave that file behind, and the
// process ends as the signal says. A request to stop (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) ends the run first, which says so.
TEST_F(DenoiseOutput, InterruptedRunLeavesNoTemporaryFile) {
    const rlimit noCore{0, 0};  // SIGQUIT and SIGXFSZ would dump a core
    setrlimit(RLIMIT_CORE, &noCore);
    const std::string fifo = folder_.Path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int feeder = open(fifo.c_str(), O_RDWR);  // keeps the pipe open: the tool never sees its end
    ASSERT_GE(feeder, 0);
    const std::string err = folder_.Path("err.txt");
    const std::string said = "interrupted; '" + folder_.Path("out.bgra") + "' was not written";
    for (const int signal : kEndingSignals) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = StartDenoise(fifo, folder_.Path("out.bgra"), err);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(OutputStarted(folder_.Root())) << "the tool never started its output";
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        const bool stopRequest = signal == SIGINT || signal == SIGTERM || signal == SIGHUP || signal == SIGQUIT;
        EXPECT_EQ(ReadBytes(err).find(said) != std::string::npos, stopRequest) << ReadBytes(err);
        EXPECT_TRUE(TemporaryFiles(folder_.Root()).empty());
        EXPECT_FALSE(fs::exists(folder_.Path("out.bgra")));
    }
    // A signal the tool was started ignoring (a background job's SIGINT) does
    // not end it.
    for (const int signal : {SIGINT, SIGUSR1}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = StartDenoise(fifo, folder_.Path("out.bgra"), err, signal);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(OutputStarted(folder_.Root()));
        kill(pid, signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended by an ignored signal";
        EXPECT_FALSE(TemporaryFiles(folder_.Root()).empty());
        kill(pid, SIGTERM);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(TemporaryFiles(folder_.Root()).empty());
    }
    close(feeder);
}

// Started with standard streams closed, the tool does not hand their
// descriptors to its output: its messages never land inside the frames.
TEST_F(DenoiseOutput, ClosedStandardStreamsStayOutOfTheOutput) {
    for (const char* closed : {"2>&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        const std::string out = folder_.Path("out.bgra");
        std::remove(out.c_str());
        RunShell(ShellQuote(CORVANE_TOOL) + " denoise --raw --size 17x9 " + ShellQuote(folder_.Path("in.bgra")) +
                 " " + ShellQuote(out) + " " + closed);
        EXPECT_EQ(ReadBytes(out), reference_);
    }
}

}  // namespace
}  // namespace corvane
