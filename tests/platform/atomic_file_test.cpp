// Replacing a file through the writer: what stands under the name before is
// kept in its kind (links, pipes, devices, sockets) and its permission bits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The replacement text that every test writes. At 12 bytes it is shorter than the old content the
// regular-file loop writes, so a leftover tail of the old file would show when the file is read
// back.
const std::string kText = "new content\n";

// Drives the writer in the order it needs: Open, write through Stream, then Commit. A short fwrite
// returns false without committing and without setting `error`, and the writer then goes out of
// scope uncommitted.
bool WriteThrough(const std::string& path, const std::string& text, std::string& error) {
    AtomicFileWriter writer;
    if (!writer.Open(path, error)) return false;
    if (std::fwrite(text.data(), 1, text.size(), writer.Stream()) != text.size()) return false;
    return writer.Commit(error);
}

// Returns the whole st_mode, type and permission bits, of what stat finds, following links. It
// returns 0 when stat fails, so every S_IS* check on a missing path is false and the permission
// comparison fails.
mode_t ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

TEST(AtomicFile, RegularFilesAreReplacedWholeAndKeepTheirPermissionBits) {
    TempFolder folder;
    std::string error;
    const std::string fresh = folder.Path("fresh.txt");
    ASSERT_TRUE(WriteThrough(fresh, kText, error)) << error;
    EXPECT_EQ(ReadBytes(fresh), kText);

    // Each mode is applied to a fresh old file under the same name. SCOPED_TRACE prints the mode
    // in octal, so a failing case reads as 640, 600 or 755.
    for (const mode_t mode : {0640, 0600, 0755}) {
        SCOPED_TRACE(::testing::Message() << std::oct << mode);
        // The old content is 27 bytes against the new 12. A writer that wrote in place without
        // truncating would leave the tail of the old text behind, and the ReadBytes check would
        // catch it.
        const std::string path = folder.Write("old.txt", "old content that is longer\n");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(WriteThrough(path, kText, error)) << error;
        EXPECT_EQ(ReadBytes(path), kText);
        EXPECT_TRUE(S_ISREG(ModeOf(path)));
        // Masking with 07777 drops the file-type bits and keeps setuid, setgid, sticky and rwx, so
        // the result must equal exactly what chmod set.
        EXPECT_EQ(ModeOf(path) & 07777, mode);
    }

    // A write that is not committed leaves the old file and no temporary one.
    const std::string kept = folder.Write("kept.txt", "old\n");
    {
        // This writer is destroyed at the closing brace without Commit. The half-written text must
        // then be discarded with its temporary file.
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Open(kept, error)) << error;
        std::fputs("half", writer.Stream());
    }
    EXPECT_EQ(ReadBytes(kept), "old\n");
    EXPECT_TRUE(TemporaryFiles(folder.Root()).empty());
}

// The link stays and the file it names gets the content; the temporary file
// is made beside that file, so the final rename stays in one folder.
TEST(AtomicFile, SymbolicLinksAreFollowedToTheFileTheyName) {
    // Each case lays out a set of links under the root, each given as a name and the text it
    // holds, and names the file the content must reach.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link name -> what it holds
        const char* target;                                      // relative to the root, or null: absolute
    };
    TempFolder folder;
    const std::string synced = folder.Path("synced");
    fs::create_directories(synced);
    // The absolute case builds its link text from the folder's own path, so it differs from the
    // relative case only in how the link is written. The last case checks that a dangling link
    // leads to its target being created.
    const Case cases[] = {
        {"relative link into another folder", {{"settings.ini", "synced/settings.ini"}}, "synced/settings.ini"},
        {"absolute link", {{"settings.ini", synced + "/settings.ini"}}, "synced/settings.ini"},
        {"chain of links", {{"settings.ini", "middle.ini"}, {"middle.ini", "synced/settings.ini"}},
         "synced/settings.ini"},
        {"link to a file not there yet", {{"settings.ini", "synced/new.ini"}}, "synced/new.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a synced folder that holds only settings.ini with mode 0604. The
        // new.ini case can then show the file is created, and the others that the bits kept are
        // the target's.
        fs::remove_all(synced);
        fs::create_directories(synced);
        folder.Write("synced/settings.ini", "old\n");
        ASSERT_EQ(chmod(folder.Path("synced/settings.ini").c_str(), 0604), 0);
        // Links are made in order. In the chain case, middle.ini is relative to the root and
        // points on into synced.
        for (const auto& [name, holds] : c.links) {
            fs::remove(folder.Path(name));
            fs::create_symlink(holds, folder.Path(name));
        }
        std::string error;
        ASSERT_TRUE(WriteThrough(folder.Path("settings.ini"), kText, error)) << error;
        // Link text is compared as written. A writer that replaced a link by a file, or rewrote it
        // to another path, fails here.
        for (const auto& [name, holds] : c.links) {
            EXPECT_TRUE(fs::is_symlink(folder.Path(name))) << name;
            EXPECT_EQ(fs::read_symlink(folder.Path(name)).string(), holds) << name;
        }
        const std::string target = folder.Path(c.target);
        EXPECT_EQ(ReadBytes(target), kText);
        // Only an existing target has permission bits to keep. A newly made new.ini gets whatever
        // the writer gives new files, so its bits are not checked.
        if (std::string(c.target) == "synced/settings.ini") {
            EXPECT_EQ(ModeOf(target) & 07777, 0604u);
        }
        // Both folders are checked: the link's folder and the target's folder, where the temporary
        // file is made.
        EXPECT_TRUE(TemporaryFiles(folder.Root()).empty());
        EXPECT_TRUE(TemporaryFiles(synced).empty());
    }
}

