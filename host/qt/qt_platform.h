// The platform services of the desktop program: message boxes, key state, pads, the frame
// view and SDL2 sound.
#pragma once

#include "host/platform.h"

class KeyState;
class FrameView;
class QWidget;
class SdlPads;

class QtPlatform : public platform::Platform {
 public:
  QtPlatform(QWidget* owner, FrameView* view, KeyState* keys, SdlPads* pads = nullptr)
      : owner_(owner), view_(view), keys_(keys), pads_(pads) {}

  void ShowError(const char* text) override;
  [[noreturn]] void ExitProcess(int code) override;
  std::unique_ptr<platform::SoundSystem> CreateSoundSystem() override;
  bool KeyDown(platform::Key key) override;
  uint8_t TakeButtons(int controller) override;
  void PresentImage(const uint16_t* pixels) override;

 private:
  QWidget* owner_;
  FrameView* view_;
  KeyState* keys_;
  SdlPads* pads_;
};
