// Runs a cartridge headless, rendering every frame, and reports emulated frames per second.
// Host instructions per frame: see README (valgrind --tool=callgrind, counting only
// RunBenchFrames).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cart/cartridge.h"
#include "core/host_calls.h"
#include "core/scheduler.h"

namespace {

long framesLeft = 0;

void CountFrame(uint32_t*, uint32_t*, uint32_t*) {
  if (--framesLeft <= 0) stopRequested.store(true);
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
  const char* rom = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      frames = std::strtol(argv[++i], nullptr, 10);
    } else {
      rom = argv[i];
    }
  }
  if (!rom || frames <= 0) {
    std::fprintf(stderr, "usage: korvalune_bench [--frames N] ROM\n");
    return 2;
  }
  HostCalls.pollInput = CountFrame;
  if (LoadCartridge(rom) != 0) {
    std::fprintf(stderr, "korvalune_bench: %s: %s\n", rom, LastLoadError().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  RunBenchFrames(frames);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld frames in %.3f s: %.0f frames/s\n", frames, seconds, frames / seconds);
  ShutdownMachine();
  return 0;
}
