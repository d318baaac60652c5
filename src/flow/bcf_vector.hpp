// Internal to BCF: how its loops that run cells in vector lanes are built.
#pragma once

// A build for processors with 256-bit vectors is chosen at run time, and the operations that a
// lane computes and then drops may not trap (floating-point exceptions are not trapped anyway),
// so that selections need no branches. Every kept value has exactly the operations of the
// cell-by-cell loops. AQX_BCF_CELL is for the small helpers such a loop inlines.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define AQX_BCF_ROWS __attribute__((target_clones("avx2", "default"), optimize("no-trapping-math")))
#define AQX_BCF_CELL inline __attribute__((always_inline, optimize("no-trapping-math")))
#else
#define AQX_BCF_ROWS
#define AQX_BCF_CELL inline
#endif
