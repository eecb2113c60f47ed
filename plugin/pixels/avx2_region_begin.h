// Included where a file's AVX2 code begins: everything after it, up to
// pixels/avx2_region_end.h, is compiled for AVX2 (GCC and clang each take the
// instruction set for a region through their own pragma). Such code is only
// reached through a dispatcher row that needs Isa::kAvx2. Headers whose
// inline functions other files share must be included before it, so that no
// AVX2 copy of them can be chosen by the linker. Deliberately without an
// include guard: each AVX2 file opens its region once.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
