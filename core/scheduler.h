// Scanline scheduler: 263 lines of 113 CPU cycles, frame events at lines 0, 240 and 243.
#pragma once

#include <cstdint>

#include "core/host_calls.h"
#include "core/machine_state.h"

constexpr int kCyclesPerScanline = 113;

// CPU cycles of the line just run, for boards that count CPU cycles in their line hook: the
// scanline model's 113 in the classic profile; in the hardware profile the line's own count
// (113 or 114: 341 dots a line, three to a cycle, odd frames a dot shorter).
uint16_t LineCpuCycles();
constexpr int kScanlinesPerFrame = 263;
constexpr int kFrameIrqPeriod = 29828;

extern uint8_t ScanlineKind[kScanlinesPerFrame];
inline constexpr auto& CurrentScanline = Machine.CurrentScanline;
inline constexpr auto& FrameSkipCounter = Machine.FrameSkipCounter;
inline constexpr auto& EscapePressed = Machine.EscapePressed;
inline constexpr auto& FrameCount = Machine.FrameCount;

// Frame-skip counter, Escape sample and frame count back to zero.
void SchedulerPowerOn();
// CPU tables and line kinds, then both interrupt lines idle: the start of a new run.
void InitMachineTables();
// The tables alone, interrupt lines as they are.
void PrepareMachineTables();
int RunScanlines();
// RunScanlines without its start-of-run step: the loop that a loaded state resumes in.
int ContinueScanlines();

int EndScanline();
void EmulationThreadMain();
void ShutdownMachine();
