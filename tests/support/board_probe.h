// Helpers for board tests.
#pragma once

#include <cstdint>
#include <string>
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
// The video-memory page of each pattern slot (boards that bank pattern RAM).
Banks VideoMemoryPages();
// The video-memory page of each name-table slot.
Banks NameTablePages();
// The CHR ROM page of each name-table slot, kElsewhere for one not on CHR ROM.
Banks NameTableChrPages();

// CPU writes, in order.
void Apply(const Writes& writes);
// The same, returning the writes as text (" $8000=$40 $8001=$03") for failure messages.
std::string ApplyListed(const Writes& writes);
// Checks the layout a board sets at power-on: PRG windows, pattern slots, name tables, $6000
// on cartridge RAM and both interrupt lines idle high.
void ExpectPowerOnLayout(const std::string& what, const Banks& prg, const Banks& chr,
                         const Banks& nameTables);

// Runs the board's scanline hook over lines first..last and returns the lines after which
// it requested an IRQ.
std::vector<int> RequestLines(int first, int last);

// Pattern slots on the first 8 KB of pattern ROM, or each on its own page of video memory.
inline const Banks kPatternRom0To7 = {0, 1, 2, 3, 4, 5, 6, 7};
inline const Banks kPatternRam(8, kVideoMemory);

// Name-table pages of the four mirroring modes.
inline const Banks kNameTablesHorizontal = {8, 8, 9, 9};
inline const Banks kNameTablesVertical = {8, 9, 8, 9};
inline const Banks kNameTablesFirst = {8, 8, 8, 8};
inline const Banks kNameTablesSecond = {9, 9, 9, 9};

// A test image: sizes in iNES units (16 KB PRG, 8 KB CHR, 0 = pattern RAM); header mirroring
// horizontal unless `vertical`.
struct BoardImage {
  int mapper;
  int prgBanks;
  int chrBanks;
  bool battery = false;
  bool vertical = false;
};
std::string Describe(const BoardImage& image);
// Builds, loads and powers on; a failed load is a test failure.
void LoadBoard(const BoardImage& image);
// As at program start: the next board init starts its record from zero, even one that keeps
// registers for the next run of the same board.
void ForgetBoardRecord();
// LoadBoard after ForgetBoardRecord: nothing kept from an earlier test.
void LoadFreshBoard(const BoardImage& image);

// Writes from a fresh power-on (LoadFreshBoard) and the layout they must leave.
struct LayoutCase {
  BoardImage image;
  Writes writes;
  Banks prg;
  Banks chr;
  Banks nameTables;
};
void ExpectLayouts(const std::vector<LayoutCase>& cases);
