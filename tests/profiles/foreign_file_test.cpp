// Settings files that are not profile files: notes that happen to bear the
// name, other formats, pipes and devices. They are read without waiting, as
// no profiles or refused, and never replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/user_folders.h"
#include "profiles/profile_file.h"
#include "profiles/profile_store.h"
#include "tests/profiles/profile_test_util.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

const std::string kTagged = "[common]\r\nFormat=\"CorvaneFilter\"\r\n";

TProfiles OneProfile() { return {MakeProfile("Tapes", 18, 30, 4, 1.5f, true, false, 1)}; }

// Runs `step` and fails the test when it does not return within a few
// seconds; a reader stuck in opening the pipe is then released by opening
// its other end, so the test ends either way.
template <typename Step>
void ReturnsWithoutWaiting(const std::string& fifo, Step step) {
    auto done = std::async(std::launch::async, step);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
    ADD_FAILURE() << "waited on the pipe " << fifo;
    const int release = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (release >= 0) close(release);
    done.wait();
}

// Reading takes what profiles a file holds unless it names another format;
// writing replaces only a file that is empty, or holds the common section or
// profile sections (rewritten with the tag), never notes or another format.
TEST(ForeignSettingsFile, IsReadAsWhatItHoldsAndReplacedOnlyWhenItHoldsProfiles) {
    struct Case {
        const char* name;
        std::string content;
        bool loaded;    // LoadProfiles answers true
        int32_t count;  // profiles in the list after reading (one was there)
        bool replaced;  // SaveProfiles writes it, and ProfileFileProblem names nothing
    };
    const Case cases[] = {
        {"notes", "shopping: milk, eggs\n", true, 1, false},
        {"an ini file of another program", "[common]\r\nFormat=\"Other\"\r\n[A]\r\nx=1\r\n", false, 1, false},
        {"a Format key without a value", "[common]\r\nFormat=\r\n", false, 1, false},
        {"profiles without the tag", "[A]\r\nLuminanceLevel=4\r\n", true, 2, true},
        {"a common section without a Format key", "[common]\r\nVersion=2\r\n", true, 1, true},
        {"a byte-order mark before the header", "\xEF\xBB\xBF[common]\r\nFormat=CorvaneFilter\r\n[A]\r\nx=1\r\n",
         true, 2, true},
        {"an empty file", "", true, 1, true},
        {"a profile file", kTagged, true, 1, true},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("notes.txt", c.content);
        TProfiles list = OneProfile();
        int32_t count = 1;
        EXPECT_EQ(LoadProfiles(path, list, count), c.loaded);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(ProfileFileProblem(path).empty(), c.replaced);
        EXPECT_EQ(SaveProfiles(path, OneProfile(), 0, 0), !c.replaced);
        const std::string after = ReadBytes(path);
        EXPECT_EQ(after == c.content, !c.replaced);
        if (c.replaced) {
            EXPECT_EQ(after.rfind(kTagged + "\r\n[Tapes]\r\n", 0), 0u) << after;
        }
    }
    EXPECT_EQ(ProfileFileProblem(folder.Path("notes.txt")), "");
    folder.Write("other.ini", "text\n");
    const std::string other = folder.Path("other.ini");
    EXPECT_EQ(ProfileFileProblem(other), std::string("'").append(other).append("' is not a Corvane profile file"));
    EXPECT_EQ(ProfileFileProblem(folder.Path("missing.ini")), "");
}

// A pipe at the name of the default settings file: a new instance starts from
// the built-in settings at once, and nothing is written into the pipe.
TEST(ForeignSettingsFile, APipeIsNeitherWaitedOnNorWritten) {
    TempFolder folder;
    ScopedEnv appData("APPDATA", folder.Root());
    SetProfileFolder(kProfileHostName);
    ASSERT_TRUE(MakeFolders(ProfileFolder));
    const std::string fifo = DefaultSettingsPath();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    ReturnsWithoutWaiting(fifo, [&] {
        TFilterSettings block{};
        LoadDefaultSettings(block);
        EXPECT_EQ(Describe(TProfile{"", block}), Describe(TProfile{"", BuiltInSettings()}));
        TProfiles list;
        int32_t count = 0;
        EXPECT_FALSE(LoadProfiles(fifo, list, count));
        EXPECT_EQ(ProfileFileProblem(fifo), std::string("'").append(fifo).append("' is not a regular file"));
        EXPECT_TRUE(SaveProfiles(fifo, OneProfile(), 0, 0));
        SaveDefaultSettings(BuiltInSettings());
    });
    struct stat info;
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    SetProfileFolder(kProfileHostName);
}

}  // namespace
}  // namespace corvane
