// Hot loops of the library are built twice on x86-64, for AVX2 and for the plain instruction set; the loader
// picks the one the processor runs. Results are the same: only the vector width differs.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define TELK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TELK_VECTOR_CLONES
#endif
