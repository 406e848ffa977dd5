// The averaging rows of the multi-pass filter: every SIMD level must give the
// portable form's results, at lengths that end inside and beyond a vector.
#include "engine/multipass_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/engine/kernel_check.h"
#include "tests/support/random_bytes.h"

namespace corvane {
namespace {

using kernelcheck::LevelsAboveReference;

// Zero checks empty input; 15, 16, 17 and 31, 32, 33 sit either side of 16 and 32; 100 leaves 4
// after 96.
constexpr size_t kLengths[] = {0, 1, 7, 15, 16, 17, 31, 32, 33, 100};

// Sums of up to 16 bytes, the most the averaging ever holds.
std::vector<uint16_t> RandomSums(size_t n, uint32_t seed) {
    const std::vector<uint8_t> bytes = RandomBytes(2 * n, seed);
    std::vector<uint16_t> sums(n);
    // Two random bytes make a value from 0 to 65535. The remainder by 16 × 255 + 1 = 4081 keeps it
    // within 0..4080, the sum of sixteen 255s.
    for (size_t i = 0; i < n; ++i) sums[i] = uint16_t((bytes[2 * i] | bytes[2 * i + 1] << 8) % (16 * 255 + 1));
    return sums;
}

// The C level is the reference. Each level above it gets the same inputs from the same starting
// sums, and any difference is reported with the level, kernel and length.
TEST(PassRows, EveryLevelGivesThePortableResults) {
    const PassRowKernels& reference = PassRowKernelsFor(SimdLevel::C);
    for (SimdLevel level : LevelsAboveReference()) {
        const PassRowKernels& simd = PassRowKernelsFor(level);
        for (size_t n : kLengths) {
            const std::vector<uint8_t> a = RandomBytes(n, 1), b = RandomBytes(n, 2);
            const std::vector<uint16_t> start = RandomSums(n, 3), more = RandomSums(n, 4);
            // Both values of the flag and both forms of the second row, absent and present, are
            // tried. Each starts from a fresh copy of start, so earlier calls leave no trace.
            for (bool first : {true, false}) {
                for (const uint8_t* second : {static_cast<const uint8_t*>(nullptr), b.data()}) {
                    std::vector<uint16_t> expected = start, got = start;
                    reference.addBytes(expected.data(), a.data(), second, n, first);
                    simd.addBytes(got.data(), a.data(), second, n, first);
                    EXPECT_EQ(got, expected) << SimdLevelName(level) << " addBytes, length " << n << ", first "
                                             << first << ", two " << (second != nullptr);
                }
                std::vector<uint16_t> expected = start, got = start;
                reference.addWords(expected.data(), more.data(), n, first);
                simd.addWords(got.data(), more.data(), n, first);
                EXPECT_EQ(got, expected) << SimdLevelName(level) << " addWords, length " << n << ", first " << first;
            }
            for (int32_t shift = 1; shift <= 4; ++shift) {
                std::vector<uint16_t> totals = RandomSums(n, 5);
                // Totals are cut to at most 255 << shift, e.g. 1020 for shift 2, so the mean fits
                // a byte.
                for (uint16_t& t : totals) t = uint16_t(t % ((255u << shift) + 1));
                // One byte past n, filled with 0xA5, is compared too, so a write past the end that
                // differs from the reference fails.
                std::vector<uint8_t> expected(n + 1, 0xA5), got(n + 1, 0xA5);
                reference.roundedMean(expected.data(), totals.data(), n, shift);
                simd.roundedMean(got.data(), totals.data(), n, shift);
                EXPECT_EQ(got, expected) << SimdLevelName(level) << " roundedMean, length " << n << ", shift "
                                         << shift;
            }
        }
    }
}

// The mean rounds half up and reaches 255 without wrapping, at every level.
TEST(PassRows, MeanRoundsHalfUp) {
    // Each case is a total, a shift and a mean, and the means fit (total + half) >> shift. For
    // example 6 with shift 2 gives (6 + 2) >> 2 = 2, 5 gives 7 >> 2 = 1, and 4080 with shift 4
    // gives 4088 >> 4 = 255.
    const struct {
        uint16_t total;
        int32_t shift;
        uint8_t mean;
    } cases[] = {{1, 1, 1}, {2, 2, 1}, {1, 2, 0}, {5, 2, 1}, {6, 2, 2}, {8, 4, 1}, {7, 4, 0}, {4080, 4, 255}, {1020, 2, 255}};
    // The C level is added because these means are fixed numbers, not the reference's output.
    std::vector<SimdLevel> levels = LevelsAboveReference();
    levels.push_back(SimdLevel::C);
    for (SimdLevel level : levels) {
        for (const auto& c : cases) {
            // Forty equal totals run past 32 into a tail of 8, so full-width and tail code both
            // meet every case.
            const std::vector<uint16_t> totals(40, c.total);
            std::vector<uint8_t> out(40, 0);
            PassRowKernelsFor(level).roundedMean(out.data(), totals.data(), out.size(), c.shift);
            EXPECT_EQ(out, std::vector<uint8_t>(40, c.mean))
                << SimdLevelName(level) << ": " << c.total << " >> " << c.shift;
        }
    }
}

}  // namespace
}  // namespace corvane