TEST(AtomicFile, PipesAreWrittenDirectly) {
    TempFolder folder;
    const std::string fifo = folder.Path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader is opened first, without blocking. An open of a FIFO for reading with O_NONBLOCK
    // returns at once, and with a reader present the writer's open does not wait.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    // At 12 bytes the text fits in the pipe's buffer, so the write completes before anything reads
    // it.
    ASSERT_TRUE(WriteThrough(fifo, kText, error)) << error;
    EXPECT_EQ(Drain(reader), kText);
    close(reader);
    // The name must still be a FIFO. Replacing it with a regular file would also have let the
    // write succeed.
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_TRUE(TemporaryFiles(folder.Root()).empty());
}

TEST(AtomicFile, DevicesAreWrittenDirectly) {
    TempFolder folder;
    const std::string device = NullDevice(folder.Root());
    // An empty path means no writable null device was found, and the test is skipped.
    if (device.empty()) GTEST_SKIP() << "no null device that this process may write";
    std::string error;
    ASSERT_TRUE(WriteThrough(device, kText, error)) << error;
    EXPECT_TRUE(IsNullDevice(device)) << device;
    // The device's own folder is checked, because the device path need not lie inside the test
    // folder.
    EXPECT_TRUE(TemporaryFiles(fs::path(device).parent_path().string()).empty());
}

TEST(AtomicFile, SocketsAreWrittenDirectly) {
    TempFolder folder;
    const std::string path = folder.Path("out.sock");
    const int listener = ListeningSocket(path);
    ASSERT_GE(listener, 0);

    std::string error;
    ASSERT_TRUE(WriteThrough(path, kText, error)) << error;
    // The writer must connect and send the text. poll waits up to 5000 ms for a pending connection
    // to make the listener readable, so a writer that never connects fails the test instead of
    // hanging in accept.
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 5000), 1) << "the writer never connected";
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(Drain(peer), kText);
    close(peer);
    close(listener);
    // The socket node must remain; a file written in its place would fail this check.
    EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
    EXPECT_TRUE(TemporaryFiles(folder.Root()).empty());
}

TEST(AtomicFile, AFolderIsNotReplaced) {
    TempFolder folder;
    fs::create_directories(folder.Path("sub"));
    std::string error;
    EXPECT_FALSE(WriteThrough(folder.Path("sub"), kText, error));
    // The error must mention a folder, which tells this refusal apart from other failures.
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(folder.Path("sub")));
    EXPECT_TRUE(TemporaryFiles(folder.Root()).empty());
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Temporary files that killed writers left beside a file go at its next
// write; whatever else stands beside it stays.
TEST(AtomicFile, StaleTemporaryFilesOfThatFileAreRemoved) {
    TempFolder folder;
    const std::string target = folder.Write("s.ini", "old\n");
    // Sets the modification time the given number of seconds into the past. Removal depends on
    // this age, as the 20-second and 120-second cases show.
    const auto Age = [](const std::string& path, int seconds) {
        const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(seconds);
        fs::last_write_time(path, when);
    };
    struct Case {
        const char* name;
        int age;  // seconds since last written
        bool removed;
    };
    // Only the first case combines our name pattern, an age of 120 seconds and no lock. The names
    // kept as not ours have a five- or seven-character suffix or hold a dot. The 20-second case
    // puts the age limit somewhere between 20 and 120 seconds.
    const Case cases[] = {
        {"s.ini.tmp-Ab12Cd", 120, true},     // a writer's, long ended
        {"s.ini.tmp-Zz0000", 20, false},     // perhaps still being written
        {"s.ini.tmp-Held00", 120, false},    // being written (its writer holds it)
        {"s.ini.tmp-12345", 120, false},     // not a name of ours
        {"s.ini.tmp-1234567", 120, false},
        {"s.ini.tmp-ab.def", 120, false},
        {"t.ini.tmp-Ab12Cd", 120, false},    // another file's
        {"s.ini.bak", 120, false},
    };
    for (const Case& c : cases) {
        folder.Write(c.name, "partial");
        Age(folder.Path(c.name), c.age);
    }
    // An exclusive flock on its own open file stands for a live writer. The remover must keep a
    // file whose lock it cannot take, even when the file is old.
    const int held = open(folder.Path("s.ini.tmp-Held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // A link that matches the pattern and points at s.ini.bak. The remover must neither delete the
    // link nor follow it, and the case table checks that s.ini.bak stays.
    fs::create_symlink(folder.Path("s.ini.bak"), folder.Path("s.ini.tmp-Link00"));  // no file of ours

    RemoveStaleTemporaryFiles(target);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder.Path(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(folder.Path("s.ini.tmp-Link00")));
    // Clean-up must leave the target file itself untouched.
    EXPECT_EQ(ReadBytes(target), "old\n");
    // The lock is released only after the checks, so the held file was locked throughout removal.
    close(held);
}

}  // namespace
}  // namespace corvane
