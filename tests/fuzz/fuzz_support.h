// Shared by the fuzz targets: running the loaded machine for a few frames on this thread, with
// controller bytes taken from the fuzzer's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// A broken property: the fuzzer keeps the input that shows it.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// Runs `frames` vertical blanks; frame N holds controller byte pads[N % padCount] (none when
// padCount is 0).
void RunFuzzFrames(int frames, const uint8_t* pads, size_t padCount);

// Number of boards in the registry.
int RegistryBoardCount();

// An iNES image for the board: PRG in 16 KB and CHR in 8 KB units (0 CHR = pattern RAM), flags
// bit 0 vertical, bit 1 battery, bit 2 four-screen; the banks filled with `fill` over and over
// (NOPs when it is empty).
std::vector<uint8_t> BuildFuzzImage(int mapper, int prgBanks, int chrBanks, uint8_t flags,
                                    const uint8_t* fill, size_t fillSize);
