// The program's interrupt owner: what it removes when a signal ends the
// process, which signals a watched run takes instead, and how the process
// ends afterwards.
#include "platform/interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A folder tree with more entries than one listing of the remover's buffer
// holds, a nested folder and an empty one.
std::string MakeTree(const TempFolder& folder) {
    for (int i = 0; i < 150; ++i) folder.Write("tree/file-with-a-rather-long-name-" + std::to_string(i) + ".ini", "x");
    folder.Write("tree/a/b/c/settings.ini", "x");
    fs::create_directories(folder.Path("tree/empty"));
    fs::create_symlink(folder.Path("other"), folder.Path("tree/a/link"));  // removed, never followed
    return folder.Path("tree");
}

TEST(Interrupts, RemovesWhatIsHeldAndNothingElse) {
    TempFolder folder;
    const std::string file = folder.Write("file.tmp", "x");
    const std::string released = folder.Write("released.tmp", "x"), other = folder.Write("other", "x");
    const std::string tree = MakeTree(folder);
    Interrupts owner;
    ASSERT_GE(owner.Hold(tree, Interrupts::Kind::Folder), 0);
    ASSERT_GE(owner.Hold(file, Interrupts::Kind::File), 0);
    owner.Release(owner.Hold(released, Interrupts::Kind::File));
    owner.RemoveHeld();
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(released));
    EXPECT_TRUE(fs::exists(other));
}

// While a run watches, the first interrupting signal is recorded and wakes
// the waker; one that comes unwatched, or after the first, is not taken (the
// handler then ends the process).
TEST(Interrupts, AWatchedRunTakesTheFirstInterruptOnly) {
    Interrupts owner;
    int woken = 0;
    const Interrupts::Waker waker{[](void* count) { ++*static_cast<int*>(count); }, &woken};
    owner.SetWaker(&waker);
    EXPECT_FALSE(owner.Interrupt(SIGTERM));
    {
        Interrupts::Watch watch(&owner);
        EXPECT_TRUE(owner.Interrupt(SIGHUP));
        EXPECT_FALSE(owner.Interrupt(SIGINT));
    }
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(owner.Interrupted());
    EXPECT_EQ(owner.Signal(), SIGHUP);
    EXPECT_EQ(owner.ExitStatus(), 129);
}

// In a program of its own: each interrupting signal ends a watched run
// rather than the process, which then ends by that signal; any ending signal
// outside a run removes what is held and ends the process at once.
TEST(Interrupts, TheProgramEndsByTheSignalItWasSent) {
    TempFolder folder;
    const struct {
        int signal;
        bool watched;
    } cases[] = {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}, {SIGQUIT, true},
                 {SIGTERM, false}, {SIGPIPE, false}, {SIGUSR1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.watched ? " watched" : ""));
        const std::string held = folder.Write("held.tmp", "x");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(c.signal, SIG_DFL);
            Interrupts& owner = Interrupts::InstallForProgram();
            owner.Hold(held, Interrupts::Kind::File);
            Interrupts::Watch watch(c.watched ? &owner : nullptr);
            raise(c.signal);
            // Only a watched run gets here: it ends, then the program.
            if (!owner.Interrupted() || !fs::exists(held)) _exit(3);
            owner.EndAsSignalled();
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_FALSE(fs::exists(held));
    }
}

}  // namespace
}  // namespace corvane
