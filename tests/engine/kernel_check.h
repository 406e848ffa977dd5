// A checking harness for the SIMD kernels (after dav1d's and x264's
// checkasm): each case runs a kernel from a family's reference table (level
// c) and from its table at every higher instruction-set level this processor
// runs, for the fast family and for the plain one, on the
// same seeded random and extreme inputs (extreme scalar arguments too), for
// every length from 1 to 64 so that every tail is hit, with buffers that
// start at every alignment. Every output buffer sits between guard bytes, so
// a write outside it fails even without a sanitizer; every output byte and
// every guard byte are compared.
//
// CORVANE_TEST_SEED replays a failure: the harness prints the seed of the
// failing case.
//
// CORVANE_KERNEL_BENCH=<length> turns on the timing mode (like checkasm's
// --bench): the KernelCheck.Timing test then times every kernel at that
// length, in the reference and at each level, for both families, and prints
// a table of nanoseconds per call. Timings are only printed, never checked.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cpu.h"
#include "engine/kernels/kernels.h"

namespace corvane::kernelcheck {

// The seed of a randomised test: CORVANE_TEST_SEED when it is set (to replay
// a failure), else `fallback`.
inline uint32_t TestSeed(uint32_t fallback) {
    const char* text = std::getenv("CORVANE_TEST_SEED");
    return text != nullptr && *text != '\0' ? uint32_t(std::strtoul(text, nullptr, 0)) : fallback;
}

enum class Fill { Random, Low, High, Alternating };
inline const char* FillName(Fill f) {
    switch (f) {
        case Fill::Low: return "low";
        case Fill::High: return "high";
        case Fill::Alternating: return "alternating";
        default: return "random";
    }
}

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xA7;
// Buffers start this many bytes past a 64-byte boundary, by round.
constexpr size_t kShifts[] = {0, 2, 4, 6, 8, 14, 30, 36};

// One buffer of T between guard bytes, starting `shift` bytes past a 64-byte
// boundary (a multiple of alignof(T)).
class GuardedBuffer {
public:
    GuardedBuffer(size_t bytes, size_t shift) : bytes_(bytes), shift_(shift) {
        storage_.reset(new uint8_t[64 + kGuardBytes + shift + bytes + kGuardBytes]);
        const uintptr_t raw = reinterpret_cast<uintptr_t>(storage_.get()) + kGuardBytes;
        start_ = reinterpret_cast<uint8_t*>((raw + 63) & ~uintptr_t(63)) + shift;
        std::memset(start_ - kGuardBytes, kGuard, kGuardBytes);
        std::memset(start_ + bytes, kGuard, kGuardBytes);
    }
    uint8_t* Start() const { return start_; }
    size_t Bytes() const { return bytes_; }
    // The guard bytes before and after, then the contents.
    std::vector<uint8_t> Snapshot() const {
        std::vector<uint8_t> s(start_ - kGuardBytes, start_);
        s.insert(s.end(), start_ + bytes_, start_ + bytes_ + kGuardBytes);
        s.insert(s.end(), start_, start_ + bytes_);
        return s;
    }
    bool GuardsIntact() const {
        auto intact = [](const uint8_t* p) { return std::all_of(p, p + kGuardBytes, [](uint8_t b) { return b == kGuard; }); };
        return intact(start_ - kGuardBytes) && intact(start_ + bytes_);
    }

private:
    std::unique_ptr<uint8_t[]> storage_;
    size_t bytes_, shift_;
    uint8_t* start_ = nullptr;
};

// Inputs and outputs of one run of a case. Extreme fills put every value, and
// every scalar argument, at one end of its range (or alternate the ends);
// random draws uniformly. Every buffer starts at the round's alignment.
class Inputs {
public:
    // With `timing`, Call also times the kernel and stores the nanoseconds
    // per call there.
    Inputs(uint32_t seed, Fill fill, size_t shift, double* timing = nullptr)
        : rng_(seed), fill_(fill), shift_(shift), timing_(timing) {}

    // Runs the case's kernel, once every input and output is made; every
    // case calls its kernel through here exactly once.
    template <typename Kernel>
    void Call(Kernel&& kernel) {
        ++calls_;
        kernel();
        if (timing_ != nullptr) *timing_ = NanosecondsPerCall(kernel);
    }
    int Calls() const { return calls_; }

