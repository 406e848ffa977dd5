// corvane batch: chunks planned, run apart and joined give one run's frames;
// missing, damaged, killed and locked chunks and a changed input are caught.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/media_tools.h"

namespace corvane {
namespace {

// Fixture for the batch verbs. Every helper works on one job folder, OUT's path plus
// ".corvane-job", so tests that plan more than once first clear it with remove_all.
class Batch : public MediaTest {
protected:
    // 12 s at 25 frames/s with sound, a key frame every `gop` frames.
    std::string SmallClip(int gop = 25) const {
        // 12 s at 25 frames/s gives the 300 frames the planning test expects. -shortest stops the
        // sine track where the video ends.
        return MakeClip("clip.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=12 -f lavfi -i "
                                    "sine=frequency=440:duration=12 -c:v libx264 -g " +
                                        std::to_string(gop) + " -pix_fmt yuv420p -c:a aac -shortest");
    }
    // Four scenes of 3 s each, noisy.
    std::string ScenesClip() const {
        std::string inputs;
        const char* sources[] = {"testsrc2", "mandelbrot", "smptebars", "testsrc"};
        // Each source is trimmed to 3 s, which is 75 frames, so the scene cuts fall at frames 75,
        // 150 and 225. The fourth source has its hue turned, and every part gets temporal noise so
        // that neighbouring frames differ.
        for (int i = 0; i < 4; ++i) {
            inputs.append(" -f lavfi -i ").append(sources[i]).append("=size=160x120:rate=25,trim=duration=3");
            inputs.append(i == 3 ? ",hue=h=90" : "").append(",noise=alls=12:allf=t");
        }
        // With -g 40, key frames fall at 0, 40, 80, 120 and so on, so the cuts at 75, 150 and 225
        // lie between key frames.
        return MakeClip("scenes.mp4", inputs + " -filter_complex '[0:v][1:v][2:v][3:v]concat=n=4:v=1[v]' -map '[v]' "
                                                                               "-c:v libx264 -g 40 -pix_fmt yuv420p");
    }
    std::string Job() const { return Path("out.mkv") + ".corvane-job"; }
    nlohmann::json Plan(const std::string& clip, const std::string& options) const {
        // The first line plan prints must be the job folder. plan.json is parsed with exceptions
        // off, so an unreadable file gives a discarded value that callers test with is_discarded.
        const CommandResult r = Corvane("batch plan " + options + " " + clip + " " + Path("out.mkv"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), Job());
        std::ifstream file(Job() + "/plan.json");
        return nlohmann::json::parse(file, nullptr, false);
    }
    // The checksum of every decoded picture of the video.
    std::string VideoFrames(const std::string& path) const {
        // Lines starting with '#' are framemd5 headers. Field 6 of each data line is the picture
        // checksum, so two files compare picture by picture whatever their timestamps.
        return RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6",
                          dir_)
            .out;
    }
    std::string Chunk(int number, const std::string& ext = ".mkv") const {
        char name[32];
        // Numbers are zero-padded to four digits: 2 gives chunks/chunk-0002.mkv.
        std::snprintf(name, sizeof name, "/chunks/chunk-%04d", number);
        return Job() + name + ext;
    }
    void RunAll() const {
        const CommandResult r = Corvane("batch run " + Job() + " --all --workers 2");
        // ASSERT in a void helper returns only from the helper, and the calling test goes on.
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
};

TEST_F(Batch, ChunksStartAtKeyFramesOrCutsWithThePrerollTheirFilterNeeds) {
    struct Case {
        std::string options;
        int gop;
        bool scenes;
        std::vector<int> starts;
        int preroll;  // of every chunk but the first
        bool atCuts;
    };
    // With --chunk-seconds 3 the chunks aim at frames 75, 150 and 225. At gop 40 the nearest key
    // frames are 80, 160 and 240. --dynamic needs 13 frames of pre-roll, and --temporal 2 needs 2.
    const Case cases[] = {
        {"--luma 6", 25, false, {0, 75, 150, 225}, 0, false},
        {"--luma 6", 40, false, {0, 80, 160, 240}, 0, false},  // the key frames nearest to every 3 s
        {"--luma 6 --dynamic", 25, false, {0, 75, 150, 225}, 13, false},
        {"--luma 6 --dynamic", 40, true, {0, 75, 150, 225}, 13, true},  // the scene cuts, between key frames
        {"--luma 6 --temporal 2", 25, false, {0, 75, 150, 225}, 2, false},  // the frames the window reaches back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + " gop " + std::to_string(c.gop));
        // Each case plans afresh, so the previous case's job folder must not remain.
        std::filesystem::remove_all(Job());
        const std::string clip = c.scenes ? ScenesClip() : SmallClip(c.gop);
        const nlohmann::json plan = Plan(clip, c.options + " --lossless --chunk-seconds 3");
        ASSERT_FALSE(plan.is_discarded());
        EXPECT_EQ(plan["frames"], 300);
        EXPECT_EQ(plan["temporalRadius"], c.options.find("--temporal 2") != std::string::npos ? 2 : 0);
        ASSERT_EQ(plan["chunks"].size(), c.starts.size());
        for (size_t i = 0; i < c.starts.size(); ++i) {
            const nlohmann::json& chunk = plan["chunks"][i];
            EXPECT_EQ(chunk["first"], c.starts[i]);
            // Each chunk ends where the next begins and the last ends at frame 300, so the chunks
            // cover every frame once.
            EXPECT_EQ(chunk["end"], i + 1 < c.starts.size() ? c.starts[i + 1] : 300);
            // The first chunk has nothing before frame 0 to warm up on.
            EXPECT_EQ(chunk["preroll"], i == 0 ? 0 : c.preroll);
            EXPECT_EQ(chunk["startsAtCut"], i > 0 && c.atCuts);
            // Decoding starts at or before the first frame filtered.
            if (i > 0) {
                EXPECT_LE(chunk["seekPts"].get<int64_t>(), chunk["warmPts"].get<int64_t>());
            }
        }
    }
}

TEST_F(Batch, JoinedChunksEqualOneRunFrameForFrame) {
    struct Case {
        std::string options;
        bool scenes;
    };
    const Case cases[] = {
        {"--lossless --luma 6 --color 8", false},
        {"--lossless --luma 6 --passes 4 --vhs --sharp 1.3", false},
        {"--lossless --luma 6 --color 8 --dynamic", true},  // chunks start at scene cuts
        {"--lossless --luma 6 --color 8 --temporal 2", false},  // pre-roll and post-roll of the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::filesystem::remove_all(Job());
        const std::string clip = c.scenes ? ScenesClip() : SmallClip(40);
        // -y lets this case's join replace the out.mkv left by the case before.
        Plan(clip, "-y " + c.options + " --chunk-seconds 3");
        RunAll();
        const CommandResult joined = Corvane("batch join " + Job());
        ASSERT_EQ(joined.exitCode, 0) << joined.err;
        const CommandResult single = Corvane("denoise -y " + c.options + " " + clip + " " + Path("single.mkv"));
        ASSERT_EQ(single.exitCode, 0) << single.err;
        const std::string frames = VideoFrames(Path("single.mkv"));
        // Checking for 300 lines keeps two empty outputs from comparing equal.
        EXPECT_EQ(Lines(frames), 300u);
        EXPECT_EQ(VideoFrames(Path("out.mkv")), frames);
        EXPECT_EQ(AudioPackets(Path("out.mkv")), AudioPackets(Path("single.mkv")));
    }
}

TEST_F(Batch, AMissingOrDamagedChunkIsNamedAndRunAgainAlone) {
    const std::string clip = SmallClip();
    Plan(clip, "--lossless --luma 6 --chunk-seconds 3");
    RunAll();
    // Chunk 1's modification time is kept so the test can later show that the rerun left it
    // untouched.
    struct stat before;
    ASSERT_EQ(stat(Chunk(1).c_str(), &before), 0);
    std::filesystem::remove(Chunk(2));
    {
        // Opening with in|out does not truncate the file. One byte 100 bytes before the end is
        // overwritten.
        std::fstream damaged(Chunk(3), std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(-100, std::ios::end);
        damaged.put('\x55');
    }
    const CommandResult refused = Corvane("batch join " + Job());
    EXPECT_EQ(refused.exitCode, 1);
    // Chunk 2 is missing and chunk 3 is damaged, yet join reports a single line, naming chunk 2.
    EXPECT_EQ(Lines(refused.err), 1u) << refused.err;
    EXPECT_NE(refused.err.find("chunk 2 ("), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.mkv")));
    // Chunk 4's file now sits in chunk 2's place. Chunk 2 exists but holds the wrong frames, and
    // chunk 4 is missing.
    std::filesystem::rename(Chunk(4), Path("chunk-4"));
    std::filesystem::copy_file(Path("chunk-4"), Chunk(2));  // present, but another chunk's frames
    std::filesystem::remove(Chunk(4));
    EXPECT_NE(Corvane("batch join " + Job()).err.find("chunk 2 ("), std::string::npos);

    const CommandResult again = Corvane("batch run " + Job() + " --all");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // All three bad chunks are redone, while chunk 1 is neither mentioned nor rewritten.
    for (const char* redone : {"chunk 2:", "chunk 3:", "chunk 4:"}) EXPECT_NE(again.err.find(redone), std::string::npos);
    EXPECT_EQ(again.err.find("chunk 1:"), std::string::npos) << again.err;
    struct stat after;
    ASSERT_EQ(stat(Chunk(1).c_str(), &after), 0);
    // The nanosecond part of the time is compared, so even a rewrite within the same second would
    // show.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Corvane("batch join " + Job()).exitCode, 0);
}

TEST_F(Batch, AChunkKilledMidwayLeavesNothingThatCounts) {
    const std::string clip = MakeClip("big.mp4", "-f lavfi -i testsrc2=size=640x360:rate=25:duration=4 -c:v libx264 -g 25 "
                                                 "-pix_fmt yuv420p");
    // 16 passes on one thread keep chunk 1 slow enough to be caught while it writes. 4 s in 2 s
    // chunks makes two chunks.
    Plan(clip, "--lossless --luma 6 --passes 16 --threads 1 --chunk-seconds 2");
    // fork and execl give the test the child's pid to kill. _exit(127) on a failed exec keeps the
    // child from running the parent's test code.
    const pid_t pid = fork();
    if (pid == 0) {
        execl(CORVANE_TOOL, "corvane", "batch", "run", Job().c_str(), "--chunk", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Killed once its output is being written.
    bool writing = false;
    // The loop polls every 10 ms for at most 400 rounds, about 4 s, for a ".tmp-" file in the
    // chunks folder.
    for (int i = 0; i < 400 && !writing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& e : std::filesystem::directory_iterator(Job() + "/chunks")) {
            writing = writing || e.path().filename().string().find(".tmp-") != std::string::npos;
        }
    }
    // SIGKILL leaves the child no chance to clean up. waitpid reaps it before the checks.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(writing);
    // The half-written file counts for nothing: no chunk is done and both are still to do.
    EXPECT_NE(Corvane("batch status " + Job()).out.find("0 done, 0 running, 0 failed, 2 to do"), std::string::npos);
    EXPECT_NE(Corvane("batch join " + Job()).err.find("chunk 1 ("), std::string::npos);
    const CommandResult again = Corvane("batch run " + Job() + " --chunk 1");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    size_t leftovers = 0;
    for (const auto& e : std::filesystem::directory_iterator(Job() + "/chunks")) {
        // The bool adds as 0 or 1.
        leftovers += e.path().filename().string().find(".tmp-") != std::string::npos;
    }
    EXPECT_EQ(leftovers, 0u);
}

TEST_F(Batch, AnInputChangedAfterPlanningIsRefused) {
    const std::string clip = SmallClip();
    Plan(clip, "--lossless --luma 6 --chunk-seconds 3");
    RunAll();
    // Same size, one byte changed in the middle, the time put back: only the hash can tell.
    struct stat info;
    ASSERT_EQ(stat(clip.c_str(), &info), 0);
    {
        std::fstream file(clip, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file.put('\x42');
    }
    // Restoring access and modification times leaves size and time as planned, so only the content
    // hash differs.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, clip.c_str(), times, 0), 0);
    for (const std::string& verb : {"join " + Job(), "run " + Job() + " --chunk 1"}) {
        SCOPED_TRACE(verb);
        std::filesystem::remove(Chunk(1, ".json"));
        const CommandResult r = Corvane("batch " + verb);
        // Both join and run refuse with exit code 1.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("has changed since the job was planned"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out.mkv")));
}

// -y and -n together are refused by plan and join as by denoise.
TEST_F(Batch, ReplacingAndKeepingOutTogetherAreRefused) {
    const std::string clip = SmallClip();
    for (const std::string& args : {"plan -y -n --lossless " + clip + " " + Path("out.mkv"), "join -n -y " + Job()}) {
        SCOPED_TRACE(args);
        const CommandResult r = Corvane("batch " + args);
        // Exit code 2 marks a usage error, and the refused plan creates no job folder.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "corvane batch: -y (replace OUT) and -n (never replace it) cannot be given together\n");
    }
    EXPECT_FALSE(std::filesystem::exists(Job()));
}

TEST_F(Batch, ALockedChunkIsLeftToTheWorkerThatHoldsIt) {
    const std::string clip = SmallClip();
    Plan(clip, "--lossless --luma 6 --chunk-seconds 3");
    std::filesystem::create_directories(Job() + "/locks");
    // This process holds chunk 2's lock. LOCK_NB makes the assert fail at once instead of blocking
    // if the lock is taken.
    const int fd = open((Job() + "/locks/chunk-0002.lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const CommandResult one = Corvane("batch run " + Job() + " --chunk 2");
    EXPECT_EQ(one.exitCode, 3);
    EXPECT_NE(one.err.find("chunk 2 is being run by another process"), std::string::npos) << one.err;
    // A held lock counts as running, so chunk 2 is "running" and the other three are to do.
    EXPECT_NE(Corvane("batch status " + Job()).out.find("0 done, 1 running, 0 failed, 3 to do"), std::string::npos);
    const CommandResult all = Corvane("batch run " + Job() + " --all --workers 2");
    // --all runs chunks 1, 3 and 4 and leaves chunk 2 to its holder.
    EXPECT_NE(all.err.find("1 left to other processes"), std::string::npos) << all.err;
    EXPECT_FALSE(std::filesystem::exists(Chunk(2)));
    close(fd);
    // Closing the descriptor releases the lock, so chunk 2 goes back to "to do".
    EXPECT_NE(Corvane("batch status " + Job()).out.find("3 done, 0 running, 0 failed, 1 to do"), std::string::npos);
}

// Slurm itself runs in make check-cluster; here a stand-in sbatch records
// what it was asked to queue.
TEST_F(Batch, SubmitQueuesTheChunksNotDoneAndAJoinThatWaitsForThem) {
    const std::string clip = SmallClip();
    // The quote, space and $ in this name test that the generated scripts quote what they name.
    const std::string out = Path("it's a $clip.mkv");  // the scripts quote what they name
    const std::string job = out + ".corvane-job";
    const auto quoted = [](const std::string& text) {  // for the shell that runs the commands
        std::string q = "'";
        // Each ' becomes '\'' inside single quotes: it's gives 'it'\''s'.
        for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    const std::string jobArg = quoted(job);
    ASSERT_EQ(Corvane("batch plan --lossless --luma 6 --chunk-seconds 3 " + clip + " " + quoted(out)).exitCode, 0);
    ASSERT_EQ(Corvane("batch run " + jobArg + " --chunk 1").exitCode, 0);
    const std::string sbatch = Path("sbatch");
    // The fake sbatch counts its calls in a file and writes its arguments, one per line, to args1,
    // args2 and so on. It prints "41+n;cluster", so the first call reports job 42 and the second
    // job 43.
    std::ofstream(sbatch) << "#!/bin/sh\nn=$(cat '" << Path("count") << "' 2>/dev/null || echo 0); n=$((n+1))\n"
                          << "echo $n > '" << Path("count") << "'\nprintf '%s\\n' \"$@\" > '" << Path("args") << "'$n\n"
                          << "echo \"$((41+n));cluster\"\n";
    // owner_all makes the script executable.
    std::filesystem::permissions(sbatch, std::filesystem::perms::owner_all);

    EXPECT_EQ(Corvane("batch submit " + jobArg).exitCode, 2);  // Slurm must be asked for
    const CommandResult r = Corvane("batch submit --slurm --sbatch " + sbatch + " " + jobArg + " -- --partition=p1");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Chunk 1 already ran, so the array covers only chunks 2 to 4.
    EXPECT_EQ(r.out, "chunks: job 42 (array 2-4)\njoin: job 43\n");
    const auto args = [&](int n) { return RunCommand("cat '" + Path("args") + std::to_string(n) + "'", dir_).out; };
    EXPECT_NE(args(1).find("--array=2-4\n--output=" + job + "/logs/chunk-%a.log\n--partition=p1\n" + job +
                           "/run-chunk.sh\n"),
              std::string::npos)
        << args(1);
    // The join waits on the chunk array's job id with afterok, and the extra partition option
    // reaches both calls.
    EXPECT_NE(args(2).find("--dependency=afterok:42\n--partition=p1\n" + job + "/join.sh\n"), std::string::npos)
        << args(2);

    // The array task's script runs its chunk wherever it starts.
    const CommandResult task = RunCommand("cd / && APPDATA='" + Path("") + "' SLURM_ARRAY_TASK_ID=3 sh " + quoted(job + "/run-chunk.sh"), dir_);
    EXPECT_EQ(task.exitCode, 0) << task.err;
    // Chunks 1 and 3 are done, and chunks 2 and 4 remain.
    EXPECT_NE(Corvane("batch status " + jobArg).out.find("2 done, 0 running, 0 failed, 2 to do"), std::string::npos);
}

}  // namespace
}  // namespace corvane
