#pragma once
// The per-sample loops of the mixer and the output stage are plain integer C++ that the compiler
// vectorizes. The program is built for the x86-64 baseline (SSE2), which lacks 32-bit
// multiplies, minimums and maximums between vectors; GCC then builds each marked function
// twice, for that baseline and for AVX2, and the loader picks the one the processor runs. Both
// compute the same integers, so the sound is the same bit for bit on every machine.
//
// NTCARN_BASELINE_VECTORS_ONLY leaves the second copy out: a build with it runs the baseline
// copy on every machine, which is how the tests see that copy too.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    !defined(NTCARN_BASELINE_VECTORS_ONLY)
#define NTCARN_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define NTCARN_WIDE_VECTORS
#endif

// For the helpers of a marked function: compiled into each of its copies.
#define NTCARN_INLINE_IN_COPIES [[gnu::always_inline]] inline
