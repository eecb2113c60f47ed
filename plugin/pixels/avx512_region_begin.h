// Included where a file's AVX-512 code begins: everything after it, up to
// pixels/avx512_region_end.h, is compiled for AVX-512 F, BW, VL and VBMI (GCC
// and clang each take the instruction set for a region through their own
// pragma). Such code is only reached through a dispatcher row that needs
// Isa::kAvx512. Headers whose inline functions other files share must be
// included before it, so that no AVX-512 copy of them can be chosen by the
// linker. Deliberately without an include guard: each AVX-512 file opens its
// region once.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")
// GCC 12 warns that the undefined source operand its own AVX-512 headers give
// the unmasked forms of many instructions (the byte permute among them) "may
// be used uninitialized", at every inlined use: a value those instructions
// never read, nothing about this region's code, so kept quiet here alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
