// The save-state loader on any bytes, over a machine of the board the first byte picks: it
// refuses with a reason and leaves the machine running as it was, or the machine runs on.
//
// Seeds come from `fuzz_save_state_replay --write-seeds DIR` (states of a few boards after a few
// frames).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cart/cartridge.h"
#include "cart/mapper.h"
#include "core/save_state.h"
#include "core/scheduler.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Writes to the board's registers and to video memory, round and round.
const uint8_t kProgram[] = {
    0xA2, 0x00,              // LDX #0
    0x8A, 0x9D, 0x00, 0x80,  // loop: TXA, STA $8000,X
    0x9D, 0x00, 0xE0,        // STA $E000,X
    0x8D, 0x07, 0x20,        // STA $2007
    0x8D, 0x00, 0x60,        // STA $6000
    0xE8, 0x4C, 0x02, 0x80,  // INX, JMP loop
};

bool PowerOnBoard(uint8_t pick) {
  const int mapper = MapperRegistry[pick % RegistryBoardCount()].number;
  std::vector<uint8_t> image = BuildFuzzImage(mapper, 4, 2, 0x02, kProgram, sizeof kProgram);
  // Every 8 KB bank starts with the program; all vectors point at $8000... or the bank's start.
  const size_t prgEnd = 16 + 4 * 16384;
  for (size_t v = prgEnd - 6; v < prgEnd; v += 2) {
    image[v] = 0x00;
    image[v + 1] = 0x80;
  }
  return LoadCartridgeFromMemory(image.data(), image.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || !PowerOnBoard(data[0])) {
    ShutdownMachine();
    return 0;
  }
  RunFuzzFrames(1, nullptr, 0);
  std::string error;
  if (LoadMachineState(data + 1, size - 1, error)) {
    FUZZ_CHECK(error.empty());
  } else {
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
  }
  RunFuzzFrames(2, data, size < 16 ? size : 16);
  ShutdownMachine();
  return 0;
}

// Seed files: one state per board number below, its first byte the board's registry index.
extern "C" int FuzzWriteSeeds(const char* folder) {
  for (int index = 0; index < RegistryBoardCount(); index += 16) {
    if (!PowerOnBoard(static_cast<uint8_t>(index))) continue;
    RunFuzzFrames(3, nullptr, 0);
    std::vector<uint8_t> state = SaveMachineState();
    ShutdownMachine();
    state.insert(state.begin(), static_cast<uint8_t>(index));
    const std::string path = std::string(folder) + "/board" + std::to_string(index);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    std::fwrite(state.data(), 1, state.size(), file);
    std::fclose(file);
  }
  return 0;
}
