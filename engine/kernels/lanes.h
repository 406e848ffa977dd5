// Scalar models of the 16-bit SIMD lane operations. The Lane16_c
// kernels are written with these so that they compute exactly what the
// vector code computes, lane by lane.
#pragma once

#include <cstdint>

namespace corvane::lanes {

// Wrap-around addition and subtraction (paddw, psubw).
inline int16_t Add(int16_t a, int16_t b) { return int16_t(uint16_t(uint16_t(a) + uint16_t(b))); }
inline int16_t Sub(int16_t a, int16_t b) { return int16_t(uint16_t(uint16_t(a) - uint16_t(b))); }

// Logical left shift within the lane (psllw).
inline int16_t Shl(int16_t a, int s) { return int16_t(uint16_t(uint16_t(a) << s)); }

// Arithmetic right shift, rounding toward minus infinity (psraw).
inline int16_t Sar(int16_t a, int s) { return int16_t(a >> s); }

// Signed high half of the 16 x 16 product (pmulhw): floor(a * b / 65536).
inline int16_t MulHi(int16_t a, int16_t b) { return int16_t((int32_t(a) * int32_t(b)) >> 16); }

// Low half of the 16 x 16 product (pmullw).
inline int16_t MulLo(int16_t a, int16_t b) { return int16_t(uint16_t(uint32_t(int32_t(a) * int32_t(b)))); }

// Signed 16-bit to unsigned byte with saturation (packuswb).
inline uint8_t PackUS(int16_t a) { return a < 0 ? 0 : a > 255 ? 255 : uint8_t(a); }

// Absolute value of a lane; -32768 stays -32768 as in the vector idioms.
inline int16_t Abs(int16_t a) { return a < 0 ? Sub(0, a) : a; }

}  // namespace corvane::lanes
