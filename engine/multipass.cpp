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

bool ValidPassCount(int32_t passes) { return passes == 1 || passes == 4 || passes == 16; }

EnginePass::EnginePass(const CpuFeatures& cpu, bool keepAlpha) : engine_(cpu) { engine_.SetKeepAlpha(keepAlpha); }

bool EnginePass::Resize(const FrameGeometry& g) {
    if (TQvDeNoise::CheckGeometry(g.width, g.height, g.rowBytes) != GeometryLimit::None) return false;
    engine_.SetSize(g.width, g.height, g.rowBytes);  // keeps the buffers of an unchanged geometry
    return engine_.IsSized();
}

struct MultiPass::Slot {
    // The outputs of the slot's last passes, up to `capacity`. A slot that
    // runs at most four passes holds them all (four take as much memory as
    // the 16-bit sums would); one that runs more holds two, and its next pass
    // first folds both into the sums, so that the sums are read and written
    // once per two passes. The average reads the held passes directly.
    static constexpr int32_t kMostHeld = 4;
    std::vector<uint8_t> held[kMostHeld];
    int32_t heldPass[kMostHeld] = {};
    int32_t capacity = 1, heldCount = 0;
    std::vector<uint16_t> sum;  // of the passes folded so far, per byte of the frame
    bool summed = false;
    std::vector<uint16_t> total;      // one frame row of the average
    std::vector<uint8_t> rotated[2];  // one frame row of a wrapped-round pass, turned back
};

