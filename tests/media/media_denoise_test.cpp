// corvane denoise on video files, run as a user runs it, on short synthetic
// clips made with the ffmpeg program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/media_tools.h"

namespace corvane {
namespace {

// A dozen frames of a moving test pattern with fine grain, as noise to remove.
const std::string kPattern = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.48 ";
const std::string kGrain = "noise=alls=12:allf=t";
// Every setting at zero and the sharpness at 1: the filter changes nothing
// beyond its own colour round trip.
const std::string kNoOp = "--luma 0 --color 0 --spot 0 --sharp 1 ";

class MediaDenoise : public MediaTest {};

TEST_F(MediaDenoise, H264WithAacInMp4KeepsFramesTimesTagsAndSound) {
    const std::string in = MakeClip(
        "in.mp4", kPattern + "-f lavfi -i sine=frequency=440:duration=0.48 -vf " + kGrain +
                      ",setsar=4/3 -c:v libx264 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 "
                      "-color_trc bt709 -color_range tv -c:a aac -shortest -metadata title=Holiday");
    const CommandResult r = Corvane("denoise " + in + " " + Path("out.mp4"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Not a terminal, and too short for a progress line: the summary, then the
    // settings suggested for the clip, as nothing else chose them (the
    // pattern's saturated colours clip most of the grain; the few tiles left
    // give a rough reading, which still treats the noisy luma).
    EXPECT_EQ(Lines(r.err), 2u) << r.err;
    EXPECT_NE(r.err.find("12 frames of 64x48"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("settings from the suggestion for this clip (noise "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--luma 0 "), std::string::npos) << r.err;
    const std::string out = Path("out.mp4");
    const std::string video = "width,height,pix_fmt,sample_aspect_ratio,color_space,color_range,color_primaries,"
                              "color_transfer,codec_name,avg_frame_rate";
    EXPECT_EQ(Probe(out, "v:0", "stream=" + video), Probe(in, "v:0", "stream=" + video));
    EXPECT_EQ(FrameTimes(out), FrameTimes(in));
    EXPECT_EQ(Lines(FrameTimes(out)), 12u);
    const std::string sound = AudioPackets(in);
    EXPECT_GT(Lines(sound), 10u);
    EXPECT_EQ(AudioPackets(out), sound);
    EXPECT_EQ(Probe(out, "v:0", "format_tags=title"), "TAG:title=Holiday\n");
}

TEST_F(MediaDenoise, Ffv1InMkvAtOddSizesKeepsEverySize) {
    struct Case {
        const char* size;
        const char* format;
    };
    for (const Case& c : {Case{"65x49", "yuv420p"}, Case{"33x17", "yuv444p"}, Case{"17x31", "yuv422p10le"}}) {
        SCOPED_TRACE(std::string(c.size) + " " + c.format);
        const std::string in = MakeClip("in.mkv", kPattern + "-vf scale=" + std::string(c.size) + "," + kGrain +
                                                       " -pix_fmt " + c.format + " -c:v ffv1");
        const CommandResult r = Corvane("denoise -y " + kBuiltInOptions + in + " " +
                                        Path("out.mkv"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string video = "width,height,pix_fmt,codec_name,color_space,color_range";
        EXPECT_EQ(Probe(Path("out.mkv"), "v:0", "stream=" + video), Probe(in, "v:0", "stream=" + video));
        EXPECT_EQ(FrameTimes(Path("out.mkv")), FrameTimes(in));
        // The filter did its work: the grain is lower than in the input.
        EXPECT_LT(Psnr(in, Path("out.mkv")), 60.0);
    }
}

// With nothing to remove, the picture comes back as ffmpeg's own conversion
// to BGRA and back with the same matrix and range returns it. Reading or
// writing with the wrong matrix or range costs some 5 to 14 dB here.
TEST_F(MediaDenoise, NothingToRemoveComesBackAsFfmpegsOwnRoundTrip) {
    struct Case {
        const char* space;   // tag
        const char* matrix;  // libswscale's name for it
        const char* range;
    };
    const Case cases[] = {
        {"bt709", "bt709", "tv"}, {"bt470bg", "bt601", "tv"}, {"bt709", "bt709", "pc"}, {"bt2020nc", "bt2020", "tv"}};
    for (const Case& c : cases) {
        const std::string tags = std::string(c.space) + "/" + c.range;
        SCOPED_TRACE(tags);
        const std::string colours = std::string("out_color_matrix=") + c.matrix + ":out_range=" + c.range;
        const std::string in =
            MakeClip("in.mkv", kPattern + "-vf scale=" + colours + ",format=yuv420p -colorspace " + c.space +
                                   " -color_range " + c.range + " -c:v ffv1");
        const std::string reference = MakeClip(
            "reference.mkv", "-i " + in + " -vf scale=in_color_matrix=" + c.matrix + ":in_range=" + c.range +
                                 ",format=bgra,scale=" + colours + ",format=yuv420p -c:v ffv1");
        const CommandResult r = Corvane("denoise -y " + kNoOp + in + " " + Path("out.mkv"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Probe(Path("out.mkv"), "v:0", "stream=color_space,color_range"),
                  Probe(in, "v:0", "stream=color_space,color_range"));
        const double ours = Psnr(in, Path("out.mkv")), ffmpegs = Psnr(in, reference);
        std::printf("  %-12s corvane %.2f dB, ffmpeg's round trip %.2f dB\n", tags.c_str(), ours, ffmpegs);
        EXPECT_GT(ours, ffmpegs - 1.0);
    }
}

// BGRA frames in a video file reach the filter exactly as raw frames do,
// and the results come out in order, whether several instances filter side
// by side or dynamic reduction sends every frame through one; the Denoiser
// inside the tool and the plug-in (--plugin) give the same frames, also
// field by field.
TEST_F(MediaDenoise, VideoFramesMeetThePluginAsRawFramesDo) {
    const std::string source = kPattern + "-vf " + kGrain + " -pix_fmt bgra";
    const std::string raw = MakeClip("in.bgra", source + " -f rawvideo");
    const std::string in = MakeClip("in.mkv", source + " -c:v ffv1");
    const std::string toRaw = " --format rawvideo --codec rawvideo " + in + " ";
    // Field by field from planar pictures (the fields of a packed picture
    // are converted whole, not in place).
    const std::string planar = MakeClip("in444.mkv", kPattern + "-vf " + kGrain + " -pix_fmt yuv444p -c:v ffv1");
    const std::string fieldsToRaw = " --interlaced tff --format rawvideo --codec rawvideo " + planar + " ";
    struct Case {
        std::string settings, instances;
    };
    for (const Case& c : {Case{"", "--threads 3"}, Case{"--dynamic --vhs", ""}}) {
        SCOPED_TRACE(c.settings + c.instances);
        CommandResult r = Corvane("denoise -y --raw --size 64x48 --plugin " + c.settings + " " + raw + " " +
                                  Path("plugin.bgra"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string expected = ReadBytes(Path("plugin.bgra"));
        ASSERT_EQ(expected.size(), size_t(64 * 48 * 4 * 12));
        EXPECT_NE(expected, ReadBytes(raw));
        for (const std::string route : {"", "--plugin "}) {
            SCOPED_TRACE(route);
            r = Corvane("denoise -y --raw --size 64x48 " + route + c.settings + " " + raw + " " + Path("raw.bgra"));
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(ReadBytes(Path("raw.bgra")) == expected);
            r = Corvane("denoise -y " + route + c.settings + " " + c.instances + toRaw + Path("out.bgra"));
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(ReadBytes(Path("out.bgra")) == expected);
        }
        r = Corvane("denoise -y " + c.settings + fieldsToRaw + Path("fields.bgra"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Corvane("denoise -y --plugin " + c.settings + fieldsToRaw + Path("plugin-fields.bgra"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadBytes(Path("fields.bgra")).size(), size_t(64 * 48 * 3 * 12));  // OUT keeps IN's 4:4:4
        EXPECT_TRUE(ReadBytes(Path("fields.bgra")) == ReadBytes(Path("plugin-fields.bgra")));
    }
}

TEST_F(MediaDenoise, PipesCarryMatroskaAndFragmentedMp4) {
    const std::string in = MakeClip("in.mkv", kPattern + "-c:v ffv1");
    for (const char* format : {"matroska", "mp4"}) {
        SCOPED_TRACE(format);
        const CommandResult r = Corvane(std::string("denoise --format ") + format + " - - <" + in + " >" +
                                        Path("out.video"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("into standard output"), std::string::npos) << r.err;
        EXPECT_EQ(Lines(FrameTimes(Path("out.video"))), 12u);
    }
}

TEST_F(MediaDenoise, RotationAndAspectRatioStayWithTheVideo) {
    const std::string plain = MakeClip("plain.mp4", kPattern + "-vf setsar=16/11 -c:v libx264");
    const std::string in = MakeClip("in.mp4", "-i " + plain + " -c copy -metadata:s:v:0 rotate=90");
    ASSERT_NE(Probe(in, "v:0", "stream_side_data=rotation").find("rotation=90"), std::string::npos);
    const CommandResult r = Corvane("denoise --preset ultrafast --crf 30 " + in + " " + Path("out.mp4"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Probe(Path("out.mp4"), "v:0", "stream_side_data=rotation"), Probe(in, "v:0", "stream_side_data=rotation"));
    EXPECT_EQ(Probe(Path("out.mp4"), "v:0", "stream=sample_aspect_ratio"), "sample_aspect_ratio=16:11\n");
}

TEST_F(MediaDenoise, EncoderChoices) {
    const std::string in = MakeClip("in.mp4", kPattern + "-c:v libx264");
    struct Case {
        std::string args, out, codec;
    };
    const Case cases[] = {
        {"", "out.mkv", "h264"},                                // the input's codec
        {"--lossless", "out.mkv", "ffv1"},                      // FFV1 where the format holds it
        {"--codec mpeg4 --bitrate 200k", "out.avi", "mpeg4"},   // a codec of the user's choice
        {"--codec h264 --preset veryfast --crf 18", "out.mp4", "h264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CommandResult r = Corvane("denoise -y " + c.args + " " + in + " " + Path(c.out));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Probe(Path(c.out), "v:0", "stream=codec_name"), "codec_name=" + c.codec + "\n");
    }
    // --lossless into MP4 takes H.264's lossless mode: nothing to remove
    // then comes back exactly as the colour round trip of the filter left it.
    ASSERT_EQ(Corvane("denoise --lossless " + kNoOp + in + " " + Path("lossless.mp4")).exitCode, 0);
    ASSERT_EQ(Corvane("denoise --lossless " + kNoOp + in + " " + Path("lossless.mkv")).exitCode, 0);
    EXPECT_EQ(Psnr(Path("lossless.mkv"), Path("lossless.mp4")), HUGE_VAL);

    // MPEG-2 counts time in frames, not in the 90 kHz ticks of a transport
    // stream; the frames keep their times all the same.
    const std::string ts = MakeClip("in.ts", kPattern + "-c:v mpeg2video");
    ASSERT_EQ(Corvane("denoise " + ts + " " + Path("out.ts")).exitCode, 0);
    EXPECT_NE(Probe(Path("out.ts"), "v:0", "stream=codec_name").find("=mpeg2video"), std::string::npos);
    EXPECT_EQ(FrameTimes(Path("out.ts")), FrameTimes(ts));
}

TEST_F(MediaDenoise, BadInputGivesAOneLineErrorAndLeavesNoOutput) {
    const std::string good = MakeClip("good.mkv", kPattern + "-c:v ffv1");
    const std::string sound = MakeClip("sound.m4a", "-f lavfi -i sine=duration=0.2 -c:a aac");
    const std::string text = dir_.Write("notes.mp4", "not a video\n");
    const std::string huge = dir_.Write("huge.y4m", "YUV4MPEG2 W65535 H65535 F25:1 C420jpeg\nFRAME\nabc");
    // A checksum error inside the sixth of twelve pictures.
    std::string damaged = ReadBytes(MakeClip("checked.mkv", kPattern + "-c:v ffv1 -level 3 -slicecrc 1"));
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] = char(damaged[i] ^ 0x5a);
    dir_.Write("damaged.mkv", damaged);
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {Path("missing.mp4") + " OUT.mkv", "cannot open '" + Path("missing.mp4") + "': No such file"},
        {text + " OUT.mkv", "cannot open '" + text + "': Invalid data"},
        {sound + " OUT.mkv", "'" + sound + "' has no video stream"},
        {huge + " OUT.mkv", "cannot open '" + huge + "': picture size 65535x65535 is too large"},
        {"--strict " + Path("damaged.mkv") + " OUT.mkv", "cannot decode '" + Path("damaged.mkv") + "' at frame "},
        {"--codec nosuch " + good + " OUT.mkv", "no encoder 'nosuch'"},
        {"--codec ffv1 " + good + " OUT.mp4", "the format mp4 cannot hold ffv1"},
        {"--codec mpeg4 --crf 20 " + good + " OUT.avi", "the encoder mpeg4 has no --crf"},
        {"--codec mpeg4 --lossless " + good + " OUT.avi", "the encoder mpeg4 has no lossless mode"},
        {"--format nosuch " + good + " OUT.mkv", "unknown output format 'nosuch'"},
        {good + " OUT.unknown", "cannot tell the output format"},
        {good + " OUT.m3u8", "writes files of its own"},
        {good + " -", "give --format NAME for standard output"},
        {"--threads 0 " + good + " OUT.mkv", "bad value '0' for --threads"},
        {"--size 64x48 " + good + " OUT.mkv", "--raw input only"},
        {good + " " + Path("no/such/folder/OUT.mkv"), "cannot create a temporary file"},
    };
    for (const Case& c : cases) {
        std::string args = c.args;
        const size_t out = args.find("OUT");
        if (out != std::string::npos && args[out - 1] == ' ') args.replace(out, 3, Path("OUT"));
        const CommandResult r = Corvane("denoise " + args);
        EXPECT_NE(r.exitCode, 0) << args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << args << " -> " << r.err;
        // A run that got going has said where its settings came from first.
        EXPECT_EQ(LinesAfterSettings(r.err), 1u) << r.err;
        for (const std::string& name : Files()) {
            EXPECT_EQ(name.rfind("OUT", 0), std::string::npos) << args << " left " << name;
        }
    }
}

// Ctrl-C while the tool waits for the rest of a clip from a pipe: it stops at
// once, says so, and neither OUT nor its temporary file stays behind.
TEST_F(MediaDenoise, InterruptLeavesNoOutput) {
    const std::string clip = ReadBytes(MakeClip("clip.mkv", kPattern + "-c:v ffv1"));
    const std::string fifo = Path("in.mkv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t tool = fork();
    ASSERT_GE(tool, 0);
    if (tool == 0) {
        const std::string err = Path("stderr.txt");
        freopen(err.c_str(), "w", stderr);
        execl(CORVANE_TOOL, CORVANE_TOOL, "denoise", fifo.c_str(), Path("out.mkv").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const int feed = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, clip.data(), clip.size() / 2), ssize_t(clip.size() / 2));
    // Wait until the output has been started, then interrupt.
    bool started = false;
    for (int i = 0; i < 200 && !started; ++i) {
        for (const std::string& name : Files()) started |= name.rfind("out.mkv.", 0) == 0;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(started);
    kill(tool, SIGINT);
    int status = 0;
    waitpid(tool, &status, 0);
    close(feed);
    // Ended by the signal, as a shell sees Ctrl-C (130) and a script stops.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_NE(ReadBytes(Path("stderr.txt")).find("interrupted; '" + Path("out.mkv") + "' was not written"),
              std::string::npos);
    for (const std::string& name : Files()) EXPECT_EQ(name.rfind("out.mkv", 0), std::string::npos) << name;
}

TEST_F(MediaDenoise, DemoShowsTheFilterOnAVideoFile) {
    const std::string in = MakeClip("in.mkv", kPattern + "-vf " + kGrain + " -c:v ffv1");
    const CommandResult r = Corvane("demo --frames 4 --out " + Path("demo") + " " + in);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("4 frames of 64x48 from '" + in + "'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("against the input"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(Path("demo/before.png")).substr(1, 3), "PNG");
    EXPECT_EQ(ReadBytes(Path("demo/after.png")).substr(1, 3), "PNG");
    EXPECT_FALSE(std::filesystem::exists(Path("demo/clean.png")));
}

}  // namespace
}  // namespace corvane
