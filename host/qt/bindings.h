// Which key and which pad button stand for each button of the two controllers.
#pragma once

#include <array>

constexpr int kButtonCount = 8;  // A, B, Select, Start, Up, Down, Left, Right: serial order
constexpr int kControllerCount = 2;
constexpr int kUnbound = -1;

struct ControllerBindings {
  std::array<int, kButtonCount> keys;        // Qt key codes, kUnbound for none
  std::array<int, kButtonCount> padButtons;  // SDL game-controller buttons, kUnbound for none
  bool operator==(const ControllerBindings&) const = default;
};

using Bindings = std::array<ControllerBindings, kControllerCount>;

// Controller 1: the keys the program always had; both: the usual pad layout (south B, east A).
Bindings DefaultBindings();
const char* ButtonName(int button);
