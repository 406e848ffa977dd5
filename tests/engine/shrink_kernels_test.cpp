// Shrinkage kernels in both families, against hand-worked
// cases and straightforward references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels/kernels.h"

namespace corvane {
namespace {

// Parameter: true for the fast family (whose table holds the best SIMD form
// this machine runs, checked against the reference elsewhere).
class ShrinkKernelRows : public ::testing::TestWithParam<bool> {
protected:
    ShrinkKernelRows() : k(KernelsFor(CpuFeatures{GetParam() ? KernelFamily::Lane16 : KernelFamily::Exact}).Shrink) {}
    bool Fast() const { return GetParam(); }
    ShrinkKernels k;
};

std::string FormName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fast" : "Plain"; }

INSTANTIATE_TEST_SUITE_P(Forms, ShrinkKernelRows, ::testing::Values(false, true), FormName);

struct GainCase {
    int16_t v;
    bool kept;
    int32_t e, m;
    int16_t plain, fast;
};

TEST_P(ShrinkKernelRows, ApplyGainRoundsPerFamily) {
    const GainCase cases[] = {
        {-3, true, 0, 16, -1, -2},        // -1.5: toward zero vs toward minus infinity
        {100, true, 0, 63, 196, 196},     // 196.875
        {-100, true, 0, 63, -196, -197},  // -196.875
        {32, true, 0, 32, 32, 32},        // sharpness 1.0 changes nothing
        {50, false, 0, 32, 0, 0},         // smoothing gain 0 removes
        {-50, false, 800, 32, -39, -40},  // -39.06
        {10000, true, 0, 32, 10000, -6384},  // 4v wraps in 16 bits on the fast path
    };
    for (const GainCase& c : cases) {
        int16_t v = c.v;
        const uint8_t mask = c.kept ? 1 : 0;
        k.ApplyGain(&v, &mask, 1, c.e, c.m);
        EXPECT_EQ(v, Fast() ? c.fast : c.plain) << "v " << c.v << " kept " << c.kept << " m " << c.m;
    }
}

TEST_P(ShrinkKernelRows, MarkColourKeepsAtThresholdAndTheDiagonalKeepsAllThree) {
    // Positions: 0 below, 1 at, 2 negative at, 3 above, 4 the lane minimum.
    const int16_t values[5] = {23, 24, -24, 25, -32768};
    const bool keptPlain[5] = {false, true, true, true, true};
    const bool keptFast[5] = {false, true, true, true, false};  // -32768 stays negative in a lane
    const int32_t band = 8;
    for (int tested = 0; tested < 3; ++tested) {
        // The tested band holds the values, the others stay below the threshold.
        int16_t coef[3 * band] = {};
        std::copy_n(values, 5, coef + tested * band);
        std::vector<uint8_t> mask(3 * band, 9);  // every byte of the five positions is stored
        k.MarkColour(coef, mask.data(), 5, band, 24);
        for (int i = 0; i < 5; ++i) {
            const bool reached = Fast() ? keptFast[i] : keptPlain[i];
            for (int b = 0; b < 3; ++b) {
                const bool expected = reached && (b == tested || tested == 2);
                EXPECT_EQ(mask[size_t(i + b * band)] != 0, expected) << "band " << tested << ", " << i << " in " << b;
            }
        }
        for (int b = 0; b < 3; ++b) EXPECT_EQ(mask[size_t(5 + b * band)], 9) << "past the row, band " << b;
    }
}

TEST_P(ShrinkKernelRows, MarkPairsIsStrictAndSetsBothMembers) {
    struct Case {
        int16_t a, b, contrast;
        bool kept;
    } cases[] = {{30, 24, 1, false}, {30, 25, 1, true}, {-27, 0, 2, false}, {0, -28, 2, true}, {10, 10, 3, true}};
    for (const Case& c : cases) {
        // Four elements so that the fast form compares in a whole group.
        const int32_t partner = 4;
        int16_t coef[8] = {c.a, c.a, c.a, c.a, c.b, c.b, c.b, c.b};
        const int16_t contrast[4] = {c.contrast, c.contrast, c.contrast, c.contrast};
        uint8_t mask[8] = {};
        k.MarkPairs(coef, mask, 4, partner, 54, contrast);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(mask[i] != 0, c.kept) << c.a << "+" << c.b << " x" << c.contrast;
    }
}

TEST_P(ShrinkKernelRows, MarkPairsComparesTheRowTailUnsignedOnTheFastPath) {
    // (1500 + 1500) x 16 = 48000: in 16 bits a negative number, unless
    // compared as unsigned as the fast form does for the last n mod 4.
    const int32_t n = 6, partner = 8;
    std::vector<int16_t> coef(16, 1500);
    const std::vector<int16_t> contrast(n, 16);
    std::vector<uint8_t> mask(16, 0);
    k.MarkPairs(coef.data(), mask.data(), n, partner, 54, contrast.data());
    for (int i = 0; i < n; ++i) {
        const bool expected = !Fast() || i >= 4;
        EXPECT_EQ(mask[i] != 0, expected) << i;
        EXPECT_EQ(mask[i + partner] != 0, expected) << i;
    }
}

// The marking rules besides MarkColour, which stores its bytes.
TEST_P(ShrinkKernelRows, MarkingOnlyEverSetsBytes) {
    const int16_t coef[16] = {};
    const int16_t contrast[8] = {};
    std::vector<uint8_t> mask(24, 9);
    k.MarkPairs(coef, mask.data(), 8, 8, 0, contrast);
    const uint8_t parents[4] = {};
    k.SpreadToChildren(parents, mask.data(), 4);
    uint8_t parentMask[4] = {9, 9, 9, 9};
    k.RaiseParents(coef, coef, 4, mask.data(), parentMask);
    EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](uint8_t b) { return b == 9; }));
    EXPECT_TRUE(std::all_of(std::begin(parentMask), std::end(parentMask), [](uint8_t b) { return b == 9; }));
}

