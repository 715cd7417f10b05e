// 6502 interpreter without decimal arithmetic.
#pragma once

#include <cstdint>

struct CpuRegisters {
  uint16_t pc;
  uint8_t a, x, y;
  uint8_t s;
  uint8_t p;
  uint16_t cycles;  // cycles of the current slice, overshoot of the last one included
};

extern CpuRegisters CpuState;
extern uint8_t NmiLine;
extern uint8_t IrqLine;
extern uint8_t NmiIdleLevel;
extern uint8_t IrqIdleLevel;

// Cycles of all finished slices since the last CpuReset; plus CpuState.cycles gives the
// cycle count since power-on.
extern uint64_t CpuCycleBase;

void BuildCpuTables();
void CpuReset();
void CpuRun(uint16_t budget);
void SetInterruptIdleLevels(uint8_t nmiIdle, uint8_t irqIdle);

// Instruction tracing. When CpuTraceSink is set, CpuRun switches to a separate instantiation
// of the interpreter loop that calls it before every instruction; the untraced loop has no
// per-instruction test.
using CpuTraceFunction = void (*)();
extern CpuTraceFunction CpuTraceSink;

// Number of bytes (1-3) of the instruction with this opcode.
int CpuInstructionLength(uint8_t opcode);

// Formats the state before the instruction at CpuState.pc, e.g.
// "C000  4C F5 C5  A:00 X:00 Y:00 P:24 SP:FD CYC:7". Returns the length written (no newline).
int FormatTraceLine(char* out, int capacity);
