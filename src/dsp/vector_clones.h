#pragma once
// Marks a function for an AVX2 clone beside the baseline build, chosen at load time.
// g++ only: clang resolves such clones under other symbol names across objects.

#if defined(__GNUC__) && !defined(__clang__)
#define ZORV_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
// Also 512-bit vectors where the processor has them. AVX-512 brings fused multiply-add,
// so a file using this must be built with -ffp-contract=off wherever results must match
// code built without it.
#define ZORV_AVX512_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ZORV_AVX2_CLONES
#define ZORV_AVX512_CLONES
#endif
