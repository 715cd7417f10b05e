#pragma once

#include <cstdint>
#include <cstdio>

// Writes a 256x240 picture of 5-5-5 pixels (bit 15 ignored) as an 8-bit RGB PNG.
bool WritePng(std::FILE* file, const uint16_t* pixels);

// The 8-bit value of a 5-bit colour channel, with the low bits filled from the high ones.
inline uint8_t Expand5To8(unsigned v5) {
  return static_cast<uint8_t>((v5 << 3) | (v5 >> 2));
}
