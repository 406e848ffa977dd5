// The program-based web page opener: exit status, missing programs, openers
// that stay in the foreground, and the address reaching the program intact.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/web_page.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

using std::chrono::milliseconds;

TEST(ProgramWebPageOpener, JudgesByTheProgramsExitStatus) {
    struct Case {
        const char* program;
        bool opened;
    };
    const Case cases[] = {
        {"true", true},                      // found on PATH, exits 0
        {"/bin/true", true},                 // a path is taken as given
        {"false", false},                    // exits 1
        {"corvane-no-such-opener", false},   // not on PATH
        {"/nonexistent/xdg-open", false},    // no such file
        {"/etc/hostname", false},            // not executable
    };
    for (const Case& c : cases) {
        ProgramWebPageOpener opener(c.program);
        EXPECT_EQ(opener.Open("https://www.example.com/corvane", nullptr), c.opened) << c.program;
    }
}

TEST(ProgramWebPageOpener, AnOpenerStillRunningCountsAsStartedAndLeavesNoChild) {
    // `sleep 10` stands for an opener that stays as long as the browser runs.
    ProgramWebPageOpener opener("sleep", milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(opener.Open("10", nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << "waited for the program to end";
    // The program went on as an orphan: nothing is left for this process to reap.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ProgramWebPageOpener, PassesTheAddressAsOneArgumentWithoutAShell) {
    TempFolder folder;
    // Blanks, a semicolon, a command substitution and a wildcard: a shell
    // would split or run them; the program must get them as they are.
    const std::string address = folder.Path("a b;$(touch injected)*");
    ProgramWebPageOpener opener("touch");
    ASSERT_TRUE(opener.Open(address, nullptr));
    EXPECT_TRUE(std::filesystem::exists(address));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Root())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace corvane
