// Pacing's timer over the multimedia timer: device capabilities, timer periods and a periodic
// event whose callback runs on the timer service's own thread.
#pragma once

#include "host/platform.h"

class MultimediaTimerService : public platform::TimerService {
 public:
  MultimediaTimerService();
  ~MultimediaTimerService() override;
  MultimediaTimerService(const MultimediaTimerService&) = delete;
  MultimediaTimerService& operator=(const MultimediaTimerService&) = delete;

  uint32_t MinimumPeriodMs() override;
  void BeginPeriod(uint32_t ms) override;
  void EndPeriod(uint32_t ms) override;
  uint32_t StartPeriodic(uint32_t periodMs, void (*tick)()) override;
  void StopPeriodic(uint32_t id) override;
  bool WaitForWake(uint32_t timeoutMs) override;
  void Wake() override;

 private:
  uint32_t resolutionMs_ = 1;
  // An auto-reset event: a wake with nobody waiting stays set for the next wait.
  void* wake_ = nullptr;
};
