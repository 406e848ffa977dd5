// corvane denoise on footage as people have it: streams OUT's format cannot
// hold, damaged and truncated files, a part of a clip, the encoder's quality,
// picture size changes and the command line's basics. Each case runs on a
// small clip made with ffmpeg's lavfi sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>
#include <filesystem>
#include <string>

#include "tests/support/media_tools.h"

namespace corvane {
namespace {

const std::string kPattern = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.48 ";

class Footage : public MediaTest {
protected:
    // The codec names of every stream, in order, between spaces.
    std::string Codecs(const std::string& path) const {
        std::string names = RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "'", dir_).out;
        if (!names.empty()) names.pop_back();
        std::replace(names.begin(), names.end(), '\n', ' ');
        return names;
    }

    // The checksums and times of the decoded frames of a video stream.
    std::string VideoFrames(const std::string& path, int stream = 0) const {
        return RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:" + std::to_string(stream) +
                              " -f framemd5 -",
                          dir_)
            .out;
    }

    // The picture checksums of a framemd5 listing, without the times.
    static std::string Checksums(const std::string& framemd5) {
        std::string sums;
        for (size_t at = framemd5.find("\n0,"); at != std::string::npos; at = framemd5.find("\n0,", at + 1)) {
            const size_t end = framemd5.find('\n', at + 1);
            sums += framemd5.substr(framemd5.rfind(',', end) + 2, end - framemd5.rfind(',', end) - 2) + "\n";
        }
        return sums;
    }

    // The luma samples of every frame, 16 bits each, as ffmpeg decodes them.
    std::vector<uint16_t> Luma16(const std::string& path) const {
        const std::string raw =
            RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -f rawvideo -pix_fmt gray16le -", dir_).out;
        std::vector<uint16_t> samples(raw.size() / 2);
        std::memcpy(samples.data(), raw.data(), samples.size() * 2);
        return samples;
    }

    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // A phone-style clip: H.264, AAC and a mov_text subtitle in MP4.
    std::string PhoneClip() {
        dir_.Write("subs.srt", "1\n00:00:00,000 --> 00:00:00,300\nHello\n\n2\n00:00:00,300 --> 00:00:00,480\nWorld\n");
        return MakeClip("phone.mp4", kPattern + "-f lavfi -i sine=duration=0.48 -i " + Path("subs.srt") +
                                         " -map 0 -map 1 -map 2 -c:v libx264 -c:a aac -c:s mov_text");
    }
};

TEST_F(Footage, StreamsTheFormatCannotHoldAreConvertedOrLeftOut) {
    const std::string in = PhoneClip();
    struct Case {
        std::string args, out, codecs, note;
    };
    const Case cases[] = {
        {"", "out.mkv", "h264 aac ass", "stream 2 (subtitle, mov_text) is converted to ass"},
        {"", "out.webm", "vp9 opus webvtt", "stream 1 (audio, aac) is converted to opus"},
        {"", "out.avi", "h264 aac", "stream 2 (subtitle, mov_text) is left out: the format avi cannot hold it"},
        {"--no-audio --no-subtitles", "out.mkv", "h264", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args + " " + c.out);
        const CommandResult r = Corvane("denoise -y " + c.args + " " + in + " " + Path(c.out));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Codecs(Path(c.out)), c.codecs);
        if (!c.note.empty()) {
            EXPECT_TRUE(Has(r.err, "note: " + c.note)) << r.err;
        }
        if (Has(c.codecs, "ass") || Has(c.codecs, "webvtt")) {
            const std::string text = RunCommand("ffmpeg -v error -i '" + Path(c.out) + "' -map 0:s -f srt -", dir_).out;
            EXPECT_TRUE(Has(text, "Hello") && Has(text, "World")) << text;
        }
        if (Has(c.codecs, "opus")) {
            EXPECT_GT(Lines(AudioPackets(Path(c.out))), 10u);
        }
    }
}

