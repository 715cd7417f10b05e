// Scanline scheduler: 263 lines of 113 CPU cycles, frame events at lines 0, 240 and 243.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kCyclesPerScanline = 113;
constexpr int kScanlinesPerFrame = 263;
constexpr int kFrameIrqPeriod = 29828;

extern uint8_t ScanlineKind[kScanlinesPerFrame];
extern uint16_t CurrentScanline;
extern uint16_t FrameSkipCounter;
// Written by the window thread (menu, pacing) and read once per frame here.
extern std::atomic<uint16_t> FrameSkipAmount;
extern uint32_t EscapePressed;
// Set by the window thread to end the emulation thread after the current scanline.
extern std::atomic<bool> stopRequested;

void InitMachineTables();
int RunScanlines();
int EndScanline();
void EmulationThreadMain();
void ShutdownMachine();
