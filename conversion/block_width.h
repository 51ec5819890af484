// The width of the blocks that the reader's and the writer's scans take at
// once: 32 bytes with AVX2 where the processor has it, otherwise 16 with
// SSE2, which every x86-64 processor has. The build itself stays at that
// baseline; the AVX2 loops are compiled for AVX2 alone and chosen when the
// program first asks.
#pragma once

// Where the AVX2 loops are built: x86 with GCC or clang, outside Windows,
// where MinGW's GCC does not align the stack for 32-byte spills.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
#define PELTRO_AVX2 1
#define PELTRO_AVX2_TARGET __attribute__((target("avx2")))
#else
#define PELTRO_AVX2 0
#endif

enum class BlockWidth {
    Sse2, // 16 bytes, or a byte at a time on a processor without SSE2
    Avx2, // 32 bytes
};

// Whether this build and this processor can take the AVX2 blocks.
bool avx2Usable();

// The width in use: AVX2 where usable, unless set otherwise.
BlockWidth blockWidth();

// Sets the width in use, Avx2 only where avx2Usable(): the tests run every
// case through both.
void setBlockWidth(BlockWidth width);
