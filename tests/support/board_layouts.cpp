#include "tests/support/board_layouts.h"

#include <gtest/gtest.h>

Banks SlotsWith(std::initializer_list<std::pair<int, long>> pages, const Banks& rest) {
  Banks slots = rest;
  for (const auto& [slot, page] : pages) slots[static_cast<size_t>(slot) & 7] = page;
  return slots;
}

void ExpectRequestLines(const std::vector<CounterCase>& cases) {
  for (const CounterCase& c : cases) {
    LoadBoard(c.image);
    Apply(c.writes);
    EXPECT_EQ(RequestLines(0, c.lastLine), c.requests) << c.name << " " << Describe(c.image);
  }
}
