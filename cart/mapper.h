// The board contract: eight hook slots, the registry, and bank helpers that keep every
// pointer inside the memory it names.
#pragma once

#include <cstdint>

using MapperWriteFunction = void (*)(uint16_t address, uint8_t value);
using MapperReadFunction = uint8_t (*)(uint16_t address);
using MapperEventFunction = void (*)();
using MapperPhaseFunction = void (*)(int phase);
using MapperTileFunction = void (*)(int patternAddress);

extern MapperWriteFunction MapperWriteHigh;
extern MapperWriteFunction MapperWriteSaveRam;
extern MapperWriteFunction MapperWriteLow;
extern MapperReadFunction MapperReadLow;
extern MapperEventFunction MapperOnVblank;
extern MapperEventFunction MapperOnScanline;
extern MapperPhaseFunction MapperOnRenderPhase;
extern MapperTileFunction MapperOnTileFetch;

void MapperNoop(uint16_t address, uint8_t value);
void MapperNoop();
void MapperNoop(int argument);
uint8_t OpenBusRead(uint16_t address);

// Installs the defaults in all eight slots; every MapperInit starts with this.
void InstallDefaultHooks();
// Default hooks and $6000-$7FFF reads from SaveRam: the start of most inits.
void BeginMapperInit();

void SetMirroring(int mode);  // 0 horizontal, 1 vertical, 2 single (second), 3 single (first)

using MapperInitFunction = void (*)();
struct MapperRegistryEntry {
  int32_t number;
  MapperInitFunction init;
};
// Ascending by number, closed by {-1, nullptr}.
extern const MapperRegistryEntry MapperRegistry[];
MapperInitFunction FindMapperInit(int number);

// Bank counts of the loaded image in each unit size (P8 = 8 KB PRG banks, C1 = 1 KB CHR pages).
int PrgBankCount8();
int PrgBankCount16();
int PrgBankCount32();
int ChrPageCount1();

// PRG banks into the four 8 KB windows ($8000, $A000, $C000, $E000). Bank numbers are reduced
// modulo the image's bank count of that size; an image too small for a 32 KB bank wraps its
// 16 KB banks.
void MapPrg8(int window, unsigned bank);
void MapPrg16(int window, unsigned bank);  // windows `window` and `window + 1`
void MapPrg32(unsigned bank);

// CHR ROM pages into the pattern slots 0-7 (1 KB each). Pages are reduced modulo the image's
// page count; with no CHR ROM the slots are left as they are. Callers run RebuildPatternCache
// once after their last change.
void MapChr1(int slot, unsigned page);
void MapChr2(int slot, unsigned bank);  // 2 KB bank into slots slot, slot+1
void MapChr4(int slot, unsigned bank);  // 4 KB bank into slots slot..slot+3
void MapChr8(unsigned bank);

// The first 16 KB bank at $8000 and the last at $C000.
void MapFirstAndLastPrg16();
// The first 8 KB of CHR ROM into the pattern slots, decoded; nothing with pattern RAM.
void MapFirstChr8();

// Pattern slot onto a 1 KB page of PpuMemory (boards with pattern RAM banking).
void MapChrRam1(int slot, unsigned page);

// Runs of consecutive banks, each reduced on its own, so a run that starts near the end of a
// small image wraps to its start instead of running past it.
void MapPrgRun8(int window, int count, unsigned firstBank);  // windows window..window+count-1
void MapChrRun1(int slot, int count, unsigned firstPage);    // slots slot..slot+count-1
// The 8 KB bank `back` banks before the end of PRG (1 = last), wrapping on images too small.
void MapPrg8FromEnd(int window, unsigned back);
// Pattern slot onto any 1 KB page of PpuMemory (page & 15), name-table and palette pages
// included.
void MapPpuPage1(int slot, unsigned page);

void Mapper0Init();