MultiPass::MultiPass(const PassFactory& make, const MultiPassOptions& options) : options_(options), make_(make) {
    if (!ValidPassCount(options_.passes)) options_.passes = 1;
    side_ = options_.passes == 16 ? 4 : options_.passes == 4 ? 2 : 1;
    rows_ = &PassRowKernelsFor(EffectiveSimdLevel(CpuFeatures{KernelFamily::Exact, options_.simd}));
    options_.threads = std::clamp(options_.threads, 1, options_.passes);
    for (int32_t i = 0; i < FilterCount(options_.temporal); ++i) filters_.push_back(make_());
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

bool MultiPass::Resize(const FrameGeometry& geometry) {
    const int32_t width = geometry.width, height = geometry.height, rowBytes = geometry.rowBytes;
    if (sized_ && width == width_ && height == height_ && rowBytes == rowBytes_) return true;
    sized_ = false;
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    if (options_.passes == 1) {
        passWidth_ = width;
        passHeight_ = height;
        passGeometry_ = geometry;
        sized_ = filters_[0]->Resize(geometry);
        return sized_;
    }
    const bool mirror = options_.border == PassBorder::Mirror;
    const int32_t border = side_ - 1;
    lead_ = mirror ? border : 0;
    passWidth_ = mirror ? width + border : width;
    passHeight_ = mirror ? height + border : height;
    paddedWidth_ = width + border + lead_;
    paddedHeight_ = height + border + lead_;
    if (int64_t(paddedWidth_) * kBytesPerPixel > INT32_MAX) return false;
    paddedRowBytes_ = paddedWidth_ * kBytesPerPixel;
    passGeometry_ = {passWidth_, passHeight_, paddedRowBytes_};
    for (auto& filter : filters_) {
        if (!filter->Resize(passGeometry_)) return false;
    }
    // A window's last row ends up to `border` pixels short of the block's
    // end: one more row keeps a pass that reads whole rows inside it.
    padded_.assign(size_t(paddedHeight_ + 1) * size_t(paddedRowBytes_), 0);
    const size_t passBytes = size_t(passHeight_) * size_t(paddedRowBytes_);
    const size_t frameRow = size_t(width) * kBytesPerPixel;
    for (int32_t i = 0; i < options_.threads; ++i) {
        Slot& slot = *slots_[size_t(i)];
        const int32_t passes = (options_.passes - i + options_.threads - 1) / options_.threads;
        slot.capacity = passes <= Slot::kMostHeld ? passes : 2;
        for (int32_t k = 0; k < Slot::kMostHeld; ++k) slot.held[k].assign(k < slot.capacity ? passBytes : 0, 0);
        slot.sum.assign(passes > slot.capacity ? frameRow * size_t(height) : 0, 0);
        slot.total.assign(frameRow, 0);
        for (auto& row : slot.rotated) row.assign(mirror ? 0 : frameRow, 0);
    }
    sized_ = true;
    return true;
}

int32_t MultiPass::FilterCount(bool temporal) const { return temporal ? options_.passes : options_.threads; }

// Switching dynamic reduction changes the filters only where their number
// changes: then they are made afresh and sized for the current geometry.
void MultiPass::SetParameters(const FilterParameters& parameters) {
    const bool temporal = parameters.dynamic;
    if (FilterCount(temporal) != FilterCount(options_.temporal)) {
        filters_.clear();
        for (int32_t i = 0; i < FilterCount(temporal); ++i) filters_.push_back(make_());
        for (auto& filter : filters_) sized_ = sized_ && filter->Resize(passGeometry_);
    }
    options_.temporal = temporal;
    for (auto& filter : filters_) filter->SetParameters(parameters);
}

void MultiPass::Process(ConstPicture source, Picture destination) {
    if (!sized_) return;
    if (options_.passes == 1) {
        filters_[0]->Process(source, destination);
        return;
    }
    src_ = source;
    dst_ = destination;
    RunOnAllThreads(Job::Pad);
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

// The rows of the padded frame and of the average go in even bands, one
// per thread.
void MultiPass::RunJob(int32_t slot) {
    const int32_t threads = options_.threads;
    const auto band = [&](int32_t rows, int32_t part) { return int32_t(int64_t(rows) * part / threads); };
    switch (job_) {
        case Job::Pad:
            PadRows(band(paddedHeight_, slot), band(paddedHeight_, slot + 1));
            break;
        case Job::Passes:
            RunSlot(slot);
            break;
        case Job::Average:
            AverageRows(band(height_, slot), band(height_, slot + 1), *slots_[size_t(slot)]);
            break;
    }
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
    s.heldCount = 0;
    s.summed = false;
    for (int32_t pass = slot; pass < options_.passes; pass += options_.threads) {
        if (s.heldCount == s.capacity) FoldHeld(s);
        FramePass& filter = *filters_[size_t(options_.temporal ? pass : slot)];
        uint8_t* out = s.held[size_t(s.heldCount)].data();
        filter.Process(ConstPicture{passWidth_, passHeight_, paddedRowBytes_, RowOrder::BottomUp, PassSource(pass)},
                       Picture{passWidth_, passHeight_, paddedRowBytes_, RowOrder::BottomUp, out});
        s.heldPass[s.heldCount++] = pass;
    }
}

const uint8_t* MultiPass::SourceRow(int32_t y) const {
    return src_.Row(src_.order == RowOrder::BottomUp ? y : height_ - 1 - y);
}

uint8_t* MultiPass::DestinationRow(int32_t y) const {
    return dst_.Row(dst_.order == RowOrder::BottomUp ? y : height_ - 1 - y);
}

// Padded pixel (u, v) is the frame's pixel (u - lead, v - lead), indices
// beyond the frame reflected about its end pixels (mirror) or taken round
// (wrap-around).
void MultiPass::PadRows(int32_t from, int32_t to) {
    const bool mirror = options_.border == PassBorder::Mirror;
    const auto fold = [mirror](int32_t i, int32_t n) { return mirror ? Reflect(i, n) : Wrap(i, n); };
    for (int32_t v = from; v < to; ++v) {
        const uint8_t* row = SourceRow(fold(v - lead_, height_));
        uint8_t* out = padded_.data() + size_t(v) * size_t(paddedRowBytes_);
        std::memcpy(out + size_t(lead_) * kBytesPerPixel, row, size_t(width_) * kBytesPerPixel);
        for (int32_t u = 0; u < paddedWidth_; ++u) {
            if (u == lead_) {  // the frame's own row, copied above
                u += width_ - 1;
                continue;
            }
            std::memcpy(out + size_t(u) * kBytesPerPixel, row + size_t(fold(u - lead_, width_)) * kBytesPerPixel,
                        kBytesPerPixel);
        }
    }
}

// The frame a pass filters, for shift (dx, dy): with mirror padding its
// pixel (x + dx, y + dy) is the frame's pixel (x, y); with wrap-around its
// pixel (x, y) is the frame's pixel (x + dx, y + dy), indices taken round.
const uint8_t* MultiPass::PassSource(int32_t pass) const {
    const int32_t dx = pass % side_, dy = pass / side_;
    const bool mirror = options_.border == PassBorder::Mirror;
    const int32_t x = mirror ? lead_ - dx : dx, y = mirror ? lead_ - dy : dy;
    return padded_.data() + size_t(y) * size_t(paddedRowBytes_) + size_t(x) * kBytesPerPixel;
}

// Frame row y of a pass's output `out`, shifted back: a row of `out` itself,
// or, wrapped round, the row put together in `scratch`.
const uint8_t* MultiPass::PassRow(const uint8_t* out, int32_t pass, int32_t y, uint8_t* scratch) const {
    const int32_t dx = pass % side_, dy = pass / side_;
    if (options_.border == PassBorder::Mirror) {
        return out + size_t(y + dy) * size_t(paddedRowBytes_) + size_t(dx) * kBytesPerPixel;
    }
    // Pixel (x, y) of the frame is pixel (x - dx, y - dy) of the pass.
    const uint8_t* row = out + size_t(Wrap(y - dy, height_)) * size_t(paddedRowBytes_);
    const size_t lead = size_t(Wrap(-dx, width_)) * kBytesPerPixel;
    const size_t frameRow = size_t(width_) * kBytesPerPixel;
    std::memcpy(scratch, row + lead, frameRow - lead);
    std::memcpy(scratch + (frameRow - lead), row, lead);
    return scratch;
}

// Adds frame row y of every pass `s` holds, shifted back, to `total` (sets
// it when `first`); rows of wrapped-round passes are put together in
// `scratch`.
void MultiPass::AddHeldRow(const Slot& s, int32_t y, uint16_t* total, bool first, Slot& scratch) const {
    const size_t frameRow = size_t(width_) * kBytesPerPixel;
    for (int32_t k = 0; k < s.heldCount; k += 2) {
        const uint8_t* a = PassRow(s.held[k].data(), s.heldPass[k], y, scratch.rotated[0].data());
        const uint8_t* b =
            k + 1 < s.heldCount ? PassRow(s.held[k + 1].data(), s.heldPass[k + 1], y, scratch.rotated[1].data()) : nullptr;
        rows_->addBytes(total, a, b, frameRow, first && k == 0);
    }
}

// Adds the held passes to the slot's sums (the first fold sets them) and
// frees them.
void MultiPass::FoldHeld(Slot& s) {
    const size_t frameRow = size_t(width_) * kBytesPerPixel;
    for (int32_t y = 0; y < height_; ++y) AddHeldRow(s, y, s.sum.data() + size_t(y) * frameRow, !s.summed, s);
    s.summed = true;
    s.heldCount = 0;
}

// The mean of the passes over rows [from, to), rounded half up (the pass
// count is a power of two): every slot's sums and held passes, gathered in
// one row of `scratch` that stays in the cache.
void MultiPass::AverageRows(int32_t from, int32_t to, Slot& scratch) {
    const int32_t shift = std::countr_zero(uint32_t(options_.passes));
    const size_t frameRow = size_t(width_) * kBytesPerPixel;
    uint16_t* total = scratch.total.data();
    for (int32_t y = from; y < to; ++y) {
        bool first = true;
        for (const auto& s : slots_) {
            if (s->summed) {
                rows_->addWords(total, s->sum.data() + size_t(y) * frameRow, frameRow, first);
                first = false;
            }
            AddHeldRow(*s, y, total, first, scratch);
            first = false;
        }
        rows_->roundedMean(DestinationRow(y), total, frameRow, shift);
    }
}

}  // namespace corvane
