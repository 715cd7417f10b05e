// Save states taken every few frames, kept compressed in a ring of fixed length: the oldest
// goes when a new one comes. Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RewindRing {
 public:
  // Room for `seconds` of play at one state every `interval` frames (60 frames a second).
  void Configure(int seconds, int interval);
  int Interval() const { return interval_; }
  size_t Capacity() const { return slots_.size(); }
  size_t Count() const { return count_; }
  // Bytes held by the stored states now.
  size_t Bytes() const;
  void Clear() { count_ = 0; }

  void Push(const std::vector<uint8_t>& state);
  // The newest state, taken out; false when the ring is empty.
  bool Pop(std::vector<uint8_t>& state);

 private:
  std::vector<std::vector<uint8_t>> slots_ = std::vector<std::vector<uint8_t>>(450);
  size_t newest_ = 0;  // index of the newest, when count_ > 0
  size_t count_ = 0;
  int interval_ = 4;
  std::vector<uint8_t> scratch_;
};
