// Pattern layouts and counter tables shared by the board tests, on top of board_probe.h.
#pragma once

#include <utility>
#include <vector>

#include "tests/support/board_probe.h"

inline const Banks kRomPages0To7 = {0, 1, 2, 3, 4, 5, 6, 7};
inline const Banks kVideoPages(8, kVideoMemory);
// The first and last 16 KB of a 128 KB image.
inline const Banks kDefaultPrg = {0, 1, 14, 15};

// Pattern slots: `rest`, with the listed slots on the listed pages.
Banks SlotsWith(std::initializer_list<std::pair<int, long>> pages, const Banks& rest);

// Writes from power-on and the lines of 0..lastLine after which the board then requests an
// IRQ.
struct CounterCase {
  const char* name;
  BoardImage image;
  Writes writes;
  int lastLine;
  std::vector<int> requests;
};
void ExpectRequestLines(const std::vector<CounterCase>& cases);
