#pragma once
// Marks a function for an AVX2 clone beside the baseline build, chosen at load time.
// g++ only: clang resolves such clones under other symbol names across objects.

#if defined(__GNUC__) && !defined(__clang__)
#define ZORV_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZORV_AVX2_CLONES
#endif