    int64_t Pick(int64_t lo, int64_t hi, size_t i) {
        switch (fill_) {
            case Fill::Low: return lo;
            case Fill::High: return hi;
            case Fill::Alternating: return i % 2 ? hi : lo;
            default: return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
        }
    }
    // A scalar argument: its range's ends in the extreme fills (alternating
    // picks either), uniform otherwise.
    int32_t Scalar(int32_t lo, int32_t hi) {
        switch (fill_) {
            case Fill::Low: return lo;
            case Fill::High: return hi;
            case Fill::Alternating: return Coin() ? hi : lo;
            default: return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
        }
    }
    // One of `choices`, whatever the fill.
    template <typename T>
    T OneOf(std::initializer_list<T> choices) {
        return choices.begin()[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(rng_)];
    }
    bool Coin() { return std::uniform_int_distribution<int>(0, 1)(rng_) != 0; }

    int16_t* Samples(size_t n, int lo = -32768, int hi = 32767) {
        int16_t* p = New<int16_t>(n);
        for (size_t i = 0; i < n; ++i) p[i] = int16_t(Pick(lo, hi, i));
        return p;
    }
    int32_t* Table(size_t n) {
        int32_t* p = New<int32_t>(n);
        for (size_t i = 0; i < n; ++i) p[i] = int32_t(Pick(INT32_MIN, INT32_MAX, i));
        return p;
    }
    uint8_t* Bytes(size_t n) {
        uint8_t* p = New<uint8_t>(n);
        for (size_t i = 0; i < n; ++i) p[i] = uint8_t(Pick(0, 255, i));
        return p;
    }
    // Mask bytes: zero or not, whatever the fill (a mask of all-equal bytes
    // would hide the per-lane selection).
    uint8_t* Mask(size_t n) {
        uint8_t* p = New<uint8_t>(n);
        for (size_t i = 0; i < n; ++i) p[i] = Coin() ? uint8_t(rng_()) : 0;
        return p;
    }
    // Marks a buffer made by this object as an output. Outputs are filled
    // like inputs, so what a kernel must leave alone is compared too.
    template <typename T>
    T* Output(T* buffer) {
        outputs_.push_back(buffer);
        return buffer;
    }

    // Every output buffer: guards and contents.
    std::vector<std::vector<uint8_t>> OutputSnapshots() const {
        std::vector<std::vector<uint8_t>> s;
        for (const void* out : outputs_) s.push_back(Find(out).Snapshot());
        return s;
    }
    bool OutputGuardsIntact() const {
        return std::all_of(outputs_.begin(), outputs_.end(), [&](const void* out) { return Find(out).GuardsIntact(); });
    }

private:
    // The fastest of several batches of calls, per call. The kernel runs on
    // its own outputs again and again, as checkasm's benchmarks do.
    template <typename Kernel>
    static double NanosecondsPerCall(Kernel& kernel) {
        constexpr int kBatches = 100, kCallsPerBatch = 32;
        double best = std::numeric_limits<double>::infinity();
        for (int b = 0; b < kBatches; ++b) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kCallsPerBatch; ++i) kernel();
            const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count() / kCallsPerBatch);
        }
        return best;
    }

    template <typename T>
    T* New(size_t n) {
        buffers_.emplace_back(n * sizeof(T), shift_ - shift_ % alignof(T));
        return reinterpret_cast<T*>(buffers_.back().Start());
    }
    const GuardedBuffer& Find(const void* start) const {
        for (const GuardedBuffer& b : buffers_) {
            if (b.Start() == start) return b;
        }
        ADD_FAILURE() << "not a buffer of this run";
        return buffers_.front();
    }

    std::mt19937 rng_;
    Fill fill_;
    size_t shift_;
    std::vector<GuardedBuffer> buffers_;
    std::vector<const void*> outputs_;
    double* timing_;
    int calls_ = 0;
};

// One case: makes its inputs and outputs (marking each output with
// Inputs::Output) and runs one kernel of `table` on them, for length n.
using CaseRun = std::function<void(Inputs&, int32_t n, const EngineKernels& table)>;
struct KernelCase {
    const char* name;
    CaseRun run;
};

// Reports one mismatch between two runs, or false when they agree.
inline bool Differs(const std::vector<std::vector<uint8_t>>& ref, const std::vector<std::vector<uint8_t>>& opt,
                    std::string& where) {
    for (size_t b = 0; b < ref.size(); ++b) {
        const auto diff = std::mismatch(ref[b].begin(), ref[b].end(), opt[b].begin());
        if (diff.first != ref[b].end()) {
            const size_t at = size_t(diff.first - ref[b].begin());
            where = "output " + std::to_string(b) +
                    (at < 2 * kGuardBytes ? ", guard byte " + std::to_string(at)
                                          : ", first differing byte " + std::to_string(at - 2 * kGuardBytes));
            return true;
        }
    }
    return false;
}

