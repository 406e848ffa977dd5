// Which SIMD forms of the kernels are compiled in. Which of them run is
// decided at run time (DetectSimdLevel), never by these switches alone.
//
// SSE2 is part of every x86-64 processor; 32-bit builds get it with -msse2.
// The AVX2 forms are compiled function by function with the target
// attribute, so the rest of the binary still runs on any x86 processor; they
// are left out on Windows, where GCC does not align the stack for spilled
// 256-bit registers.
#pragma once

#if defined(__SSE2__)
#define CORVANE_HAVE_SSE2 1
#else
#define CORVANE_HAVE_SSE2 0
#endif

#if CORVANE_HAVE_SSE2 && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(_WIN32)
#define CORVANE_HAVE_AVX2 1
// Marks a function (and each helper it uses) as AVX2 code.
#define CORVANE_AVX2 __attribute__((target("avx2")))
#else
#define CORVANE_HAVE_AVX2 0
#define CORVANE_AVX2
#endif
