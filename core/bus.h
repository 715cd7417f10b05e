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

uint8_t CpuRead(uint16_t address);
void CpuWrite(uint16_t address, uint8_t value);
void SpriteDma(uint8_t value);

// Side-effect-free read for tools (trace, debugger): I/O registers read as their high byte.
uint8_t CpuPeek(uint16_t address);
