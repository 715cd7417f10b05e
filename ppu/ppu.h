// Picture unit: registers, video memory behind 1 KB page pointers, palette, pattern cache and
// the scanline renderer.
#pragma once

#include <atomic>
#include <cstdint>

struct PpuRegisters {
  uint8_t ctrl;    // $2000
  uint8_t mask;    // $2001
  uint8_t status;  // bit 7 vblank, bit 6 sprite-0 hit, bit 5 overflow
  uint8_t oamAddr;
  uint16_t vramAddr;
  uint16_t tempAddr;
  uint8_t writeToggle;
  uint8_t readBuffer;
  uint16_t addrStep;       // 1 or 32
  uint8_t nameTablePage;   // PpuPageTable index 8-11 the renderer starts from
  uint8_t bgPatternTable;  // cache half 0 or 1
  uint8_t spritePatternTable;
  uint16_t spriteHeight;  // 8 or 16
  uint8_t fineX, coarseX, fineY, coarseY;
  uint8_t lineFineX, lineCoarseX, lineFineY, lineCoarseY;
  uint8_t chrIsRam;
  uint8_t chrRamDirty;  // bit n: pattern page n written through $2007 since the last rebuild
  int32_t sprite0Line;  // 241 = no hit this frame
};

extern PpuRegisters PpuState;
extern uint8_t Oam[256];
extern uint8_t PpuMemory[16384];
extern uint8_t* PpuPageTable[16];
extern uint16_t PaletteColours[32];
extern const uint16_t ColourTable[64];

uint8_t PpuReadRegister(int reg);
void PpuWriteRegister(int reg, uint8_t value);
void PpuPowerOn();
void LatchLineScroll();

// Pattern cache: 2 halves x 256 tiles x 8 rows x 8 pixels, one colour index per byte.
extern uint8_t PatternCache[32768];
extern const uint8_t* lastDecodedPage[8];
void RebuildPatternCache();

// Two 256x240 images of 5-5-5 pixels (bit 15 marks backdrop pixels), top row first.
constexpr int kScreenWidth = 256;
constexpr int kScreenHeight = 240;
extern uint16_t FrameBuffer[2][kScreenWidth * kScreenHeight];
extern int frameBufferIndex;
// Toggled by the window thread, read by the renderer.
extern std::atomic<bool> blankOverscan;

void RenderScanline();
void PredictSprite0Line();
