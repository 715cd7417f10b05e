// Runs cartridges headless, rendering every frame, and reports emulated frames per second.
// Host instructions per frame: see README (valgrind --tool=callgrind, counting only
// RunBenchFrames).
//
// Besides image files it knows two built-in programs that switch pattern banks as often as
// they can, the cases that once cost a hundred times an ordinary frame:
//   builtin:chr-loop   mapper 3, the pattern bank register written in a tight loop
//   builtin:split-sets mapper 5, sprites and background on separate pattern sets, so the
//                      board switches all eight slots twice a line
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cart/cartridge.h"
#include "core/host_calls.h"
#include "core/profile.h"
#include "core/scheduler.h"

namespace {

long framesLeft = 0;

void CountFrame(uint32_t*, uint32_t*, uint32_t*) {
  if (--framesLeft <= 0) stopRequested.store(true);
}

// 32 KB of PRG and 32 KB of CHR whose pages differ. The code and the vectors sit in the last
// 8 KB, at $E000, where every board shows the last bank at power-on.
std::vector<uint8_t> BuildImage(int mapper, const std::vector<uint8_t>& code) {
  constexpr size_t kPrg = 32768, kChr = 32768;
  std::vector<uint8_t> image(16 + kPrg + kChr, 0);
  const uint8_t header[16] = {'N',
                              'E',
                              'S',
                              0x1A,
                              2,
                              4,
                              static_cast<uint8_t>((mapper & 15) << 4),
                              static_cast<uint8_t>(mapper & 0xF0)};
  std::memcpy(image.data(), header, sizeof header);
  uint8_t* prg = image.data() + 16;
  std::memcpy(prg + kPrg - 8192, code.data(), code.size());
  for (int vector = 0; vector < 3; ++vector) {  // NMI, reset and IRQ all start the code
    prg[kPrg - 6 + 2 * vector] = 0x00;
    prg[kPrg - 5 + 2 * vector] = 0xE0;
  }
  for (size_t i = 0; i < kChr; ++i) image[16 + kPrg + i] = static_cast<uint8_t>(i * 7 + (i >> 10));
  return image;
}

// Rendering on, then the pattern bank register written again and again.
std::vector<uint8_t> ChrLoopImage() {
  return BuildImage(3, {0x78, 0xA9, 0x1E, 0x8D, 0x01, 0x20,    // SEI; LDA #$1E; STA $2001
                        0xE6, 0x00, 0xA5, 0x00,                // loop: INC $00; LDA $00
                        0x8D, 0x00, 0x80, 0x4C, 0x06, 0xE0});  // STA $8000; JMP loop
}

// Mapper 5 with 8x16 sprites (two pattern sets) and rendering on, then idle.
std::vector<uint8_t> SplitSetsImage() {
  return BuildImage(5, {0x78, 0xA9, 0x20, 0x8D, 0x00, 0x20,  // SEI; LDA #$20; STA $2000
                        0xA9, 0x1E, 0x8D, 0x01, 0x20,        // LDA #$1E; STA $2001
                        0xA9, 0x03, 0x8D, 0x01, 0x51,        // LDA #3; STA $5101 (1 KB CHR)
                        0xA9, 0x08, 0x8D, 0x28, 0x51,        // LDA #8; STA $5128: the
                        0x8D, 0x29, 0x51, 0x8D, 0x2A, 0x51,  // background set differs from
                        0x8D, 0x2B, 0x51,                    // the sprite set in every slot
                        0x4C, 0x1E, 0xE0});                  // JMP *
}

bool Load(const std::string& name) {
  if (name == "builtin:chr-loop" || name == "builtin:split-sets") {
    const std::vector<uint8_t> image =
        name == "builtin:chr-loop" ? ChrLoopImage() : SplitSetsImage();
    return LoadCartridgeFromMemory(image.data(), image.size()) == 0;
  }
  return LoadCartridge(name.c_str()) == 0;
}

}  // namespace

// Kept out of line so callgrind can count exactly the emulation.
extern "C" __attribute__((noinline)) void RunBenchFrames(long frames) {
  framesLeft = frames;
  stopRequested.store(false);
  EmulationThreadMain();
  stopRequested.store(false);
}

int main(int argc, char** argv) {
  long frames = 3000;
  std::vector<std::string> roms;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      frames = std::strtol(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--profile") && i + 1 < argc) {
      const auto profile = ParseProfileName(argv[++i]);
      if (!profile) {
        std::fprintf(stderr, "korvalune_bench: --profile is classic or hardware\n");
        return 2;
      }
      RequestedProfile = *profile;
    } else {
      roms.emplace_back(argv[i]);
    }
  }
  if (roms.empty() || frames <= 0) {
    std::fprintf(stderr,
                 "usage: korvalune_bench [--frames N] [--profile P] ROM|builtin:chr-loop|"
                 "builtin:split-sets ...\n");
    return 2;
  }
  HostCalls.pollInput = CountFrame;
  for (const std::string& rom : roms) {
    if (!Load(rom)) {
      std::fprintf(stderr, "korvalune_bench: %s: %s\n", rom.c_str(), LastLoadError().c_str());
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    RunBenchFrames(frames);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-40s %-8s %ld frames in %.3f s: %.0f frames/s\n", rom.c_str(),
                ProfileName(RequestedProfile), frames, seconds, frames / seconds);
    ShutdownMachine();
  }
  return 0;
}
