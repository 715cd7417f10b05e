// CPU address space: internal RAM, cartridge RAM and PRG windows, controller ports.
#pragma once

#include <atomic>
#include <cstdint>

extern uint8_t CpuRam[2048];
extern uint8_t SaveRam[8192];
extern const uint8_t* SaveRamWindow;
extern const uint8_t* PrgWindow[4];
extern uint8_t IoRegisterLatch[24];
extern uint32_t JoypadState1;
extern uint32_t JoypadState2;
extern int JoypadReadIndex1;
extern int JoypadReadIndex2;
// Toggled by the window thread, read on the emulation thread.
extern std::atomic<int> SoundMuted;
extern uint16_t FrameIrqCounter;
extern uint8_t FrameIrqEnabled;

// The whole decode by the top three address bits. CpuRead and CpuWrite below leave to these
// every region but RAM (and, for reads, the PRG windows).
uint8_t CpuReadRegion(uint16_t address);
void CpuWriteRegion(uint16_t address, uint8_t value);

// RAM and the PRG windows take most accesses and have no side effects, so they are decoded
// inline; the interpreter does not call out for them.
inline uint8_t CpuRead(uint16_t address) {
  if (address < 0x2000) return CpuRam[address & 0x7FF];  // RAM and its three mirrors
  if (address >= 0x8000) return PrgWindow[(address >> 13) & 3][address & 0x1FFF];
  return CpuReadRegion(address);
}

inline void CpuWrite(uint16_t address, uint8_t value) {
  if (address < 0x2000) {
    CpuRam[address & 0x7FF] = value;
    return;
  }
  CpuWriteRegion(address, value);
}
void SpriteDma(uint8_t value);

// Side-effect-free read for tools (trace, debugger): I/O registers read as their high byte.
uint8_t CpuPeek(uint16_t address);
