#include "tests/support/board_probe.h"

#include "cart/mapper.h"
#include "core/bus.h"
#include "core/cpu.h"
#include "core/scheduler.h"

void Apply(const Writes& writes) {
  for (const auto& [address, value] : writes) CpuWrite(address, value);
}

std::vector<int> RequestLines(int first, int last) {
  std::vector<int> lines;
  for (int line = first; line <= last; ++line) {
    CurrentScanline = static_cast<uint16_t>(line);
    IrqLine = 1;
    MapperOnScanline();
    if (IrqLine == 0) lines.push_back(line);
  }
  return lines;
}
