#include "host/headless/memory_sound.h"

#include <new>

MemorySoundBuffer::MemorySoundBuffer(uint32_t bytes)
    : bytes_(new (std::nothrow) uint8_t[bytes]()), size_(bytes_ ? bytes : 0) {}

platform::LockResult MemorySoundBuffer::Lock(uint32_t offset, uint32_t size, uint8_t** region1,
                                             uint32_t* size1, uint8_t** region2, uint32_t* size2) {
  if (size == 0 || offset >= size_ || size > size_) return platform::LockResult::kFailed;
  // A range past the end wraps to the start of the ring as a second region.
  const uint32_t first = size <= size_ - offset ? size : size_ - offset;
  *region1 = bytes_.get() + offset;
  *size1 = first;
  *region2 = first < size ? bytes_.get() : nullptr;
  *size2 = size - first;
  return platform::LockResult::kOk;
}

bool MemorySoundBuffer::Unlock(uint8_t* region1, uint32_t, uint8_t*, uint32_t) {
  return region1 != nullptr;
}

bool MemorySoundBuffer::Play(bool looping) {
  playing_ = true;
  looping_ = looping;
  return true;
}

void MemorySoundBuffer::Stop() {
  playing_ = false;
}

std::unique_ptr<platform::SoundBuffer> MemorySoundSystem::CreateBuffer(const platform::SoundFormat&,
                                                                       uint32_t bytes) {
  auto buffer = std::make_unique<MemorySoundBuffer>(bytes);
  if (bytes == 0 || buffer->Size() != bytes) return nullptr;
  return buffer;
}

std::unique_ptr<platform::SoundSystem> CreateMemorySoundSystem() {
  return std::make_unique<MemorySoundSystem>();
}
