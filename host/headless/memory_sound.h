// A sound system whose looping buffer is plain memory. Nothing plays it: the headless runner
// uses it as is, and the SDL backend builds its played buffer on the same ring memory.
#pragma once

#include <cstdint>
#include <memory>

#include "host/platform.h"

class MemorySoundBuffer : public platform::SoundBuffer {
 public:
  explicit MemorySoundBuffer(uint32_t bytes);

  platform::LockResult Lock(uint32_t offset, uint32_t size, uint8_t** region1, uint32_t* size1,
                            uint8_t** region2, uint32_t* size2) override;
  bool Unlock(uint8_t* region1, uint32_t size1, uint8_t* region2, uint32_t size2) override;
  bool Restore() override { return true; }
  bool Play(bool looping) override;
  void Stop() override;
  bool Release() override { return true; }

  const uint8_t* Bytes() const { return bytes_.get(); }
  uint32_t Size() const { return size_; }
  bool IsPlaying() const { return playing_; }
  bool IsLooping() const { return looping_; }

 protected:
  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t size_;
  bool playing_ = false;
  bool looping_ = false;
};

// Accepts any format and size; the buffer is zeroed at creation.
class MemorySoundSystem : public platform::SoundSystem {
 public:
  bool SetPriorityLevel() override { return true; }
  std::unique_ptr<platform::SoundBuffer> CreateBuffer(const platform::SoundFormat& format,
                                                      uint32_t bytes) override;
};

std::unique_ptr<platform::SoundSystem> CreateMemorySoundSystem();