TEST_F(Footage, VideoStreamChoosesWhichVideoIsDenoised) {
    const std::string in = MakeClip("two.mkv", kPattern + "-f lavfi -i testsrc=size=32x24:rate=25:duration=0.48 "
                                                          "-map 0 -map 1 -c:v ffv1");
    const CommandResult r = Corvane("denoise -y --video-stream 1 " + in + " " + Path("out.mkv"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The denoised video comes first, the other is copied unchanged.
    EXPECT_EQ(Probe(Path("out.mkv"), "v", "stream=width"), "width=32\nwidth=64\n");
    const std::string copied = Checksums(VideoFrames(in, 0));
    EXPECT_EQ(Lines(copied), 12u);
    EXPECT_EQ(Checksums(VideoFrames(Path("out.mkv"), 1)), copied);
    const CommandResult bad = Corvane("denoise -y --video-stream 2 " + in + " " + Path("bad.mkv"));
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_TRUE(Has(bad.err, "has no video stream 2 (its video streams are 0 to 1)")) << bad.err;
}

// A damaged picture is concealed by the decoder and counted; --strict ends
// the run on it. A file cut short is denoised as far as it goes, with the
// count its header announced.
TEST_F(Footage, DamagedAndTruncatedInputIsCarriedOverWithAWarning) {
    const std::string checked = ReadBytes(MakeClip("checked.mkv", kPattern + "-c:v ffv1 -level 3 -slicecrc 1"));
    std::string damaged = checked;
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] = char(damaged[i] ^ 0x5a);
    dir_.Write("damaged.mkv", damaged);
    dir_.Write("truncated.mkv", checked.substr(0, checked.size() * 6 / 10));
    struct Case {
        std::string in, args, warning;
        size_t frames;
    };
    const Case cases[] = {
        {"damaged.mkv", "", Path("damaged.mkv") + "': 1 frame damaged (concealed)", 12},
        {"truncated.mkv", "", "it ends after 6 frames of the 12 its header announces", 6},
        {"truncated.mkv", "--quiet", "it ends after 6 frames", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " " + c.args);
        const CommandResult r = Corvane("denoise -y " + c.args + " " + Path(c.in) + " " + Path("out.mkv"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.err, "warning: ") && Has(r.err, c.warning)) << r.err;
        EXPECT_EQ(Lines(FrameTimes(Path("out.mkv"))), c.frames);
    }
    const CommandResult strict = Corvane("denoise -y --strict " + Path("damaged.mkv") + " " + Path("strict.mkv"));
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_TRUE(Has(strict.err, "cannot decode '" + Path("damaged.mkv") + "' at frame 6")) << strict.err;
    EXPECT_FALSE(std::filesystem::exists(Path("strict.mkv")));
}

// "Cut short" is said only where the frames' times stop before the video
// stream's length: not for an AVI whose header counts empty chunks (6
// pictures at times 0 to 25 of 26), nor for a Matroska file whose sound runs
// on after its video.
TEST_F(Footage, CompleteFilesAreNotSaidToBeCutShort) {
    const std::string gaps = MakeClip("gaps.avi", "-f lavfi -i testsrc2=size=64x48:rate=15:duration=2 -vf "
                                                  "select='not(mod(n\\,5))' -fps_mode passthrough -c:v cinepak");
    const std::string longSound = MakeClip("long.mkv", kPattern + "-f lavfi -i sine=duration=2 -c:v ffv1 -c:a flac");
    for (const std::string& in : {gaps, longSound}) {
        SCOPED_TRACE(in);
        const CommandResult r = Corvane("denoise -y " + in + " " + Path("out.mkv"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(Has(r.err, "warning")) << r.err;
    }
    EXPECT_EQ(Lines(FrameTimes(Path("out.mkv"))), 12u);
}

// --start, --duration and --frames pick the same frames as ffmpeg's -ss, -t
// and -frames:v, also between the key frames of a long-GOP H.264 clip, and
// OUT's times start at 0.
TEST_F(Footage, PartOfAClipIsFrameExactAsFfmpegCutsIt) {
    const std::string in = MakeClip("long.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1.2 -f lavfi -i "
                                                "sine=duration=1.2 -c:v libx264 -g 12 -c:a aac");
    struct Case {
        std::string ours, ffmpegs;
        size_t frames;
    };
    const Case cases[] = {
        {"--start 0.52 --frames 5", "-ss 0.52 -i " + in + " -frames:v 5", 5},
        {"--start 0:00.36 --duration 240ms", "-ss 0.36 -i " + in + " -t 0.24", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours);
        // What corvane makes of ffmpeg's cut is what it makes of the part itself.
        const std::string cut = MakeClip("cut.mkv", c.ffmpegs + " -c:v ffv1 -an");
        ASSERT_EQ(Corvane("denoise -y --lossless " + cut + " " + Path("expected.mkv")).exitCode, 0);
        const CommandResult r = Corvane("denoise -y --lossless " + c.ours + " " + in + " " + Path("part.mkv"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.err, std::to_string(c.frames) + " frames of 64x48")) << r.err;
        EXPECT_EQ(Checksums(VideoFrames(Path("part.mkv"))), Checksums(VideoFrames(Path("expected.mkv"))));
        const std::string times = FrameTimes(Path("part.mkv"));
        if (c.ours.rfind("--start", 0) == 0) {
            EXPECT_EQ(times.substr(0, times.find('\n')), "0");
        }
        EXPECT_GT(Lines(AudioPackets(Path("part.mkv"))), 0u);
    }
    const CommandResult bad = Corvane("denoise -y --start 1:75 " + in + " " + Path("bad.mkv"));
    EXPECT_TRUE(Has(bad.err, "bad value '1:75' for --start")) << bad.err;
    const CommandResult late = Corvane("denoise -y --start 5 " + in + " " + Path("late.mkv"));
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_TRUE(Has(late.err, "holds no video frame in the part asked for")) << late.err;
}

// Re-encoding in IN's codec keeps IN's quality: MPEG-2 gets IN's bit rate,
// x264 a visually lossless CRF; --quality is the encoder's own scale. The
// summary names the encoder and what it was set to.
TEST_F(Footage, ReencodingAimsAtTheInputsQuality) {
    const std::string mpeg2 = MakeClip("in.mpg", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.4 -vf "
                                                 "noise=alls=10:allf=t -c:v mpeg2video -b:v 3M -maxrate 3M -bufsize 1M");
    const std::string h264 = MakeClip("in.mp4", kPattern + "-c:v libx264");
    ASSERT_EQ(Corvane("denoise -y --lossless " + mpeg2 + " " + Path("lossless.mkv")).exitCode, 0);
    struct Case {
        std::string args, in, out, summary;
        double minPsnr;  // against the lossless result; 0: not measured
    };
    const Case cases[] = {
        {"", mpeg2, "out.mpg", "(mpeg2video ", 38},
        {"--quality 3", mpeg2, "q.mpg", "(mpeg2video qscale 3)", 38},
        {"--quality 31", mpeg2, "q31.mpg", "(mpeg2video qscale 31)", 0},
        {"", h264, "out.mp4", "(libx264 crf 18)", 0},
        {"--quality 28 --preset fast", h264, "q.mp4", "(libx264 crf 28, preset fast)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args + " " + c.out);
        const CommandResult r = Corvane("denoise -y " + c.args + " " + c.in + " " + Path(c.out));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.err, "into '" + Path(c.out) + "' " + c.summary)) << r.err;
        if (c.minPsnr > 0) {
            EXPECT_GT(Psnr(Path("lossless.mkv"), Path(c.out)), c.minPsnr);
        }
    }
    EXPECT_TRUE(Has(Corvane("denoise -y " + mpeg2 + " " + Path("x.mpg")).err, "kb/s as the input)"));
    // The coarsest quantiser is far from the input: the scale reached the encoder.
    EXPECT_LT(Psnr(Path("lossless.mkv"), Path("q31.mpg")), Psnr(Path("lossless.mkv"), Path("q.mpg")) - 6);
    const CommandResult both = Corvane("denoise -y --quality 3 --bitrate 1M " + mpeg2 + " " + Path("both.mpg"));
    EXPECT_TRUE(Has(both.err, "give one of --crf, --quality and --bitrate")) << both.err;
}

// A stream whose picture size changes (two transport streams back to back):
// the run carries on at the first size and says so once.
TEST_F(Footage, PictureSizeChangeIsScaledToTheFirstSize) {
    const std::string first = ReadBytes(MakeClip("a.ts", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 "
                                                         "-c:v libx264 -f mpegts"));
    const std::string second = ReadBytes(MakeClip("b.ts", "-f lavfi -i testsrc2=size=32x24:rate=25:duration=0.2 "
                                                          "-c:v libx264 -output_ts_offset 0.28 -f mpegts"));
    dir_.Write("ab.ts", first + second);
    for (const std::string settings : {"", "--dynamic"}) {
        SCOPED_TRACE(settings);
        const CommandResult r = Corvane("denoise -y " + settings + " " + Path("ab.ts") + " " + Path("out.mkv"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.err, "warning: '" + Path("ab.ts") + "': the picture size changes at frame 6 (from 64x48 "
                                                                "to 32x24); such frames are scaled to 64x48"))
            << r.err;
        std::string sizes;
        for (int i = 0; i < 10; ++i) sizes += "width=64\nheight=48\n";
        EXPECT_EQ(Probe(Path("out.mkv"), "v:0", "frame=width,height"), sizes);
    }
}

// A still image in and out: one picture, written as an image file in the
// codec its name says; from a video, the first picture of the part.
TEST_F(Footage, StillImagesInAndOut) {
    const std::string clean = MakeClip("clean.png", "-f lavfi -i gradients=size=64x48:seed=1 -frames:v 1");
    const std::string photo = MakeClip("photo.png", "-i " + clean + " -vf noise=alls=20");
    const std::string jpeg = MakeClip("photo.jpg", "-i " + photo + " -q:v 2");
    const std::string video = MakeClip("clip.mkv", kPattern + "-c:v ffv1");
    struct Case {
        std::string args, out, stream;
    };
    const Case cases[] = {
        {photo, "out.png", "codec_name=png\npix_fmt=rgba\n"},
        {jpeg, "out.jpg", "codec_name=mjpeg\npix_fmt=yuvj444p\n"},
        {"--start 0.2 " + video, "frame.png", "codec_name=png\npix_fmt=rgb24\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const CommandResult r = Corvane("denoise -y " + c.args + " " + Path(c.out));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.err, "1 frame of 64x48")) << r.err;
        EXPECT_EQ(Probe(Path(c.out), "v:0", "stream=codec_name,pix_fmt"), c.stream);
    }
    // The grain is gone: the result is nearer the clean picture than the photo was.
    EXPECT_GT(Psnr(clean, Path("out.png")), Psnr(clean, photo) + 2);
    // The picture at 0.2 s, as denoising ffmpeg's cut at 0.2 s gives it.
    const std::string cut = MakeClip("cut.png", "-ss 0.2 -i " + video + " -frames:v 1");
    ASSERT_EQ(Corvane("denoise -y " + cut + " " + Path("expected.png")).exitCode, 0);
    EXPECT_EQ(Psnr(Path("expected.png"), Path("frame.png")), HUGE_VAL);
}

TEST_F(Footage, HelpVersionQuietAndMachineProgress) {
    for (const std::string command : {"-h", "denoise -h", "demo -h", "profiles -h", "suggest -h"}) {
        const CommandResult r = Corvane(command);
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_TRUE(Has(r.out, "usage: corvane")) << command << ": " << r.out;
    }
    const CommandResult version = Corvane("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("corvane ", 0), 0u) << version.out;

    const std::string in = MakeClip("in.mkv", kPattern + "-c:v ffv1");
    const CommandResult quiet = Corvane("denoise -y --quiet --progress " + Path("progress.txt") + " " + in + " " +
                                        Path("out.mkv"));
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
    const std::string progress = ReadBytes(Path("progress.txt"));
    const std::string last = progress.substr(progress.rfind("frame="));
    EXPECT_EQ(last.rfind("frame=12\nfps=", 0), 0u) << progress;
    for (const char* key : {"\nout_time_us=480000\n", "\nout_time=00:00:00.480000\n", "\ntotal_size=", "\nspeed="}) {
        EXPECT_TRUE(Has(last, key)) << key << " in " << last;
    }
    EXPECT_EQ(last.substr(last.size() - 13), "progress=end\n");
    // Progress on standard output, beside OUT in a file.
    const CommandResult piped = Corvane("denoise -y --progress - " + in + " " + Path("out2.mkv"));
    EXPECT_TRUE(Has(piped.out, "progress=end\n")) << piped.out;
    EXPECT_TRUE(Has(Corvane("denoise -y --progress - " + in + " -").err, "would share standard output"));
}

// 10-bit video keeps its precision: a 720-level gradient keeps its levels,
// and the samples the 8-bit filter leaves alone come back bit for bit.
TEST_F(Footage, TenBitVideoKeepsItsPrecision) {
    const std::string in = MakeClip("gradient.mkv", "-f lavfi -i nullsrc=size=720x8:rate=25:duration=0.08,format="
                                                    "yuv420p10le,geq=lum=64+X:cb=512:cr=512 -c:v ffv1");
    const CommandResult r = Corvane("denoise -y --luma 0 --color 0 --spot 0 --sharp 1 " + in + " " + Path("out.mkv"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Probe(Path("out.mkv"), "v:0", "stream=pix_fmt"), "pix_fmt=yuv420p10le\n");
    const std::vector<uint16_t> before = Luma16(in), after = Luma16(Path("out.mkv"));
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(before.size(), size_t(720 * 8 * 2));
    size_t exact = 0, close = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        exact += after[i] == before[i];
        close += std::abs(int(after[i]) - int(before[i])) <= 4 << 6;  // one 8-bit step, in 16-bit units
    }
    // Through 8 bits, three samples in four would move.
    EXPECT_GT(exact, before.size() * 9 / 10);
    EXPECT_EQ(close, before.size());
    EXPECT_GE(std::set<uint16_t>(after.begin(), after.end()).size(), 700u);
}

// Interlaced video is denoised field by field: a clip whose bottom field is
// flat grey under a noisy top field keeps its bottom field flat, and OUT
// keeps the field order. Frame by frame (--interlaced no) the fields mix.
TEST_F(Footage, InterlacedVideoIsDenoisedFieldByField) {
    const std::string in = MakeClip(
        "fields.mkv", kPattern + "-vf format=gray,geq=lum='if(mod(Y\\,2)\\,128\\,random(1)*255)',format=yuv444p,"
                                 "setfield=tff -c:v ffv1");
    ASSERT_EQ(Probe(in, "v:0", "stream=field_order"), "field_order=tb\n");
    const auto bottomRange = [&](const std::string& path) {
        const std::string raw = RunCommand("ffmpeg -nostdin -v error -i '" + path +
                                               "' -vf field=bottom -f rawvideo -pix_fmt gray -",
                                           dir_)
                                    .out;
        const auto [low, high] = std::minmax_element(raw.begin(), raw.end(), [](char a, char b) {
            return uint8_t(a) < uint8_t(b);
        });
        return raw.empty() ? -1 : int(uint8_t(*high)) - int(uint8_t(*low));
    };
    ASSERT_EQ(bottomRange(in), 0);
    struct Case {
        std::string args, fieldOrder;
        bool flat;
    };
    for (const Case& c : {Case{"", "tb", true}, Case{"--dynamic --vhs", "tb", true}, Case{"--interlaced no", "", false}}) {
        SCOPED_TRACE(c.args);
        const CommandResult r = Corvane("denoise -y --lossless " + c.args + " " + in + " " + Path("out.mkv"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const int range = bottomRange(Path("out.mkv"));
        if (c.flat) {
            EXPECT_LE(range, 1);
        } else {
            EXPECT_GT(range, 8);
        }
        if (!c.fieldOrder.empty()) {
            EXPECT_EQ(Probe(Path("out.mkv"), "v:0", "stream=field_order"), "field_order=" + c.fieldOrder + "\n");
        }
    }
}

// Tape-style sources: 720x576 MPEG-2 top field first and DV bottom field
// first come out interlaced in the same order.
TEST_F(Footage, TapeSourcesStayInterlacedInTheirFieldOrder) {
    const std::string source = "-f lavfi -i testsrc2=size=720x576:rate=25:duration=0.08 -vf noise=alls=10:allf=t ";
    const std::string mpeg2 = MakeClip("tape.mpg", source + "-flags +ildct+ilme -top 1 -c:v mpeg2video -b:v 8M");
    const std::string dv = MakeClip("tape.dv", source + "-pix_fmt yuv420p -c:v dvvideo");
    struct Case {
        std::string in, out, frame;  // the flags of a frame
    };
    for (const Case& c : {Case{mpeg2, "out.mpg", "interlaced_frame=1\ntop_field_first=1\n"},
                          Case{dv, "out.dv", "interlaced_frame=1\ntop_field_first=0\n"}}) {
        SCOPED_TRACE(c.in);
        const CommandResult r = Corvane("denoise -y --vhs " + c.in + " " + Path(c.out));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Probe(Path(c.out), "v:0", "frame=interlaced_frame,top_field_first"), c.frame + c.frame);
        EXPECT_EQ(Probe(Path(c.out), "v:0", "stream=field_order"), Probe(c.in, "v:0", "stream=field_order"));
    }
}

}  // namespace
}  // namespace corvane
