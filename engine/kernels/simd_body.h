// How the SIMD kernel bodies (the *_simd.h headers) are built. A body is
// written once as a template over an operation set O (sse2::Ops or
// avx2::Ops, alike name for name) and instantiated by the area's level files
// (e.g. shrink_sse2.cpp, shrink_avx2.cpp). A level file defines
// CORVANE_TARGET as its level's target attribute (nothing for SSE2,
// CORVANE_AVX2 for AVX2) and then includes the body header, whose every
// function carries it. The bodies have internal linkage, so each level file
// gets its own instances: a narrower form instantiated inside the AVX2 file
// as a tail never stands in for the SSE2 file's own.
#ifndef CORVANE_TARGET
#error "define CORVANE_TARGET before including a kernel body header"
#endif
