// One row of a summed-area table, shared by every form of the summed-area
// row kernels (their results are exact, so the plain and the fast family
// share them too).
//
// T_new[i] = T_old[i] +/- P[i] for i = 0 .. n+5, where P are the running sums
// of the row extended by three copies of its first sample on the left and of
// its last sample on the right, and T_old starts rowDistance entries before
// T_new. The table wraps modulo 2^32: box sums taken as differences stay exact
// as long as the box itself fits.
#pragma once

#include <cstdint>

namespace corvane::summed {

template <bool kSubtract>
inline void StoreEntry(int32_t* tableRow, const int32_t* old, int32_t i, uint32_t p) {
    const uint32_t base = uint32_t(old[i]);
    tableRow[i] = int32_t(kSubtract ? base - p : base + p);
}

// Entries 0-2: the left extension (P = -2 first, -first, 0).
template <bool kSubtract>
inline void AccumulateHead(const int16_t* samples, int32_t* tableRow, const int32_t* old) {
    const uint32_t first = uint32_t(int32_t(samples[0]));
    StoreEntry<kSubtract>(tableRow, old, 0, 0u - 2u * first);
    StoreEntry<kSubtract>(tableRow, old, 1, 0u - first);
    StoreEntry<kSubtract>(tableRow, old, 2, 0u);
}

// Entries 3 + k .. n + 5, from sample k on; `sum` holds samples 0 .. k-1.
template <bool kSubtract>
inline void AccumulateTail(const int16_t* samples, int32_t* tableRow, const int32_t* old, int32_t n, int32_t k,
                           uint32_t sum) {
    for (; k < n; ++k) {
        sum += uint32_t(int32_t(samples[k]));
        StoreEntry<kSubtract>(tableRow, old, 3 + k, sum);
    }
    const uint32_t last = uint32_t(int32_t(samples[n - 1]));
    for (int32_t j = 0; j < 3; ++j) {
        sum += last;
        StoreEntry<kSubtract>(tableRow, old, n + 3 + j, sum);
    }
}

template <bool kSubtract>
inline void AccumulateRow(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    if (n <= 0) return;
    const int32_t* old = tableRow - rowDistance;
    AccumulateHead<kSubtract>(samples, tableRow, old);
    AccumulateTail<kSubtract>(samples, tableRow, old, n, 0, 0u);
}

}  // namespace corvane::summed
