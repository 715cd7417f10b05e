// Decoded copy of the two pattern tables: one colour index (0-3) per pixel, so the renderer
// does no bit-plane arithmetic.
#include "ppu/ppu.h"

uint8_t PatternCache[32768];
const uint8_t* lastDecodedPage[8];

namespace {

constexpr int kTilesPerPage = 64;
constexpr int kSourceTileBytes = 16;
constexpr int kCachedTileBytes = 64;
constexpr int kCachedPageBytes = kTilesPerPage * kCachedTileBytes;

// Interleaves the two plane bytes so that each 2-bit field is one pixel: p holds pixels
// 0, 2, 4, 6 and q pixels 1, 3, 5, 7, from the top field down.
void DecodeRow(uint8_t lo, uint8_t hi, uint8_t* out) {
  const uint8_t p = static_cast<uint8_t>(hi ^ ((hi ^ (lo >> 1)) & 0x55));
  const uint8_t hi1 = static_cast<uint8_t>(hi << 1);
  const uint8_t q = static_cast<uint8_t>(hi1 ^ ((hi1 ^ lo) & 0x55));
  out[0] = p >> 6;
  out[1] = q >> 6;
  out[2] = (p >> 4) & 3;
  out[3] = (q >> 4) & 3;
  out[4] = (p >> 2) & 3;
  out[5] = (q >> 2) & 3;
  out[6] = p & 3;
  out[7] = q & 3;
}

void DecodePage(int page, const uint8_t* source) {
  uint8_t* out = PatternCache + page * kCachedPageBytes;
  for (int tile = 0; tile < kTilesPerPage; ++tile) {
    const uint8_t* planes = source + tile * kSourceTileBytes;
    for (int row = 0; row < 8; ++row) DecodeRow(planes[row], planes[8 + row], out + row * 8);
    out += kCachedTileBytes;
  }
}

}  // namespace

void RebuildPatternCache() {
  for (int page = 0; page < 8; ++page) {
    const uint8_t* source = PpuPageTable[page];
    // A page is decoded again when it points elsewhere (even at equal bytes) or was written.
    const bool written = (PpuState.chrRamDirty >> page) & 1;
    if (source == lastDecodedPage[page] && !written) continue;
    if (source) DecodePage(page, source);
    lastDecodedPage[page] = source;
  }
  PpuState.chrRamDirty = 0;
}

void RefreshPatternCache() {
  const uint8_t dirty = PpuState.chrRamDirty;
  for (const uint8_t*& page : lastDecodedPage) page = nullptr;
  RebuildPatternCache();
  PpuState.chrRamDirty = dirty;
}
