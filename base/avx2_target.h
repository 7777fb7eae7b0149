#pragma once
// Paths for processors with AVX2 are compiled for that target alone, function by function
// (SFERION_TARGET_AVX2), and chosen at run time from the processor's features, so that the
// program still runs on processors without it. They stand beside SSE2 paths, so only GCC and
// Clang building for x86 with SSE2 compile them.

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define SFERION_HAS_AVX2_TARGET 1
#define SFERION_TARGET_AVX2 __attribute__((target("avx2")))
#endif
