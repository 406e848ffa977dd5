// The tool on clips and in situations that once broke it: narrow pictures,
// damaged files, little memory, stalled outputs, signals at awkward moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "apps/corvane/media/av_util.h"
#include "tests/support/media_tools.h"
#include "tests/support/special_files.h"

namespace corvane {
namespace {

class MediaFaults : public MediaTest {
protected:
    // glibc's checking allocator, which notices a write past the end of a
    // block when the block is freed, even from libraries that the sanitizers
    // do not see (libswscale). Sanitizer builds have their own allocator.
    CommandResult CorvaneChecked(const std::string& args) const {
        const bool available = !CORVANE_SANITIZE && access("/lib/x86_64-linux-gnu/libc_malloc_debug.so.0", R_OK) == 0;
        const std::string allocator =
            available ? "LD_PRELOAD=libc_malloc_debug.so.0 GLIBC_TUNABLES=glibc.malloc.check=3 " : "";
        return RunCommand("APPDATA='" + dir_.Root() + "' " + allocator + CORVANE_TOOL + " " + args, dir_);
    }
};

// libswscale's vector code writes whole vectors past the end of narrow rows;
// every picture it writes has room for that.
TEST_F(MediaFaults, NarrowClipsAreReadWithinTheirBuffers) {
    for (const int width : {8, 10, 12, 24, 30}) {
        SCOPED_TRACE(width);
        const std::string clip = MakeClip("narrow.mp4", "-f lavfi -i testsrc=size=" + std::to_string(width) +
                                                            "x48:rate=10:duration=0.3 -c:v libx264 -pix_fmt yuv420p");
        for (const std::string& command : {"suggest " + clip, "demo --frames 3 --out " + Path("demo") + " " + clip,
                                           "denoise -y --auto " + clip + " " + Path("out.mkv")}) {
            const CommandResult r = CorvaneChecked(command);
            EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.err;
        }
    }
}

// Interlaced pictures whose chroma rows are shared by neighbouring rows
// (4:2:0) go field by field, each field a picture of every other row of
// every plane. Others are converted whole, the fields split in BGRA: a
// palette is no rows (split, the second field's palette was read one row's
// distance past the first's, beyond its end: the sanitizers' report), and
// RGB pictures split into fields lost their first field in libswscale.
TEST_F(MediaFaults, InterlacedPicturesWithoutSharedChromaAreConvertedWhole) {
    const std::string source = "-f lavfi -i testsrc2=size=32x26:rate=10:duration=0.3 ";
    const std::string clips[] = {
        MakeClip("in.gif", source),
        MakeClip("pal8.mkv", source + "-pix_fmt pal8 -c:v png"),
        MakeClip("rgb.mkv", source + "-pix_fmt rgb24 -c:v ffv1"),
    };
    const std::string noOp = "--luma 0 --color 0 --spot 0 --sharp 1 ";
    struct Case {
        const char* options;
        const char* fieldOrder;
    };
    const Case cases[] = {{"--interlaced tff", "tt"}, {"--interlaced bff", "bb"}, {"--interlaced tff --passes 16", "tt"}};
    for (const std::string& clip : clips) {
        for (const Case& c : cases) {
            SCOPED_TRACE(clip + " " + c.options);
            const CommandResult r = CorvaneChecked("denoise -y --lossless " + noOp + c.options + " " + clip + " " +
                                                   Path("out.mkv"));
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(Probe(Path("out.mkv"), "v:0", "stream=field_order"), "field_order=" + std::string(c.fieldOrder) + "\n");
            EXPECT_GT(Psnr(clip, Path("out.mkv")), 50.0);  // BGRA and back: exact
        }
    }
}

// FFV1's slices (version 3) do not fit every picture size: the encoder finds
// none for some narrow pictures, which ffmpeg writes whole. So does the tool,
// and keeps slices where they fit.
TEST_F(MediaFaults, NarrowPicturesAreWrittenInFfv1) {
    struct Case {
        const char* size;
        const char* format;
    };
    const Case cases[] = {{"1:97", "yuv420p"}, {"97:1", "yuv420p"},  {"1:2", "bgr0"},
                          {"3:3", "yuv420p"},  {"1:400", "yuv444p"}, {"64:48", "yuv420p"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.format);
        const std::string in = MakeClip("in.mkv", "-f lavfi -i testsrc=size=400x400:rate=10:duration=0.3 -vf crop=" +
                                                      std::string(c.size) + ",format=" + c.format + " -c:v ffv1");
        for (const char* options : {"", "--lossless "}) {
            const CommandResult r = Corvane("denoise -y --luma 10 " + std::string(options) + in + " " + Path("out.mkv"));
            ASSERT_EQ(r.exitCode, 0) << options << r.err;
            const std::string video = "width,height,pix_fmt,codec_name";
            EXPECT_EQ(Probe(Path("out.mkv"), "v:0", "stream=" + video), Probe(in, "v:0", "stream=" + video));
            EXPECT_EQ(Lines(FrameTimes(Path("out.mkv"))), 3u);
        }
        // Version 3 keeps its settings in the header.
        if (std::string(c.size) == "64:48") {
            EXPECT_NE(Probe(Path("out.mkv"), "v:0", "stream=extradata_size"), "extradata_size=\n");
        }
    }
}

// --progress writes a file of its own: never IN, OUT or the standard output
// that OUT goes to, and an existing file only as OUT would be replaced.
TEST_F(MediaFaults, ProgressFileIsNeverInOrOutAndReplacedOnlyWhenTold) {
    const std::string in = MakeClip("in.ts", "-f lavfi -i testsrc2=size=32x24:rate=10:duration=0.3 -c:v mpeg2video");
    const std::string original = ReadBytes(in);
    std::filesystem::create_symlink(in, Path("link.ts"));
    std::filesystem::create_directory(Path("sub"));
    struct Case {
        std::string args;     // IN and OUT included
        int exit;
        std::string message;  // the one line of a refusal
    };
    const Case cases[] = {
        {"--progress " + in + " " + in + " " + Path("out.mkv"), 1,
         "--progress and IN are the same file ('" + in + "'); the progress would destroy the input"},
        {"--progress " + Path("link.ts") + " " + in + " " + Path("out.mkv"), 1,
         "--progress and IN are the same file ('" + Path("link.ts") + "')"},
        {"--progress " + in + " - " + Path("out.mkv") + " < " + in, 1, "--progress and IN are the same file"},
        {"-y --progress " + Path("old.mkv") + " " + in + " " + Path("old.mkv"), 1,
         "--progress and OUT are the same file ('" + Path("old.mkv") + "')"},
        {"--progress " + Path("sub/../new.mkv") + " " + in + " " + Path("new.mkv"), 1,
         "--progress and OUT are the same file"},
        {"--progress /dev/stdout " + in + " -", 1,
         "--progress '/dev/stdout' and OUT - would share standard output; give --progress another file"},
        {"--progress " + Path("notes.txt") + " " + in + " " + Path("new.mkv"), 1,
         "File '" + Path("notes.txt") + "' already exists; give -y to overwrite it"},
        {"-n --progress " + Path("notes.txt") + " " + in + " " + Path("new.mkv"), 1,
         "File '" + Path("notes.txt") + "' already exists; not overwritten (-n)"},
        {"-y --progress " + Path("notes.txt") + " " + in + " " + Path("new.mkv"), 0, ""},
        {"-y --progress /dev/stdout " + in + " " + Path("new.mkv"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        dir_.Write("old.mkv", "keep me");
        dir_.Write("notes.txt", "keep me too");
        std::remove(Path("new.mkv").c_str());
        const CommandResult r = Corvane("denoise --quiet " + c.args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_EQ(ReadBytes(in), original);
        EXPECT_EQ(ReadBytes(Path("old.mkv")), "keep me");
        if (c.exit != 0) {
            EXPECT_EQ(Lines(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find("corvane denoise: " + c.message), std::string::npos) << r.err;
            EXPECT_EQ(ReadBytes(Path("notes.txt")), "keep me too");
            EXPECT_TRUE(r.out.empty());
            EXPECT_FALSE(std::filesystem::exists(Path("new.mkv")));
        } else {
            const std::string progress = c.args.find("notes.txt") != std::string::npos ? ReadBytes(Path("notes.txt")) : r.out;
            EXPECT_NE(progress.find("progress=end\n"), std::string::npos) << progress;
        }
    }
}

// On a terminal, an existing progress file is replaced after the question
// that OUT would get, and kept on any other answer.
TEST_F(MediaFaults, ProgressFileIsReplacedAfterTheQuestion) {
    const std::string in = MakeClip("in.ts", "-f lavfi -i testsrc2=size=32x24:rate=10:duration=0.3 -c:v mpeg2video");
    const std::string notes = Path("notes.txt");
    for (const auto& [answer, replaced] : {std::pair<std::string, bool>{"y\n", true}, {"n\n", false}}) {
        SCOPED_TRACE(answer);
        dir_.Write("notes.txt", "keep me");
        std::remove(Path("out.mkv").c_str());
        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            setenv("APPDATA", dir_.Root().c_str(), 1);
            execl(CORVANE_TOOL, CORVANE_TOOL, "denoise", "--quiet", "--progress", notes.c_str(), in.c_str(),
                  Path("out.mkv").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        ASSERT_EQ(write(terminal, answer.data(), answer.size()), ssize_t(answer.size()));
        std::string shown;
        char buffer[512];
        for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
        close(terminal);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_NE(shown.find("File '" + notes + "' already exists. Overwrite? [y/N] "), std::string::npos) << shown;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (replaced ? 0 : 1)) << shown;
        const std::string progress = ReadBytes(notes);
        EXPECT_EQ(progress == "keep me", !replaced) << progress;
        EXPECT_EQ(std::filesystem::exists(Path("out.mkv")), replaced);
    }
}

// The signals that ask a run to stop: a user's, a shell's, the system's.
const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Starts the tool with `args` (its standard error into `errFile`), with the
// default dispositions of those signals and no core dump.
pid_t StartTool(const std::vector<std::string>& args, const std::string& errFile) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const int signal : kInterruptSignals) std::signal(signal, SIG_DFL);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (freopen(errFile.c_str(), "w", stderr) == nullptr) _exit(127);
        std::vector<char*> argv = {const_cast<char*>(CORVANE_TOOL)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(CORVANE_TOOL, argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status of `pid` if it ends within `seconds`; otherwise it is
// killed and the status is -1.
int WaitFor(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Whether a status is that of a process ended by `signal`, which a shell
// shows as 128 + its number (130 for SIGINT, 143 for SIGTERM).
bool EndedBy(int status, int signal) { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal; }

// OUT is a pipe whose reader stopped reading: the writer blocks, and an
// interrupt still ends the run at once; the run says so, and the tool ends
// by the signal it was sent.
TEST_F(MediaFaults, InterruptEndsARunWhoseOutputStalled) {
    const std::string clip = MakeClip("big.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v ffv1");
    const std::string fifo = Path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDWR);  // holds the pipe open and never reads
    ASSERT_GE(reader, 0);
    for (const int signal : kInterruptSignals) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = StartTool({"denoise", "--format", "matroska", clip, fifo}, Path("err.txt"));
        // Wait until the pipe is full.
        int queued = 0;
        for (int i = 0; i < 2000 && queued < 65536; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ioctl(reader, FIONREAD, &queued);
        }
        EXPECT_GE(queued, 65536);
        kill(pid, signal);
        const int status = WaitFor(pid, 5);
        ASSERT_NE(status, -1) << "still running 5 s after the interrupt";
        EXPECT_TRUE(EndedBy(status, signal)) << status;
        EXPECT_NE(ReadBytes(Path("err.txt")).find("corvane denoise: interrupted"), std::string::npos);
        // Empty the pipe for the next run.
        std::vector<char> sink(1 << 16);
        for (int n = queued; n > 0 && read(reader, sink.data(), sink.size()) > 0; ioctl(reader, FIONREAD, &n)) {
        }
    }
    close(reader);
}

// Ctrl-C while the tool waits in the middle of an H.264 stream from a pipe:
// what the cut leaves half read is no damage of the file.
TEST_F(MediaFaults, InterruptIsNotReportedAsDamage) {
    for (const char* format : {"h264", "mpegts"}) {
        SCOPED_TRACE(format);
        const std::string clip = ReadBytes(MakeClip(std::string("clip.") + format,
                                                    "-f lavfi -i testsrc2=size=128x96:rate=25:duration=1 -c:v libx264 -f " +
                                                        std::string(format)));
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string fifo = Path("in.fifo");
            std::remove(fifo.c_str());
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            const pid_t pid = StartTool({"denoise", "-y", fifo, Path("out.mkv")}, Path("err.txt"));
            const int feed = open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(feed, 0);
            // Part of the stream, cut inside a picture.
            const size_t part = clip.size() / 2 + 1000 * size_t(attempt) + 7;
            ASSERT_EQ(write(feed, clip.data(), part), ssize_t(part));
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + 100 * attempt));
            kill(pid, SIGINT);
            const int status = WaitFor(pid, 10);
            close(feed);
            const std::string err = ReadBytes(Path("err.txt"));
            EXPECT_TRUE(EndedBy(status, SIGINT)) << status << " " << err;
            EXPECT_EQ(err.find("cannot decode"), std::string::npos) << err;
        }
    }
}

// Damaged MPEG-4 Part 2 in AVI, decoded with several threads: however the
// damage falls, the tool reports it or conceals it, never aborts, and leaves
// no temporary file.
TEST_F(MediaFaults, DamagedStreamsNeverAbortTheTool) {
    const std::string clip = ReadBytes(MakeClip(
        "clip.avi", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v mpeg4 -bf 2 -g 12"));
    uint32_t seed = 1;
    for (int variant = 0; variant < 6; ++variant) {
        std::string damaged = clip;
        for (size_t i = 4096; i < damaged.size(); i += 1 + (seed = seed * 1103515245u + 12345u) % 2000) {
            damaged[i] = char(seed >> 16);
        }
        dir_.Write("damaged.avi", damaged);
        for (const char* threads : {"1", "2"}) {
            SCOPED_TRACE(std::to_string(variant) + " threads " + threads);
            const CommandResult r =
                Corvane(std::string("denoise -y --luma 20 --threads ") + threads + " " + Path("damaged.avi") + " " +
                        Path("out.mkv"));
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << "\n" << r.err;
            EXPECT_LE(LinesAfterSettings(r.err), 2u) << r.err;
            EXPECT_TRUE(TemporaryFiles(dir_.Root()).empty());
        }
    }
}

// The libraries' log stays quiet, except for the line a library writes
// right before it aborts the process (a failed assertion).
TEST(LibraryLog, FatalLinesReachTheUser) {
    TempFolder dir;
    const std::string captured = dir.Path("stderr.txt");
    app::media::QuietLibraryLog();
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);
    av_log(nullptr, AV_LOG_ERROR, "an error the tool reports in its own words\n");
    av_log(nullptr, AV_LOG_PANIC, "Assertion %s failed at %s:%d\n", "frame->buf[0]", "libavcodec/decode.c", 1);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(ReadBytes(captured), "Assertion frame->buf[0] failed at libavcodec/decode.c:1\n");
    app::media::TakeLoggedError();
}

// With little memory the tool ends with one line that says so, and leaves no
// temporary file, wherever memory ran out.
TEST_F(MediaFaults, OutOfMemoryEndsWithOneLine) {
    if (CORVANE_SANITIZE) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limits";
    const std::string small = MakeClip("small.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 -c:v ffv1");
    const std::string large = MakeClip("large.mkv", "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=0.08 -c:v ffv1");
    const struct {
        std::string clip;
        int kilobytes;
    } cases[] = {{small, 300000}, {large, 500000}, {large, 600000}, {large, 700000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip + " " + std::to_string(c.kilobytes));
        const CommandResult r = RunCommand("ulimit -v " + std::to_string(c.kilobytes) + "; APPDATA='" + dir_.Root() +
                                               "' " + CORVANE_TOOL + " denoise -y " + c.clip + " " + Path("out.mkv"),
                                           dir_);
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << "\n" << r.err;
        if (r.exitCode == 1) {
            EXPECT_EQ(LinesAfterSettings(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(TemporaryFiles(dir_.Root()).empty());
    }
}

}  // namespace
}  // namespace corvane
