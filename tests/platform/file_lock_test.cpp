// The lock beside a settings file: taken only on a regular file at its very
// name, noticed when its holder removes it, and telling a writer that waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// True when another open file description can take the lock file's lock now.
bool FreeToLock(const std::string& lockPath) {
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

TEST(FileLock, TakesOnlyARegularFileAtItsOwnName) {
    TempFolder folder;
    struct Case {
        const char* name;
        void (*make)(const std::string& lockPath, const TempFolder& folder);
        bool locks;
        const char* problem;
    };
    const Case cases[] = {
        {"no file yet", [](const std::string&, const TempFolder&) {}, true, ""},
        {"a regular file", [](const std::string& p, const TempFolder&) { WriteFile(p, {}); }, true, ""},
        {"a read-only file",
         [](const std::string& p, const TempFolder&) {
             WriteFile(p, {});
             chmod(p.c_str(), 0444);
         },
         true, ""},
        {"a link to a file not yet there",
         [](const std::string& p, const TempFolder& f) { fs::create_symlink(f.Path("elsewhere"), p); }, false,
         "symbolic link"},
        {"a link to /dev/null", [](const std::string& p, const TempFolder&) { fs::create_symlink("/dev/null", p); },
         false, "symbolic link"},
        {"a link to /dev/zero", [](const std::string& p, const TempFolder&) { fs::create_symlink("/dev/zero", p); },
         false, "symbolic link"},
        {"a pipe", [](const std::string& p, const TempFolder&) { mkfifo(p.c_str(), 0600); }, false,
         "not a regular file"},
        {"a folder", [](const std::string& p, const TempFolder&) { fs::create_directory(p); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.Path("settings.ini");
        const std::string lockPath = file + ".lock";
        fs::remove_all(lockPath);
        fs::remove_all(folder.Path("elsewhere"));
        c.make(lockPath, folder);
        FileLock lock;
        std::string error;
        // A pipe must not stall the open: the answer comes at once.
        auto taken = std::async(std::launch::async, [&] { return lock.Lock(file, error); });
        ASSERT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(taken.get(), c.locks) << error;
        EXPECT_EQ(lock.Held(), c.locks);
        EXPECT_FALSE(fs::exists(folder.Path("elsewhere")));
        if (c.locks) {
            EXPECT_FALSE(FreeToLock(lockPath));
        } else {
            EXPECT_NE(error.find("cannot lock '" + lockPath + "'"), std::string::npos) << error;
            EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        }
        lock.Unlock();
    }
}

// A lock file that its holder made and removes on release: a writer waiting
// on it then locks the new file at the name, never the removed one.
TEST(FileLock, AWaiterLocksTheFileThatReplacesARemovedOne) {
    TempFolder folder;
    const std::string file = folder.Path("settings.ini");
    const std::string lockPath = file + ".lock";
    FileLock first;
    std::string error;
    ASSERT_TRUE(first.Lock(file, error)) << error;
    std::vector<std::string> notices;
    std::promise<void> told;
    FileLock second;
    auto waiter = std::async(std::launch::async, [&] {
        return second.Lock(file, error, [&](const std::string& message) {
            notices.push_back(message);
            told.set_value();
        });
    });
    // The waiter says once, after a second, what it waits for; it is let in
    // only then.
    EXPECT_EQ(told.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    first.Unlock(true);
    ASSERT_TRUE(waiter.get()) << error;
    ASSERT_TRUE(fs::exists(lockPath));
    EXPECT_FALSE(FreeToLock(lockPath));  // the file at the name is the one held
    EXPECT_EQ(notices, std::vector<std::string>{"waiting for another Corvane process to finish writing '" + file + "'"});

    // Only a lock file that this lock made is removed.
    second.Unlock(true);
    EXPECT_FALSE(fs::exists(lockPath));
    WriteFile(lockPath, {});
    ASSERT_TRUE(first.Lock(file, error)) << error;
    first.Unlock(true);
    EXPECT_TRUE(fs::exists(lockPath));
}

}  // namespace
}  // namespace corvane
