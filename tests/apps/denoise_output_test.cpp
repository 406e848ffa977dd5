// Where corvane denoise puts its output: a regular OUT is replaced whole and
// keeps its permission bits, a symbolic link keeps pointing at the file it
// names, a pipe or a device is written directly, and an interrupted run
// leaves no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Starts `corvane denoise` on 17 x 9 frames from `in` into `out` with the
// usual dispositions of the signals a user sends, whatever this process has.
pid_t StartDenoise(const std::string& in, const std::string& out) {
    std::vector<std::string> args = {CORVANE_TOOL, "denoise", "--raw", "--size", "17x9", in, out};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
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
        last_ = RunShell(ShellQuote(CORVANE_TOOL) + " denoise --raw --size 17x9 " +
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

// The tool waits for input on a pipe after it has created its temporary
// output file; a signal then must not leave that file behind.
TEST_F(DenoiseOutput, InterruptedRunLeavesNoTemporaryFile) {
    const std::string fifo = folder_.Path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int feeder = open(fifo.c_str(), O_RDWR);  // keeps the pipe open: the tool never sees its end
    ASSERT_GE(feeder, 0);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = StartDenoise(fifo, folder_.Path("out.bgra"));
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (TemporaryFiles(folder_.Root()).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(TemporaryFiles(folder_.Root()).empty()) << "the tool never started its output";
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_TRUE(TemporaryFiles(folder_.Root()).empty());
        EXPECT_FALSE(fs::exists(folder_.Path("out.bgra")));
    }
    close(feeder);
}

}  // namespace
}  // namespace corvane
