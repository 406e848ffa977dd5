// Containers whose clock may jump (MPEG-TS, MPEG-PS): times continued over
// the jump as ffmpeg continues them, so that no frame is left out for it;
// other containers keep their times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/corvane/media/time_continuity.h"
#include "tests/support/media_tools.h"

namespace corvane {
namespace {

using app::media::TimeContinuity;

struct FormatFree {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};

// A container of `format` with a video stream (0) and a sound stream (1),
// both timed in 1/90000 s as MPEG streams are.
std::unique_ptr<AVFormatContext, FormatFree> Container(const char* format) {
    std::unique_ptr<AVFormatContext, FormatFree> context(avformat_alloc_context());
    context->iformat = av_find_input_format(format);
    for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        AVStream* stream = avformat_new_stream(context.get(), nullptr);
        stream->codecpar->codec_type = type;
        stream->time_base = {1, 90000};
    }
    return context;
}

constexpr int64_t kFrame = 3600;  // 1/25 s

constexpr int kFirst = 10;  // frames of the first recording

// Video packets of one frame each: kFirst from `start`, then three from
// `restart` (the second recording); the times they come out with.
std::vector<int64_t> Continued(const char* format, int64_t start, int64_t restart) {
    auto container = Container(format);
    TimeContinuity continuity(*container);
    std::vector<int64_t> times;
    for (int i = 0; i < kFirst + 3; ++i) {
        AVPacket packet{};
        packet.stream_index = 0;
        packet.dts = i < kFirst ? start + i * kFrame : restart + (i - kFirst) * kFrame;
        packet.pts = packet.dts + kFrame;  // a B-frame's distance stays as it is
        packet.duration = kFrame;
        continuity.Continue(packet, container->streams[0]->time_base);
        EXPECT_EQ(packet.pts - packet.dts, kFrame);
        times.push_back(packet.dts);
    }
    return times;
}

TEST(TimeContinuity, JumpsOfMpegClocksAreContinuedAndOtherTimesKept) {
    const int64_t t = 126000;  // 1.4 s, where ffmpeg's MPEG-TS clips start
    const int64_t second = 90000;
    struct Case {
        const char* format;
        int64_t restart;
        bool continued;
    };
    const Case cases[] = {
        {"mpegts", t, true},                         // a second recording from its own start
        {"mpeg", t, true},                           // the same in MPEG-PS
        {"mpegts", t + (kFirst - 1) * kFrame, false},      // a frame back: within a tenth of a second
        {"mpegts", t + kFirst * kFrame + 20 * second, true},  // twenty seconds on
        {"mpegts", t + kFirst * kFrame + 5 * second, false},  // five seconds on: a gap, kept
        {"matroska", t, false},                      // no jumps in its clock: kept as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.restart));
        const std::vector<int64_t> times = Continued(c.format, t, c.restart);
        for (int i = kFirst; i < kFirst + 3; ++i) {
            EXPECT_EQ(times[size_t(i)], c.continued ? t + i * kFrame : c.restart + (i - kFirst) * kFrame) << i;
        }
    }
}

// One jump moves every stream: the sound that meets it after the video
// keeps its place beside the pictures.
TEST(TimeContinuity, OneJumpMovesEveryStream) {
    auto container = Container("mpegts");
    TimeContinuity continuity(*container);
    const auto send = [&](int stream, int64_t dts) {
        AVPacket packet{};
        packet.stream_index = stream;
        packet.dts = packet.pts = dts;
        packet.duration = kFrame;
        continuity.Continue(packet, container->streams[stream]->time_base);
        return packet.dts;
    };
    for (int i = 0; i < 25; ++i) {
        send(0, i * kFrame);
        send(1, i * kFrame);
    }
    EXPECT_EQ(send(0, 0), 25 * kFrame);
    EXPECT_EQ(send(1, 0), 25 * kFrame);
    EXPECT_EQ(send(1, kFrame), 26 * kFrame);
    EXPECT_EQ(continuity.jumps(), 1);
}

class JoinedRecordings : public MediaTest {};

// Two recordings joined with cat: every frame of both comes out, in time
// order, with the sound of both, as ffmpeg carries them.
TEST_F(JoinedRecordings, EveryFrameOfBothIsKept) {
    for (const char* format : {"ts", "mpg"}) {
        SCOPED_TRACE(format);
        const std::string part = ReadBytes(MakeClip(std::string("part.") + format,
                                                    "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i "
                                                    "sine=duration=1 -c:v mpeg2video -c:a mp2"));
        dir_.Write(std::string("joined.") + format, part + part);
        const std::string joined = Path(std::string("joined.") + format);
        const CommandResult r = Corvane("denoise -y --luma 10 " + joined + " " + Path("out.mkv"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        const std::string ffmpeg = Path("ffmpeg.mkv");
        RunCommand("ffmpeg -nostdin -v error -y -i " + joined + " -c:v ffv1 -c:a copy " + ffmpeg, dir_);
        const std::string times = FrameTimes(Path("out.mkv"));
        EXPECT_EQ(Lines(times), Lines(FrameTimes(ffmpeg)));
        EXPECT_GE(Lines(times), 49u);
        // In time order, one frame apart (OUT's times are milliseconds).
        std::vector<int64_t> pts;
        for (size_t at = 0; at < times.size(); at = times.find('\n', at) + 1) pts.push_back(std::stoll(times.substr(at)));
        for (size_t i = 1; i < pts.size(); ++i) EXPECT_EQ(pts[i] - pts[i - 1], 40) << i;
        EXPECT_EQ(Lines(AudioPackets(Path("out.mkv"))), Lines(AudioPackets(ffmpeg)));
    }
}

}  // namespace
}  // namespace corvane
