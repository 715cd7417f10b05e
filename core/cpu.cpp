// Placeholder until the interpreter lands.
#include "core/cpu.h"

#include <cstdio>

#include "core/bus.h"

CpuRegisters CpuState;
uint8_t NmiLine = 1, IrqLine = 1, NmiIdleLevel = 1, IrqIdleLevel = 1;
uint64_t CpuCycleBase;
CpuTraceFunction CpuTraceSink;

void BuildCpuTables() { NmiLine = IrqLine = NmiIdleLevel = IrqIdleLevel = 1; }
void CpuReset() {
  CpuState.pc = static_cast<uint16_t>(CpuRead(0xFFFD) << 8);
  CpuState.pc |= CpuRead(0xFFFC);
}
void CpuRun(uint16_t) {}
void SetInterruptIdleLevels(uint8_t nmiIdle, uint8_t irqIdle) {
  NmiIdleLevel = nmiIdle;
  IrqIdleLevel = irqIdle;
}
int CpuInstructionLength(uint8_t) { return 1; }
int FormatTraceLine(char* out, int capacity) { return std::snprintf(out, capacity, "%04X", CpuState.pc); }