// The fast family's table at each level this processor runs, above the
// reference.
inline std::vector<SimdLevel> LevelsAboveReference() {
    std::vector<SimdLevel> levels;
    for (int l = int(SimdLevel::C) + 1; l <= int(DetectSimdLevel()); ++l) levels.push_back(SimdLevel(l));
    return levels;
}

// One family's table at every level against its reference (level c);
// false after a reported mismatch.
inline bool CheckFamily(const KernelCase& kernel, KernelFamily family, uint32_t baseSeed) {
    const EngineKernels& reference = KernelsFor(family, SimdLevel::C);
    for (SimdLevel level : LevelsAboveReference()) {
        const EngineKernels& table = KernelsFor(family, level);
        for (Fill fill : {Fill::Random, Fill::Low, Fill::High, Fill::Alternating}) {
            for (int32_t n = 1; n <= 64; ++n) {
                for (uint32_t round = 0; round < std::size(kShifts); ++round) {
                    const uint32_t seed = baseSeed + uint32_t(n) * 131u + round;
                    const size_t shift = kShifts[(uint32_t(n) + round) % std::size(kShifts)];
                    Inputs refIn(seed, fill, shift), optIn(seed, fill, shift);
                    kernel.run(refIn, n, reference);
                    kernel.run(optIn, n, table);
                    if (refIn.Calls() != 1 || optIn.Calls() != 1) {
                        ADD_FAILURE() << kernel.name << " does not call its kernel once through Inputs::Call";
                        return false;
                    }
                    std::string where;
                    const bool guards = refIn.OutputGuardsIntact() && optIn.OutputGuardsIntact();
                    if (!guards || Differs(refIn.OutputSnapshots(), optIn.OutputSnapshots(), where)) {
                        ADD_FAILURE() << kernel.name << " (" << KernelFamilyName(family) << ") at "
                                      << SimdLevelName(level) << ": length " << n << ", seed " << seed
                                      << " (CORVANE_TEST_SEED=" << baseSeed << "), fill " << FillName(fill)
                                      << ", alignment +" << shift << ": "
                                      << (guards ? where : "a write outside its buffer");
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

// Runs one kernel of both families over every fill, length, alignment and
// level; reports its first mismatch only.
inline void CheckKernel(const KernelCase& kernel, uint32_t baseSeed = TestSeed(0)) {
    for (KernelFamily family : {KernelFamily::Lane16, KernelFamily::Exact}) {
        if (!CheckFamily(kernel, family, baseSeed)) return;
    }
}

// ---- timing mode ----

// The length CORVANE_KERNEL_BENCH asks to time at, or 0 when it is not set.
inline int32_t BenchLength() {
    const char* text = std::getenv("CORVANE_KERNEL_BENCH");
    return text != nullptr ? int32_t(std::strtol(text, nullptr, 0)) : 0;
}

// Nanoseconds per call of one kernel of `table` at length n, on random
// inputs.
inline double TimeKernel(const KernelCase& kernel, const EngineKernels& table, int32_t n, uint32_t seed) {
    double nanoseconds = 0;
    Inputs in(seed, Fill::Random, 0, &nanoseconds);
    kernel.run(in, n, table);
    return nanoseconds;
}

// Prints one line per family: the reference's time and each level's, with
// its speed-up over the reference.
inline void PrintTimings(const KernelCase& kernel, int32_t n, uint32_t seed) {
    for (KernelFamily family : {KernelFamily::Lane16, KernelFamily::Exact}) {
        const double reference = TimeKernel(kernel, KernelsFor(family, SimdLevel::C), n, seed);
        std::printf("%-20s %-6s %10.1f", kernel.name, KernelFamilyName(family), reference);
        for (SimdLevel level : LevelsAboveReference()) {
            const double t = TimeKernel(kernel, KernelsFor(family, level), n, seed);
            std::printf(" %10.1f %6.2fx", t, reference / t);
        }
        std::printf("\n");
    }
}

inline void PrintTimingHeader(int32_t n) {
    std::printf("nanoseconds per call at length %d, fastest of %s\n%-20s %-6s %10s", int(n), "100 batches of 32",
                "kernel", "family", SimdLevelName(SimdLevel::C));
    for (SimdLevel level : LevelsAboveReference()) std::printf(" %10s %7s", SimdLevelName(level), "");
    std::printf("\n");
}

}  // namespace corvane::kernelcheck
