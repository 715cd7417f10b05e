// Controller scripts for headless runs: lines "FRAME BUTTONS", e.g. "30 RIGHT+A" or "90 -".
// A line holds from its frame on; frames count vertical blanks from 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class InputScript {
 public:
  // Parses script text; on failure returns false and sets `error` to "line N: reason".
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

// Reads a whole text file; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& text);
