// Helpers for board tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;
using Banks = std::vector<long>;

// ChrPages() entries for a slot not on CHR ROM.
constexpr long kVideoMemory = -1;  // still on its own page of video memory
constexpr long kElsewhere = -2;

// The 8 KB PRG bank of each CPU window $8000-$FFFF.
Banks PrgBanks();
// The 1 KB CHR ROM page of each pattern slot.
Banks ChrPages();
// The video-memory page of each name-table slot.
Banks NameTablePages();

// CPU writes, in order.
void Apply(const Writes& writes);

// Runs the board's scanline hook over lines first..last and returns the lines after which
// it requested an IRQ.
std::vector<int> RequestLines(int first, int last);
