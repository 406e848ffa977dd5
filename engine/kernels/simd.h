// Whether the SIMD forms of the fast kernels are compiled in. They use SSE2,
// which every x86-64 processor has; 32-bit builds get it with -msse2.
#pragma once

#if defined(__SSE2__)
#define CORVANE_HAVE_SSE2 1
#else
#define CORVANE_HAVE_SSE2 0
#endif
