// Whole-line renderer: background from the name tables and the decoded pattern cache, then
// sprites composed over it; and the once-per-frame sprite 0 hit prediction.
#include <algorithm>
#include <cstring>

#include "cart/mapper.h"
#include "core/scheduler.h"
#include "ppu/ppu.h"

uint16_t FrameBuffer[2][kScreenWidth * kScreenHeight];
int frameBufferIndex;
std::atomic<bool> blankOverscan{true};

namespace {

constexpr int kCacheHalfBytes = 16384;
constexpr int kCacheTileBytes = 64;
constexpr uint16_t kBackdropMark = 0x8000;
constexpr int kRowsPerTable = 30;
constexpr int kAttributeOffset = 0x3C0;
// Sprites at X up to 255 reach 7 positions past the right edge.
constexpr int kSpriteLineSpan = kScreenWidth + 7;
constexpr uint8_t kSpriteInFront = 0x80;

// The tile row of one background line in a table and its horizontal neighbour.
struct BackgroundLine {
  const uint8_t* names[2];
  const uint8_t* attributes[2];
  int attributeShift;
  int fineRow;
};

BackgroundLine LocateBackgroundLine(int line) {
  int fineRow = (line & 7) + PpuState.lineFineY;
  int row = (line >> 3) + PpuState.lineCoarseY;
  if (fineRow > 7) {
    row += 1;
    fineRow &= 7;
  }
  int table = 8 | (PpuState.nameTablePage & 3);
  // Rows past the bottom continue in the vertically adjacent table, once.
  if (row >= kRowsPerTable) {
    table ^= 2;
    row -= kRowsPerTable;
  }
  row &= 31;  // keeps odd latch values inside the 1 KB table
  BackgroundLine result;
  for (int side = 0; side < 2; ++side) {
    const uint8_t* base = PpuPageTable[table ^ side];
    result.names[side] = base + row * 32;
    result.attributes[side] = base + kAttributeOffset + (row >> 2) * 8;
  }
  result.attributeShift = (row & 2) * 2;
  result.fineRow = fineRow;
  return result;
}

// The pattern half is read per tile: a board's tile-fetch hook may switch patterns mid-line.
struct TileFetch {
  const uint8_t* pixels;
  const uint16_t* colours;
  int patternAddress;
};

TileFetch FetchTile(const BackgroundLine& bg, int side, int column) {
  const int half = PpuState.bgPatternTable & 1;
  const uint8_t tile = bg.names[side][column];
  const uint8_t attribute = bg.attributes[side][column >> 2];
  const int group = (attribute >> ((column & 2) + bg.attributeShift)) & 3;
  TileFetch fetch;
  fetch.pixels = PatternCache + half * kCacheHalfBytes + tile * kCacheTileBytes + bg.fineRow * 8;
  fetch.colours = PaletteColours + group * 4;
  fetch.patternAddress = half * 4096 + tile * 16 + 2 * bg.fineRow;
  return fetch;
}

void DrawFullTile(const BackgroundLine& bg, int side, int column, uint16_t* out) {
  const TileFetch fetch = FetchTile(bg, side, column);
  const uint8_t* p = fetch.pixels;
  const uint16_t* c = fetch.colours;
  uint16_t pixels[8] = {c[p[0] & 3], c[p[1] & 3], c[p[2] & 3], c[p[3] & 3],
                        c[p[4] & 3], c[p[5] & 3], c[p[6] & 3], c[p[7] & 3]};
  std::memcpy(out, pixels, sizeof pixels);
  MapperOnTileFetch(fetch.patternAddress);
}

void DrawPartialTile(const BackgroundLine& bg, int side, int column, int first, int count,
                     uint16_t* out) {
  const TileFetch fetch = FetchTile(bg, side, column);
  for (int x = 0; x < count; ++x) out[x] = fetch.colours[fetch.pixels[first + x] & 3];
  MapperOnTileFetch(fetch.patternAddress);
}

// 33 tiles: the cut column, the rest of this table, the neighbour's columns up to the cut
// column, and the neighbour's cut column (its fetch happens even when it shows no pixel).
void DrawBackground(int line, uint16_t* out) {
  const BackgroundLine bg = LocateBackgroundLine(line);
  const int coarseX = PpuState.lineCoarseX & 31;
  const int fineX = PpuState.lineFineX & 7;
  DrawPartialTile(bg, 0, coarseX, fineX, 8 - fineX, out);
  out += 8 - fineX;
  for (int column = coarseX + 1; column < 32; ++column, out += 8) DrawFullTile(bg, 0, column, out);
  for (int column = 0; column < coarseX; ++column, out += 8) DrawFullTile(bg, 1, column, out);
  DrawPartialTile(bg, 1, coarseX, 0, fineX, out);
}

void ClearLeftEdge(uint16_t* out) {
  std::fill_n(out, 8, uint16_t{0});
}

// Cache row of a sprite tile, vertical flip applied. 8x16 sprites take their half from bit 0
// of the tile number and run on into the following tile; the offset wraps inside the half.
const uint8_t* SpriteRowPixels(uint8_t tile, uint8_t attributes, int row) {
  const int height = PpuState.spriteHeight;
  const int offset = ((attributes & 0x80) ? height - 1 - row : row) * 8;
  int half;
  int firstTile;
  if (PpuState.ctrl & 0x20) {
    half = tile & 1;
    firstTile = tile & 0xFE;
  } else {
    half = PpuState.spritePatternTable & 1;
    firstTile = tile;
  }
  return PatternCache + half * kCacheHalfBytes +
         ((firstTile * kCacheTileBytes + offset) & (kCacheHalfBytes - 1));
}

// Lower-numbered sprites are drawn last so they win; returns how many sprites cover the line.
int DrawSpritesIntoLine(int line, uint8_t* spriteLine) {
  const int height = PpuState.spriteHeight;
  int count = 0;
  for (int i = 63; i >= 0; --i) {
    const uint8_t* sprite = Oam + 4 * i;
    const int row = line - (sprite[0] + 1);
    if (row < 0 || row >= height) continue;
    ++count;
    const uint8_t attributes = sprite[2];
    const uint8_t* pixels = SpriteRowPixels(sprite[1], attributes, row);
    const uint8_t tag =
        static_cast<uint8_t>(((attributes & 3) << 2) | ((attributes & 0x20) ? 0 : kSpriteInFront));
    uint8_t* out = spriteLine + sprite[3];
    const bool flipX = attributes & 0x40;
    for (int j = 0; j < 8; ++j) {
      const uint8_t pixel = pixels[flipX ? 7 - j : j];
      if (pixel) out[j] = pixel | tag;
    }
  }
  return count;
}

// A sprite pixel shows when it is in front or the background there is backdrop (bit 15).
void ComposeSprites(const uint8_t* spriteLine, uint16_t* out) {
  for (int x = 0; x < kScreenWidth; ++x) {
    const uint8_t s = spriteLine[x];
    if (s && ((s & kSpriteInFront) || (out[x] & kBackdropMark))) {
      out[x] = PaletteColours[16 + (s & 0x0F)];
    }
  }
}

void DrawSprites(int line, uint16_t* out) {
  PpuState.status &= ~0x20;
  uint8_t spriteLine[kSpriteLineSpan];
  std::memset(spriteLine, 0, sizeof spriteLine);
  const int count = DrawSpritesIntoLine(line, spriteLine);
  if (count > 0) ComposeSprites(spriteLine, out);
  if (!(PpuState.mask & 0x04)) ClearLeftEdge(out);
  // Our overflow flag: eight sprites on a line are enough to set it.
  if (count >= 8) PpuState.status |= 0x20;
}

bool IsOverscanLine(int line) {
  return line < 8 || line > 232;
}

}  // namespace