TEST_P(ShrinkKernelRows, SpreadToChildrenKeepsBothChildren) {
    const uint8_t parents[4] = {0, 3, 0, 255};
    uint8_t children[8] = {};
    k.SpreadToChildren(parents, children, 4);
    const bool expected[8] = {false, false, true, true, false, false, true, true};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(children[i] != 0, expected[i]) << i;
}

TEST_P(ShrinkKernelRows, RaiseParentsNeedsAKeptChildOfAnotherSign) {
    struct Case {
        uint8_t mask0, mask1;
        int16_t child0, child1, parent;
        bool raised;
    } cases[] = {
        {0, 0, -5, -5, 5, false},  // no kept child
        {1, 0, 5, 7, 5, false},    // kept, same sign
        {1, 0, 5, -7, 5, true},    // the unkept child's sign counts
        {0, 1, -5, -7, 5, true},
        {1, 1, -5, -7, -5, false},
        {1, 1, 0, 0, -1, true},    // zero has the positive sign
        {1, 0, -1, -1, 0, true},
    };
    for (const Case& c : cases) {
        const int16_t child[2] = {c.child0, c.child1};
        const uint8_t childMask[2] = {c.mask0, c.mask1};
        uint8_t parentMask = 0;
        k.RaiseParents(child, &c.parent, 1, childMask, &parentMask);
        EXPECT_EQ(parentMask != 0, c.raised)
            << int(c.mask0) << int(c.mask1) << " " << c.child0 << "," << c.child1 << " parent " << c.parent;
    }
}

