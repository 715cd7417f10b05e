// Controller scripts for headless runs: lines "FRAME BUTTONS", e.g. "30 RIGHT+A" or "90 -".
// A line holds from its frame on; frames count vertical blanks from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bounds on a script, so a wrong file (a disk image, /dev/zero) is refused, not swallowed.
constexpr size_t kMaxScriptBytes = 64u << 20;
constexpr size_t kMaxScriptLine = 4096;

class InputScript {
 public:
  // Parses script text; on failure returns false and sets `error` to "line N: reason", quoting
  // at most a short, printable part of a bad word.
  bool Parse(const std::string& text, std::string& error);
  // Buttons (bit 0 A .. bit 7 Right) held at this frame.
  uint8_t ButtonsAt(uint64_t frame) const;

 private:
  struct Change {
    uint64_t frame;
    uint8_t buttons;
  };
  std::vector<Change> changes;  // ascending by frame
};

// Reads a whole regular file of at most maxBytes; false (with `error`, one line naming the
// path) when it cannot be read, is not a regular file or is longer.
bool ReadTextFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error);