void RenderScanline() {
  MapperOnRenderPhase(1);
  const int line = CurrentScanline;
  if (line >= kScreenHeight) return;
  uint16_t* out = FrameBuffer[frameBufferIndex & 1] + line * kScreenWidth;
  // Lines 0-7 and 233-239 (seven at the bottom) are hidden like a television's overscan.
  const bool blank = blankOverscan.load(std::memory_order_relaxed) && IsOverscanLine(line);
  // Without the background the line is black, sprites included.
  if (blank || !(PpuState.mask & 0x08)) {
    std::fill_n(out, kScreenWidth, uint16_t{0});
    return;
  }
  DrawBackground(line, out);
  if (!(PpuState.mask & 0x02)) ClearLeftEdge(out);
  MapperOnRenderPhase(0);
  if (!(PpuState.mask & 0x10)) return;
  DrawSprites(line, out);
}

void PredictSprite0Line() {
  const uint8_t y = Oam[0];
  if (y == 0 || y >= 240) {
    PpuState.sprite0Line = 241;
    return;
  }
  // The first opaque row decides; X, horizontal flip, the background and the mask are ignored.
  for (int i = 0; i < PpuState.spriteHeight; ++i) {
    const uint8_t* pixels = SpriteRowPixels(Oam[1], Oam[2], i);
    for (int x = 0; x < 8; ++x) {
      if (pixels[x]) {
        PpuState.sprite0Line = y + 1 + i;
        return;
      }
    }
  }
}
