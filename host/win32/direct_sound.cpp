#include "host/win32/direct_sound.h"

#include <windows.h>
// mmsystem.h needs the types of windows.h,
#include <mmsystem.h>
// and dsound.h those of mmsystem.h.
#include <dsound.h>

namespace {

// The description the ring is made with: the 7.0 layout, which has the 3D algorithm field.
static_assert(sizeof(DSBUFFERDESC) == 36);

class DirectSoundBuffer : public platform::SoundBuffer {
 public:
  explicit DirectSoundBuffer(IDirectSoundBuffer* buffer) : buffer_(buffer) {}
  ~DirectSoundBuffer() override {
    if (buffer_) buffer_->Release();
  }

  platform::LockResult Lock(uint32_t offset, uint32_t size, uint8_t** region1, uint32_t* size1,
                            uint8_t** region2, uint32_t* size2) override {
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    const HRESULT result =
        buffer_->Lock(offset, size, &first, &firstBytes, &second, &secondBytes, 0);
    if (result == DSERR_BUFFERLOST) return platform::LockResult::kBufferLost;
    if (FAILED(result)) return platform::LockResult::kFailed;
    *region1 = static_cast<uint8_t*>(first);
    *size1 = firstBytes;
    *region2 = static_cast<uint8_t*>(second);
    *size2 = secondBytes;
    return platform::LockResult::kOk;
  }

  bool Unlock(uint8_t* region1, uint32_t size1, uint8_t* region2, uint32_t size2) override {
    return SUCCEEDED(buffer_->Unlock(region1, size1, region2, size2));
  }
  bool Restore() override { return SUCCEEDED(buffer_->Restore()); }
  bool Play(bool looping) override {
    return SUCCEEDED(buffer_->Play(0, 0, looping ? DSBPLAY_LOOPING : 0));
  }
  void Stop() override { buffer_->Stop(); }
  bool Release() override {
    const ULONG remaining = buffer_->Release();
    buffer_ = nullptr;
    return remaining == 0;
  }

 private:
  IDirectSoundBuffer* buffer_;
};

class DirectSoundSystem : public platform::SoundSystem {
 public:
  DirectSoundSystem(IDirectSound* sound, HWND window) : sound_(sound), window_(window) {}
  ~DirectSoundSystem() override { sound_->Release(); }

  bool SetPriorityLevel() override {
    return SUCCEEDED(sound_->SetCooperativeLevel(window_, DSSCL_PRIORITY));
  }

  std::unique_ptr<platform::SoundBuffer> CreateBuffer(const platform::SoundFormat& format,
                                                      uint32_t bytes) override {
    WAVEFORMATEX wave = {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.channels);
    wave.nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
    wave.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
    wave.nBlockAlign = static_cast<WORD>(format.channels * format.bitsPerSample / 8);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    DSBUFFERDESC description = {};
    description.dwSize = sizeof description;
    description.dwFlags = 0;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &wave;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(sound_->CreateSoundBuffer(&description, &buffer, nullptr)) || buffer == nullptr)
      return nullptr;
    return std::make_unique<DirectSoundBuffer>(buffer);
  }

 private:
  IDirectSound* sound_;
  HWND window_;
};

}  // namespace

std::unique_ptr<platform::SoundSystem> CreateDirectSoundSystem(HWND window) {
  IDirectSound* sound = nullptr;
  if (FAILED(DirectSoundCreate(nullptr, &sound, nullptr)) || sound == nullptr) return nullptr;
  return std::make_unique<DirectSoundSystem>(sound, window);
}
