// The tool's frame pipeline with small sources, filters and sinks of its
// own: frames come out in order through several lanes, fields reach their
// instances, any failure or an interrupt ends the run (also with a thread
// blocked on a pipe), and raw frames cross pipes bottom-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "apps/corvane/frame_pipeline.h"
#include "apps/corvane/raw_frames.h"

namespace corvane::app {
namespace {

constexpr FrameGeometry kGeometry{5, 6, 24};  // rows 4 bytes longer than the pixels; bottom-up in the pipeline

// Writes into each row of the result its source row's first byte plus the
// instance's number, and may fail at a chosen frame.
class MarkingFilter final : public FrameFilter {
public:
    MarkingFilter(int id, int failAt, std::atomic<int>& frames) : id_(id), failAt_(failAt), frames_(frames) {}
    bool Render(const ConstPicture& source, const Picture& result, const TFilterSettings&,
                std::string& error) override {
        if (++frames_ == failAt_) {
            error = "the filter gave up";
            return false;
        }
        EXPECT_EQ(source.order, RowOrder::BottomUp);
        // Uneven work, so that lanes finish out of order.
        std::this_thread::sleep_for(std::chrono::microseconds((source.pixels[0] * 37) % 500));
        for (int y = 0; y < source.height; ++y) {
            std::memset(result.Row(y), source.Row(y)[0] + id_, 4 * size_t(source.width));
        }
        return true;
    }

private:
    int id_, failAt_;
    std::atomic<int>& frames_;
};

struct Passed final : PassedItem {
    int64_t after = 0;
};

// `count` frames whose rows hold their number; after every third frame an
// item to pass. Fails at frame `failAt` (0: never).
class CountingSource final : public FrameSource {
public:
    CountingSource(int count, int failAt) : count_(count), failAt_(failAt) {}
    void Run(FramePipeline& pipeline) override {
        for (int n = 1; n <= count_; ++n) {
            if (n == failAt_) return pipeline.Fail("the source gave up");
            PipelineFrame* frame = pipeline.Take();
            if (frame == nullptr) return;
            std::memset(frame->source, n, size_t(kGeometry.rowBytes) * kGeometry.height);
            frame->number = n;
            if (!pipeline.Send(*frame)) return;
            if (n % 3 == 0) {
                auto item = std::make_unique<Passed>();
                item->after = n;
                if (!pipeline.Pass(std::move(item))) return;
            }
        }
    }

private:
    int count_, failAt_;
};

// Records what it is given, as text: "1 2 3 p3 4 ...", and each frame's rows.
class RecordingSink final : public FrameSink {
public:
    explicit RecordingSink(int failAt = 0) : failAt_(failAt) {}
    bool Write(const PipelineFrame& frame, std::string& error) override {
        if (frame.number == failAt_) {
            error = "the sink gave up";
            return false;
        }
        order += std::to_string(frame.number) + " ";
        std::vector<uint8_t> rows;
        for (int y = 0; y < kGeometry.height; ++y) rows.push_back(frame.result[y * kGeometry.rowBytes]);
        results.push_back(rows);
        return true;
    }
    bool WritePassed(PassedItem& item, std::string&) override {
        order.append("p").append(std::to_string(static_cast<Passed&>(item).after)).append(" ");
        return true;
    }
    bool Finish(std::string&) override {
        finished = true;
        return true;
    }
    std::string order;
    std::vector<std::vector<uint8_t>> results;
    bool finished = false;

private:
    int failAt_;
};

PipelineSetup MarkingSetup(int lanes, int fields, int filterFailsAt, std::atomic<int>& filtered, int& nextId) {
    PipelineSetup setup;
    setup.geometry = kGeometry;
    setup.fields = fields;
    setup.makeFilter = [&filtered, &nextId, filterFailsAt](std::string&) {
        const int id = nextId++;
        return std::make_unique<MarkingFilter>(id, filterFailsAt, filtered);
    };
    std::string error;
    EXPECT_TRUE(MakeFilters(setup, lanes, error));
    return setup;
}

TEST(FramePipeline, FramesAndPassedItemsComeOutInTheInputsOrderThroughEveryLane) {
    std::atomic<int> filtered{0};
    int nextId = 0;
    FramePipeline pipeline(MarkingSetup(3, 1, 0, filtered, nextId));
    CountingSource source(20, 0);
    RecordingSink sink;
    std::string error;
    ASSERT_EQ(pipeline.Run(source, sink, error), PipelineResult::Done) << error;
    std::string expected;
    for (int n = 1; n <= 20; ++n) {
        expected += std::to_string(n) + " ";
        if (n % 3 == 0) expected.append("p").append(std::to_string(n)).append(" ");
    }
    EXPECT_EQ(sink.order, expected);
    EXPECT_EQ(pipeline.framesWritten(), 20);
    EXPECT_TRUE(sink.finished);
    // Every row was filtered by one of the three instances.
    for (size_t i = 0; i < sink.results.size(); ++i) {
        for (uint8_t row : sink.results[i]) EXPECT_TRUE(row >= i + 1 && row <= i + 3) << i << " " << int(row);
    }
}

// A field is every other row of the picture, top line first: in a bottom-up
// frame of an odd height the top line is the last row, and the row left
// over by two fields is never filtered.
TEST(FramePipeline, EachFieldGoesToItsOwnInstance) {
    for (const int height : {6, 5}) {
        SCOPED_TRACE(height);
        std::atomic<int> filtered{0};
        int nextId = 0;
        PipelineSetup setup = MarkingSetup(2, 2, 0, filtered, nextId);
        setup.geometry.height = height;
        FramePipeline pipeline(std::move(setup));
        CountingSource source(4, 0);
        RecordingSink sink;
        std::string error;
        ASSERT_EQ(pipeline.Run(source, sink, error), PipelineResult::Done) << error;
        ASSERT_EQ(sink.results.size(), 4u);
        for (size_t i = 0; i < sink.results.size(); ++i) {
            const uint8_t number = uint8_t(i + 1);
            for (int topDown = 0; topDown < height; ++topDown) {
                const uint8_t row = sink.results[i][size_t(height - 1 - topDown)];
                if (topDown == 2 * (height / 2)) {
                    EXPECT_EQ(row, 0) << "the left-over row was written";
                    continue;
                }
                // Instances 0 and 2 take the first field, 1 and 3 the second.
                const int id = row - number;
                EXPECT_TRUE(id >= 0 && id < 4 && id % 2 == topDown % 2) << "frame " << i << " row " << topDown << ": " << id;
            }
        }
    }
}

// Holds `delay` frames back, then gives each back with its rows marked as
// MarkingFilter marks them; Flush makes the held frames due.
class DelayingFilter final : public FrameFilter {
public:
    DelayingFilter(int id, int delay) : id_(id), delay_(delay) {}
    bool Render(const ConstPicture&, const Picture&, const TFilterSettings&, std::string& error) override {
        error = "frames go through Submit";
        return false;
    }
    int32_t Delay() const override { return delay_; }
    bool Submit(const ConstPicture& source, const TFilterSettings&, std::string&) override {
        std::vector<uint8_t> rows;
        for (int y = 0; y < source.height; ++y) rows.push_back(*source.Row(y));
        held_.push_back(rows);
        return true;
    }
    bool Receive(const Picture& result, bool& received, std::string&) override {
        received = !held_.empty() && (flushed_ || int(held_.size()) > delay_);
        if (!received) return true;
        for (int y = 0; y < result.height; ++y) {
            std::memset(result.Row(y), held_.front()[size_t(y)] + id_, 4 * size_t(result.width));
        }
        held_.erase(held_.begin());
        return true;
    }
    void Flush() override { flushed_ = true; }

private:
    int id_, delay_;
    bool flushed_ = false;
    std::vector<std::vector<uint8_t>> held_;
};

// A filter that looks ahead gets one lane and the slots its look-ahead
// needs; every frame comes back into its own slot, in order, field by field.
TEST(FramePipeline, AFilterThatLooksAheadGivesBackEveryFrameInOrder) {
    for (const int delay : {1, 3}) {
        for (const int fields : {1, 2}) {
            SCOPED_TRACE(std::to_string(delay) + " " + std::to_string(fields));
            PipelineSetup setup;
            setup.geometry = kGeometry;
            setup.fields = fields;
            int nextId = 0;
            setup.makeFilter = [&nextId, delay](std::string&) { return std::make_unique<DelayingFilter>(nextId++, delay); };
            std::string error;
            ASSERT_TRUE(MakeFilters(setup, 3, error));
            EXPECT_EQ(setup.filters.size(), size_t(fields));
            EXPECT_EQ(PipelineSlots(setup), size_t(3 + delay));
            FramePipeline pipeline(std::move(setup));
            CountingSource source(10, 0);
            RecordingSink sink;
            ASSERT_EQ(pipeline.Run(source, sink, error), PipelineResult::Done) << error;
            EXPECT_EQ(pipeline.framesWritten(), 10);
            ASSERT_EQ(sink.results.size(), 10u);
            for (size_t i = 0; i < sink.results.size(); ++i) {
                for (int topDown = 0; topDown < kGeometry.height; ++topDown) {
                    const int id = fields == 2 ? topDown % 2 : 0;
                    EXPECT_EQ(sink.results[i][size_t(kGeometry.height - 1 - topDown)], i + 1 + size_t(id)) << i;
                }
            }
        }
    }
}

// Whoever fails, the run ends with the first failure's message, however
// full the queues were.
TEST(FramePipeline, AnyFailureEndsTheRunWithItsMessage) {
    const struct {
        int sourceFailsAt, filterFailsAt, sinkFailsAt;
        const char* message;
    } cases[] = {
        {7, 0, 0, "the source gave up"},
        {0, 9, 0, "frame "},
        {0, 0, 5, "the sink gave up"},
        {1, 0, 0, "the source gave up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::atomic<int> filtered{0};
        int nextId = 0;
        FramePipeline pipeline(MarkingSetup(2, 1, c.filterFailsAt, filtered, nextId));
        CountingSource source(200, c.sourceFailsAt);
        RecordingSink sink(c.sinkFailsAt);
        std::string error;
        EXPECT_EQ(pipeline.Run(source, sink, error), PipelineResult::Failed);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(sink.finished);
        EXPECT_LT(pipeline.framesWritten(), 200);
    }
}

// An interrupt ends a run whose source waits on a silent pipe, and one whose
// sink is blocked on a pipe nobody reads.
TEST(FramePipeline, InterruptEndsARunBlockedOnAPipe) {
    for (const bool stalledOutput : {false, true}) {
        SCOPED_TRACE(stalledOutput ? "stalled output" : "silent input");
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        std::atomic<int> filtered{0};
        int nextId = 0;
        // The owner the tool's signal handler reaches, told of a signal as the
        // handler tells it.
        Interrupts interrupts;
        Interrupts::Watch watch(&interrupts);
        PipelineSetup setup = MarkingSetup(1, 1, 0, filtered, nextId);
        setup.interrupts = &interrupts;
        FramePipeline pipeline(std::move(setup));
        CountingSource counting(1 << 20, 0);  // far more than a pipe holds
        RawFrameSource silent(in[0], kGeometry);
        RawFrameSink sink(out[1], kGeometry, pipeline.stopping());
        std::thread interrupter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(interrupts.Interrupt(SIGTERM));
        });
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        const PipelineResult result =
            pipeline.Run(stalledOutput ? static_cast<FrameSource&>(counting) : silent, sink, error);
        interrupter.join();
        EXPECT_EQ(result, PipelineResult::Interrupted) << error;
        EXPECT_EQ(interrupts.ExitStatus(), 128 + SIGTERM);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    }
}

// Frames cross a pipe that delivers them in uneven pieces: read bottom-up,
// written back top line first; a frame cut short is an error that says where.
TEST(RawFrameStream, FramesCrossPipesBottomUpInAnyPieces) {
    const size_t frameBytes = size_t(kGeometry.rowBytes) * kGeometry.height;
    std::vector<uint8_t> file(2 * frameBytes + 10);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 7 + i / 24);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::thread feeder([&] {
        for (size_t at = 0, piece = 1; at < file.size(); at += piece, piece = piece * 3 % 17 + 1) {
            ASSERT_GT(write(in[1], file.data() + at, std::min(piece, file.size() - at)), 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        close(in[1]);
    });
    RawFrameStream input(in[0], kGeometry), output(out[1], kGeometry);
    std::vector<uint8_t> frame(frameBytes);
    std::string error;
    for (int64_t n = 0; n < 2; ++n) {
        ASSERT_EQ(input.Read(frame.data(), n, error), 1) << error;
        for (int y = 0; y < kGeometry.height; ++y) {
            const size_t fileRow = size_t(n) * frameBytes + size_t(kGeometry.height - 1 - y) * kGeometry.rowBytes;
            ASSERT_EQ(std::memcmp(&frame[size_t(y) * kGeometry.rowBytes], &file[fileRow], size_t(kGeometry.rowBytes)), 0);
        }
        ASSERT_TRUE(output.Write(frame.data(), error)) << error;
        std::vector<uint8_t> written(frameBytes);
        ASSERT_EQ(read(out[0], written.data(), written.size()), ssize_t(written.size()));
        EXPECT_EQ(std::memcmp(written.data(), &file[size_t(n) * frameBytes], frameBytes), 0);
    }
    EXPECT_EQ(input.Read(frame.data(), 2, error), -1);
    EXPECT_NE(error.find("ends inside frame 3 (10 of 144 bytes)"), std::string::npos) << error;
    feeder.join();
    for (int fd : {in[0], out[0], out[1]}) close(fd);
}

}  // namespace
}  // namespace corvane::app
