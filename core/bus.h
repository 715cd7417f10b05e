// CPU address space: internal RAM, cartridge RAM and PRG windows, controller ports.
#pragma once

#include <cstdint>

#include "core/host_calls.h"
#include "core/machine_state.h"

inline constexpr auto& CpuRam = Machine.CpuRam;
inline constexpr auto& SaveRam = Machine.SaveRam;
inline constexpr auto& IoRegisterLatch = Machine.IoRegisterLatch;
inline constexpr auto& JoypadState1 = Machine.JoypadState1;
inline constexpr auto& JoypadState2 = Machine.JoypadState2;
inline constexpr auto& JoypadReadIndex1 = Machine.JoypadReadIndex1;
inline constexpr auto& JoypadReadIndex2 = Machine.JoypadReadIndex2;
inline constexpr auto& FrameIrqCounter = Machine.FrameIrqCounter;
inline constexpr auto& FrameIrqEnabled = Machine.FrameIrqEnabled;

// Derived from Machine.SaveRamWindowRef and PrgWindowRef; set them with SetSaveRamWindow and
// SetPrgWindow.
extern const uint8_t* SaveRamWindow;
extern const uint8_t* PrgWindow[4];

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
// $4015-$4017 as the classic profile reads them: the sound status and the two controller
// ports. No board sees these reads, so they cannot switch a bank.
uint8_t ClassicReadStatusOrPort(uint16_t address);

void SpriteDma(uint8_t value);
// Points the $4000-$4017 write decode at the running profile's handlers (power-on, state load).
void SelectIoWriteHandlers();

// Clears internal RAM, the I/O latch and the controller serial state.
void BusPowerOn();

// Side-effect-free read for tools (trace, debugger): I/O registers read as their high byte.
uint8_t CpuPeek(uint16_t address);