TEST_P(ShrinkKernelRows, RaiseParentsRowsOfEveryLength) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coefValue(-3, 3), maskValue(0, 1);
    for (int32_t n = 1; n <= 17; ++n) {
        std::vector<int16_t> child(2 * static_cast<size_t>(n)), parent(static_cast<size_t>(n));
        std::vector<uint8_t> childMask(2 * size_t(n)), parentMask(size_t(n), 0);
        for (auto& v : child) v = int16_t(coefValue(rng));
        for (auto& v : parent) v = int16_t(coefValue(rng));
        for (auto& v : childMask) v = uint8_t(maskValue(rng));
        k.RaiseParents(child.data(), parent.data(), n, childMask.data(), parentMask.data());
        for (int32_t j = 0; j < n; ++j) {
            const bool kept = childMask[2 * j] || childMask[2 * j + 1];
            const bool sameSigns = (child[2 * j] < 0) == (parent[j] < 0) && (child[2 * j + 1] < 0) == (parent[j] < 0);
            EXPECT_EQ(parentMask[j] != 0, kept && !sameSigns) << "n " << n << " j " << j;
        }
    }
}

// Running sums of a row extended by three copies of its first and last
// samples, measured from column 0: entry i is the sum of extended columns
// 0 .. i-3 (i >= 3), or minus the sum of columns i-2 .. -1 (i < 3).
std::vector<int64_t> ReferenceRunningSums(const std::vector<int16_t>& s) {
    const int32_t n = int32_t(s.size());
    auto ext = [&](int32_t j) { return int64_t(s[size_t(std::clamp(j, 0, n - 1))]); };
    std::vector<int64_t> p(size_t(n) + 6);
    for (int32_t i = 0; i < n + 6; ++i) {
        int64_t sum = 0;
        for (int32_t j = 0; j <= i - 3; ++j) sum += ext(j);
        for (int32_t j = i - 2; j < 0; ++j) sum -= ext(j);
        p[size_t(i)] = sum;
    }
    return p;
}

TEST_P(ShrinkKernelRows, SumRowsAddOrSubtractTheExtendedRunningSums) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> sample(-32768, 32767), entry(-100000, 100000);
    for (int32_t n = 1; n <= 40; ++n) {
        const int32_t w = n + 6;
        std::vector<int16_t> s(static_cast<size_t>(n));
        for (auto& v : s) v = int16_t(sample(rng));
        std::vector<int32_t> before(3 * size_t(w));
        for (auto& v : before) v = entry(rng);
        const std::vector<int64_t> p = ReferenceRunningSums(s);
        // Row 1 built from row 0 above it (d = +w), and from row 2 below it (d = -w).
        std::vector<int32_t> down = before, up = before;
        k.SumRowDown(s.data(), down.data() + w, n, w);
        k.SumRowUp(s.data(), up.data() + w, n, -w);
        for (int32_t i = 0; i < w; ++i) {
            EXPECT_EQ(down[size_t(w + i)], int32_t(before[size_t(i)] + p[size_t(i)])) << "n " << n << " i " << i;
            EXPECT_EQ(up[size_t(w + i)], int32_t(before[size_t(2 * w + i)] - p[size_t(i)])) << "n " << n << " i " << i;
        }
        for (int32_t i : {0, 2}) {
            EXPECT_TRUE(std::equal(before.begin() + i * w, before.begin() + (i + 1) * w, down.begin() + i * w));
            EXPECT_TRUE(std::equal(before.begin() + i * w, before.begin() + (i + 1) * w, up.begin() + i * w));
        }
    }
}

