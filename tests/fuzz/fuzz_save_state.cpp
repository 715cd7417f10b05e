// The save-state loader over a machine of the board the first byte picks: it refuses with a
// reason and leaves the machine running as it was, or the machine runs on.
//
// The second byte chooses what is loaded. Even: the rest of the input, as a file. Odd: the
// running machine's own state with the rest of the input applied as patches (three bytes of
// offset, one byte XORed in), its checksum made right again, so the checks behind the
// checksum see damaged records. The seeds need no state files, which a change of the record
// layout would make stale.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cart/cartridge.h"
#include "cart/mapper.h"
#include "core/crc32.h"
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
  // PRG holds the program over and over; the vectors point at $8000, where a copy starts.
  const size_t prgEnd = 16 + 4 * 16384;
  for (size_t v = prgEnd - 6; v < prgEnd; v += 2) {
    image[v] = 0x00;
    image[v + 1] = 0x80;
  }
  return LoadCartridgeFromMemory(image.data(), image.size()) == 0;
}

// The running machine's state with patches applied and the trailing CRC-32 recomputed.
std::vector<uint8_t> PatchedOwnState(const uint8_t* patches, size_t size) {
  std::vector<uint8_t> state = SaveMachineState();
  if (state.size() <= sizeof(uint32_t)) return state;
  const size_t body = state.size() - sizeof(uint32_t);
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const size_t offset = (patches[i] | patches[i + 1] << 8 | patches[i + 2] << 16) % body;
    state[offset] ^= patches[i + 3];
  }
  const uint32_t crc = Crc32(0, state.data(), body);
  std::memcpy(state.data() + body, &crc, sizeof crc);
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || !PowerOnBoard(data[0])) {
    ShutdownMachine();
    return 0;
  }
  RunFuzzFrames(1, nullptr, 0);
  const std::vector<uint8_t> state = data[1] & 1 ? PatchedOwnState(data + 2, size - 2)
                                                 : std::vector<uint8_t>(data + 2, data + size);
  std::string error;
  if (LoadMachineState(state.data(), state.size(), error)) {
    FUZZ_CHECK(error.empty());
  } else {
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
  }
  RunFuzzFrames(2, data, size < 16 ? size : 16);
  ShutdownMachine();
  return 0;
}
