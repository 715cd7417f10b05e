#include "host/input.h"

#include "host/platform.h"

namespace {

using platform::Key;

// Bit 7 down to bit 0 of the controller byte; the console shifts them out A first.
constexpr Key kButtonKeys[8] = {Key::kRight, Key::kLeft, Key::kDown, Key::kUp,
                                Key::kS,     Key::kA,    Key::kY,    Key::kX};

// Only the emulation thread polls.
uint32_t escapeWasDown = 0;

}  // namespace

void PollInput(uint32_t* pad1, uint32_t* pad2, uint32_t* escape) {
  platform::Platform& host = platform::CurrentPlatform();
  uint32_t buttons = 0;
  for (Key key : kButtonKeys) buttons = (buttons << 1) | (host.KeyDown(key) ? 1u : 0u);
  // Serial reads 1-8 and 9-16 both return the buttons; 17-24 return 0.
  *pad1 = (buttons << 8) | buttons;
  *pad2 = 0;
  const uint32_t down = host.KeyDown(Key::kEscape) ? 1u : 0u;
  *escape = down & (1u - escapeWasDown);
  escapeWasDown = down;
}

void ResetInputState() {
  escapeWasDown = 0;
}
