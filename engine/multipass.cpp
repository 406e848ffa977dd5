#include "engine/multipass.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvane {

namespace {

constexpr int32_t kBytesPerPixel = 4;

// Index i folded into 0 .. n-1 by reflection about the end pixels
// (..., 2, 1, 0, 1, 2, ..., n-2, n-1, n-2, ...).
int32_t Reflect(int32_t i, int32_t n) {
    if (n == 1) return 0;
    const int32_t period = 2 * n - 2;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - i;
}

int32_t Wrap(int32_t i, int32_t n) {
    i %= n;
    return i < 0 ? i + n : i;
}

}  // namespace

bool EnginePass::Resize(int32_t width, int32_t height, int32_t rowBytes) {
    if (TQvDeNoise::CheckGeometry(width, height, rowBytes) != GeometryLimit::None) return false;
    if (engine_.Width != width || engine_.Height != height || engine_.RowBytes != rowBytes || !engine_.IsSized()) {
        engine_.SetSize(width, height, rowBytes);
    }
    return engine_.IsSized();
}

struct MultiPass::Slot {
    std::vector<uint8_t> shifted, filtered;  // one pass's frame in and out
    std::vector<uint16_t> sum;               // of this thread's passes, per byte of the frame
};

MultiPass::MultiPass(const PassFactory& make, const MultiPassOptions& options) : options_(options) {
    if (!ValidPassCount(options_.passes)) options_.passes = 1;
    side_ = options_.passes == 16 ? 4 : options_.passes == 4 ? 2 : 1;
    options_.threads = std::clamp(options_.threads, 1, options_.passes);
    const int32_t filters = options_.temporal ? options_.passes : options_.threads;
    for (int32_t i = 0; i < filters; ++i) filters_.push_back(make());
    for (int32_t i = 0; i < options_.threads; ++i) slots_.push_back(std::make_unique<Slot>());
    try {
        for (int32_t i = 1; i < options_.threads; ++i) workers_.emplace_back([this, i] { WorkerLoop(i); });
    } catch (...) {
        StopWorkers();  // a thread that could not start: the ones that did end before the error goes on
        throw;
    }
}

MultiPass::~MultiPass() { StopWorkers(); }

void MultiPass::StopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

bool MultiPass::Resize(int32_t width, int32_t height, int32_t rowBytes) {
    if (sized_ && width == width_ && height == height_ && rowBytes == rowBytes_) return true;
    sized_ = false;
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    if (options_.passes == 1) {
        passWidth_ = width;
        passHeight_ = height;
        sized_ = filters_[0]->Resize(width, height, rowBytes);
        return sized_;
    }
    const bool mirror = options_.border == PassBorder::Mirror;
    passWidth_ = mirror ? width + side_ - 1 : width;
    passHeight_ = mirror ? height + side_ - 1 : height;
    for (auto& filter : filters_) {
        if (!filter->Resize(passWidth_, passHeight_, passWidth_ * kBytesPerPixel)) return false;
    }
    const size_t passBytes = size_t(passWidth_) * size_t(passHeight_) * kBytesPerPixel;
    for (auto& slot : slots_) {
        slot->shifted.assign(passBytes, 0);
        slot->filtered.assign(passBytes, 0);
        slot->sum.assign(size_t(width) * size_t(height) * kBytesPerPixel, 0);
    }
    sized_ = true;
    return true;
}

void MultiPass::Process(const uint8_t* src, uint8_t* dst, RowOrder order) {
    if (!sized_) return;
    if (options_.passes == 1) {
        filters_[0]->Process(src, dst, order);
        return;
    }
    src_ = src;
    dst_ = dst;
    order_ = order;
    RunOnAllThreads(Job::Passes);
    RunOnAllThreads(Job::Average);
}

// Every thread does its part of the job; returns when all are done.
void MultiPass::RunOnAllThreads(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = job;
        ++generation_;
        busy_ = int32_t(workers_.size());
    }
    start_.notify_all();
    RunJob(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
}

void MultiPass::RunJob(int32_t slot) {
    if (job_ == Job::Passes) {
        RunSlot(slot);
        return;
    }
    // The rows of the frame in even bands, one per thread.
    const int32_t threads = options_.threads;
    AverageRows(int32_t(int64_t(height_) * slot / threads), int32_t(int64_t(height_) * (slot + 1) / threads));
}

void MultiPass::WorkerLoop(int32_t slot) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
        }
        RunJob(slot);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        done_.notify_one();
    }
}

