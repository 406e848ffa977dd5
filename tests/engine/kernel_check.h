// A checking harness for SIMD kernels: each case runs a kernel's portable
// fast reference and its SIMD form on the same seeded random and extreme
// inputs, for every length from 1 to 64 so that every tail is hit, and
// compares every output byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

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

// Inputs: extreme fills put every value at one end of its range (or
// alternate the ends); random draws uniformly.
struct Inputs {
    std::mt19937 rng;
    Fill fill;
    int64_t Pick(int64_t lo, int64_t hi, size_t i) {
        switch (fill) {
            case Fill::Low: return lo;
            case Fill::High: return hi;
            case Fill::Alternating: return i % 2 ? hi : lo;
            default: return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
        }
    }
    std::vector<int16_t> Samples(size_t n, int lo = -32768, int hi = 32767) {
        std::vector<int16_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = int16_t(Pick(lo, hi, i));
        return v;
    }
    // Mask bytes: zero or not, whatever the fill (a mask of all-equal bytes
    // would hide the per-lane selection).
    std::vector<uint8_t> Mask(size_t n) {
        std::vector<uint8_t> v(n);
        for (uint8_t& b : v) b = std::uniform_int_distribution<int>(0, 1)(rng) ? uint8_t(rng()) : 0;
        return v;
    }
    std::vector<int32_t> Table(size_t n) {
        std::vector<int32_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = int32_t(Pick(INT32_MIN, INT32_MAX, i));
        return v;
    }
    std::vector<uint8_t> Bytes(size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(Pick(0, 255, i));
        return v;
    }
    int32_t Scalar(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
};

template <typename T>
void Append(std::vector<uint8_t>& out, const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    out.insert(out.end(), p, p + v.size() * sizeof(T));
}

// One kernel pair on inputs of length n: fills ref and opt with every byte
// the two forms wrote or left.
using CaseRun = std::function<void(Inputs&, int32_t, std::vector<uint8_t>&, std::vector<uint8_t>&)>;
struct KernelCase {
    const char* name;
    CaseRun run;
};

// Runs one kernel over every fill, length and seed; reports its first
// mismatch only.
inline void CheckKernel(const KernelCase& kernel) {
    for (Fill fill : {Fill::Random, Fill::Low, Fill::High, Fill::Alternating}) {
        for (int32_t n = 1; n <= 64; ++n) {
            for (uint32_t round = 0; round < 4; ++round) {
                const uint32_t seed = uint32_t(n) * 131u + round;
                Inputs in{std::mt19937(seed), fill};
                std::vector<uint8_t> ref, opt;
                kernel.run(in, n, ref, opt);
                size_t first = 0;
                while (first < ref.size() && first < opt.size() && ref[first] == opt[first]) ++first;
                if (first != ref.size() || ref.size() != opt.size()) {
                    ADD_FAILURE() << kernel.name << ": length " << n << ", seed " << seed << ", fill "
                                  << FillName(fill) << ", first differing byte " << first;
                    return;
                }
            }
        }
    }
}


}  // namespace corvane::kernelcheck