// The contrast rows from a summed-area table built here column by column,
// against box sums taken directly over the (column-clamped) image.
TEST_P(ShrinkKernelRows, ContrastRowsMatchDirectSums) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> sample(-4000, 4000);  // box sums reach beyond 16 bits
    const int32_t rows = 7;
    for (int32_t n = 1; n <= 40; ++n) {
        const int32_t w = n + 6;
        std::vector<std::vector<int16_t>> image(rows, std::vector<int16_t>(static_cast<size_t>(n)));
        for (auto& row : image) {
            for (auto& v : row) v = int16_t(sample(rng));
        }
        auto at = [&](int32_t r, int32_t c) { return int64_t(image[size_t(r)][size_t(std::clamp(c, 0, n - 1))]); };
        // table[t][i] = sum of image rows < t and extended columns < i - 2.
        std::vector<int32_t> table(size_t(rows + 1) * size_t(w));
        for (int32_t t = 0; t <= rows; ++t) {
            for (int32_t i = 0; i < w; ++i) {
                int64_t sum = 0;
                for (int32_t r = 0; r < t; ++r) {
                    for (int32_t c = 0; c <= i - 3; ++c) sum += at(r, c);
                    for (int32_t c = i - 2; c < 0; ++c) sum -= at(r, c);
                }
                table[size_t(t) * size_t(w) + size_t(i)] = int32_t(sum);
            }
        }
        auto mean = [&](int64_t sum) {
            if (!Fast()) return int32_t(sum * kBoxMeanScale / 65536);
            return (int32_t(int16_t(uint16_t(sum))) * kBoxMeanScale) >> 16;
        };
        auto contrast = [&](int32_t a, int64_t sum1, int64_t sum2) {
            if (!Fast()) return HighBit(uint32_t(std::abs(a - (mean(sum1) + mean(sum2)) / 2) + 2));
            const int32_t deviation = std::abs(int32_t(int16_t(uint16_t(a - ((mean(sum1) + mean(sum2)) >> 1)))));
            return HighBit(uint16_t(deviation + 2));
        };
        std::vector<int16_t> approx(static_cast<size_t>(n));
        for (auto& v : approx) v = int16_t(sample(rng));
        std::vector<int16_t> contrastH(static_cast<size_t>(n)), contrastV(static_cast<size_t>(n));
        const int32_t b = 1;  // image rows b - 2 .. b + 2 around output row b + 2
        k.ContrastRows(table.data() + b * w, w, approx.data(), contrastH.data(), contrastV.data(), n);
        for (int32_t c = 0; c < n; ++c) {
            int64_t above = 0, below = 0, left = 0, right = 0;
            for (int32_t dc = -2; dc <= 2; ++dc) {
                above += at(b, c + dc) + at(b + 1, c + dc);
                below += at(b + 3, c + dc) + at(b + 4, c + dc);
            }
            for (int32_t r = b; r < b + 5; ++r) {
                left += at(r, c - 2) + at(r, c - 1);
                right += at(r, c + 1) + at(r, c + 2);
            }
            const int32_t a = approx[size_t(c)];
            EXPECT_EQ(contrastV[size_t(c)], contrast(a, above, below)) << "n " << n << " c " << c;
            EXPECT_EQ(contrastH[size_t(c)], contrast(a, left, right)) << "n " << n << " c " << c;
        }
    }
}

TEST_P(ShrinkKernelRows, ContrastIsTheBitLengthOfTheDeviation) {
    struct Case {
        int32_t sum1, sum2;
        int16_t a, plain, fast;
    } cases[] = {
        {100, 110, 10, 1, 1},    // means 10 and 11, flat: HighBit(2)
        {100, 100, 12, 2, 2},    // deviation 2 -> HighBit(4)
        {0, 0, 100, 6, 6},       // 102
        {0, -30, 0, 1, 2},       // means 0 and -3 vs -4, their mean -1 vs -2: rounded toward zero vs down
        {0, 0, -1000, 9, 9},     // 1002
        {40000, 0, 4000, 10, 12},  // the fast mean reads the sum's low 16 bits
    };
    for (const Case& c : cases) {
        // One output (column 0) whose boxes above and left sum to sum1, below
        // and right to sum2; each corner entry belongs to one box only.
        const int32_t w = 6;
        int32_t table[6 * w] = {};
        table[2 * w + 5] = c.sum1;   // above
        table[3 * w + 5] = -c.sum2;  // below
        table[5 * w + 2] = c.sum1;   // left
        table[5 * w + 3] = -c.sum2;  // right
        int16_t h = -1, v = -1;
        k.ContrastRows(table, w, &c.a, &h, &v, 1);
        const int16_t expected = Fast() ? c.fast : c.plain;
        EXPECT_EQ(v, expected) << c.sum1 << " " << c.sum2 << " " << c.a;
        EXPECT_EQ(h, expected) << c.sum1 << " " << c.sum2 << " " << c.a;
    }
}

}  // namespace
}  // namespace corvane
