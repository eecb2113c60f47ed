// Row kernels of the memory block export and of the picture string, for
// stored 32, 24 and 16-bit pixels: each turns n pixels of one row into n
// words or byte triples (or back) exactly as the codec path does.
//
// Each conversion comes in two forms: a word-wise one in plain C++ (four
// pixels through three or four 32-bit words, so it suits the 32-bit DLL
// too) and, where byte shuffles pay, one compiled for AVX2 (128-bit byte
// shuffles, VEX-encoded) that the dispatcher picks only when the processor
// has it. Inputs and outputs never overlap.
#pragma once

#include <cstdint>

namespace kvt::convert::kernels {

using Row = void (*)(const uint8_t *in, uint8_t *out, int32_t n);

// Picture to string: stored pixels to red, green, blue bytes.
void packRgb32(const uint8_t *in, uint8_t *out, int32_t n);  // word-wise
void packRgb32Avx2(const uint8_t *in, uint8_t *out, int32_t n);
void packRgb24Avx2(const uint8_t *in, uint8_t *out, int32_t n);
void packRgb16Avx2(const uint8_t *in, uint8_t *out, int32_t n);

// String to picture: red, green, blue bytes to stored pixels (a 32-bit
// pixel's top byte 0, a 16-bit pixel's bit 15 clear). Turning a triple
// around is the same shuffle both ways, so 24 bits uses packRgb24Avx2.
void unpackRgb32Avx2(const uint8_t *in, uint8_t *out, int32_t n);
void unpackRgb16Avx2(const uint8_t *in, uint8_t *out, int32_t n);

// Memory block words: 32-bit 0x00RRGGBB from 32 and 24-bit pixels, 16-bit
// 5-5-5 with bit 15 clear from 16-bit pixels.
void words32From32Sse2(const uint8_t *in, uint8_t *out, int32_t n);
void words16From16Sse2(const uint8_t *in, uint8_t *out, int32_t n);
void words32From24(const uint8_t *in, uint8_t *out, int32_t n);  // word-wise
void words32From24Avx2(const uint8_t *in, uint8_t *out, int32_t n);

// Each 32-bit word's top byte set to 255 minus the byte of an 8-bit mask.
void alphaFromGrey8(const uint8_t *mask, uint8_t *words, int32_t n);

}  // namespace kvt::convert::kernels