// Thread `slot` runs passes slot, slot + threads, ...: the same passes every
// frame, so a pass that keeps state always meets its own filter.
void MultiPass::RunSlot(int32_t slot) {
    Slot& s = *slots_[size_t(slot)];
    for (int32_t pass = slot; pass < options_.passes; pass += options_.threads) {
        FramePass& filter = *filters_[size_t(options_.temporal ? pass : slot)];
        const int32_t dx = pass % side_, dy = pass / side_;
        ShiftIn(dx, dy, s.shifted.data());
        filter.Process(s.shifted.data(), s.filtered.data(), RowOrder::BottomUp);
        AddPass(pass, s, pass == slot);
    }
}

size_t MultiPass::RowOffset(int32_t y) const {
    return size_t(order_ == RowOrder::BottomUp ? y : height_ - 1 - y) * size_t(rowBytes_);
}

// The pass frame for shift (dx, dy): its pixel (x + dx, y + dy) is the
// frame's pixel (x, y), with mirror padding; with wrap-around its pixel
// (x, y) is the frame's pixel (x + dx, y + dy), indices taken round.
void MultiPass::ShiftIn(int32_t dx, int32_t dy, uint8_t* to) const {
    const size_t rowLength = size_t(passWidth_) * kBytesPerPixel;
    for (int32_t y = 0; y < passHeight_; ++y) {
        uint8_t* out = to + size_t(y) * rowLength;
        if (options_.border == PassBorder::Wrap) {
            const uint8_t* row = src_ + RowOffset(Wrap(y + dy, height_));
            const size_t lead = size_t(Wrap(dx, width_)) * kBytesPerPixel;
            const size_t whole = size_t(width_) * kBytesPerPixel;
            std::memcpy(out, row + lead, whole - lead);
            std::memcpy(out + (whole - lead), row, lead);
            continue;
        }
        const uint8_t* row = src_ + RowOffset(Reflect(y - dy, height_));
        for (int32_t x = 0; x < passWidth_; ++x) {
            if (x == dx) {  // the frame's own row, in one piece
                std::memcpy(out + size_t(x) * kBytesPerPixel, row, size_t(width_) * kBytesPerPixel);
                x += width_ - 1;
                continue;
            }
            std::memcpy(out + size_t(x) * kBytesPerPixel, row + size_t(Reflect(x - dx, width_)) * kBytesPerPixel,
                        kBytesPerPixel);
        }
    }
}

// Adds the filtered pass, shifted back, to the slot's sums; the slot's first
// pass sets them.
void MultiPass::AddPass(int32_t pass, Slot& s, bool first) {
    const int32_t dx = pass % side_, dy = pass / side_;
    const size_t passRow = size_t(passWidth_) * kBytesPerPixel;
    const size_t frameRow = size_t(width_) * kBytesPerPixel;
    const auto add = [first](uint16_t* sum, const uint8_t* in, size_t count) {
        if (first) {
            for (size_t i = 0; i < count; ++i) sum[i] = in[i];
        } else {
            for (size_t i = 0; i < count; ++i) sum[i] = uint16_t(sum[i] + in[i]);
        }
    };
    for (int32_t y = 0; y < height_; ++y) {
        uint16_t* sum = s.sum.data() + size_t(y) * frameRow;
        if (options_.border == PassBorder::Mirror) {
            add(sum, s.filtered.data() + size_t(y + dy) * passRow + size_t(dx) * kBytesPerPixel, frameRow);
            continue;
        }
        // Pixel (x, y) of the frame is pixel (x - dx, y - dy) of the pass.
        const uint8_t* in = s.filtered.data() + size_t(Wrap(y - dy, height_)) * passRow;
        const size_t lead = size_t(Wrap(-dx, width_)) * kBytesPerPixel;
        add(sum, in + lead, frameRow - lead);
        add(sum + (frameRow - lead), in, lead);
    }
}

// The mean of the passes over rows [from, to), rounded half up (the pass
// count is a power of two). The sums of the other threads are added into
// the first thread's rows, which no other thread touches meanwhile.
void MultiPass::AverageRows(int32_t from, int32_t to) {
    const int32_t shift = std::countr_zero(uint32_t(options_.passes));
    const uint16_t half = uint16_t(options_.passes / 2);
    const size_t frameRow = size_t(width_) * kBytesPerPixel;
    for (int32_t y = from; y < to; ++y) {
        const size_t at = size_t(y) * frameRow;
        uint16_t* total = slots_[0]->sum.data() + at;
        for (size_t k = 1; k < slots_.size(); ++k) {
            const uint16_t* more = slots_[k]->sum.data() + at;
            for (size_t i = 0; i < frameRow; ++i) total[i] = uint16_t(total[i] + more[i]);
        }
        uint8_t* out = dst_ + RowOffset(y);
        for (size_t i = 0; i < frameRow; ++i) out[i] = uint8_t((total[i] + half) >> shift);
    }
}

}  // namespace corvane
