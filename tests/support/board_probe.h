// Helpers for board tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// CPU writes, in order.
void Apply(const Writes& writes);

// Runs the board's scanline hook over lines first..last and returns the lines after which
// it requested an IRQ.
std::vector<int> RequestLines(int first, int last);
