// Placeholder bodies until the register logic lands.
#include "cart/cartridge.h"
#include "cart/mapper.h"
#include "core/bus.h"
#include "core/scheduler.h"
#include "ppu/ppu.h"

PpuRegisters PpuState;
uint8_t Oam[256];
uint8_t PpuMemory[16384];
uint8_t* PpuPageTable[16];
uint16_t PaletteColours[32];
const uint16_t ColourTable[64] = {};

uint8_t PpuReadRegister(int) { return PpuState.status; }
void PpuWriteRegister(int, uint8_t) {}
void PpuPowerOn() {
  for (int i = 0; i < 16; ++i) PpuPageTable[i] = PpuMemory + i * 1024;
  SetMirroring(HeaderMirroring);
  CurrentScanline = 0;
  FrameIrqCounter = 0;
  FrameIrqEnabled = 0;
}
void LatchLineScroll() {}
