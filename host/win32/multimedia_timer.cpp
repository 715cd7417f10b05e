#include "host/win32/multimedia_timer.h"

#include <windows.h>
// The headers below need the types of windows.h.
#include <mmsystem.h>

namespace {

void CALLBACK CallTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  reinterpret_cast<void (*)()>(user)();
}

}  // namespace

MultimediaTimerService::MultimediaTimerService()
    : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

MultimediaTimerService::~MultimediaTimerService() {
  if (wake_ != nullptr) CloseHandle(wake_);
}

uint32_t MultimediaTimerService::MinimumPeriodMs() {
  TIMECAPS caps = {};
  if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR || caps.wPeriodMin == 0) return 1;
  resolutionMs_ = caps.wPeriodMin;
  return caps.wPeriodMin;
}

void MultimediaTimerService::BeginPeriod(uint32_t ms) {
  timeBeginPeriod(ms);
}

void MultimediaTimerService::EndPeriod(uint32_t ms) {
  timeEndPeriod(ms);
}

uint32_t MultimediaTimerService::StartPeriodic(uint32_t periodMs, void (*tick)()) {
  if (periodMs == 0 || tick == nullptr) return 0;
  // Kill-synchronous: once timeKillEvent returns, the callback is not running and never will.
  return timeSetEvent(periodMs, resolutionMs_, CallTick, reinterpret_cast<DWORD_PTR>(tick),
                      TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
}

void MultimediaTimerService::StopPeriodic(uint32_t id) {
  timeKillEvent(id);
}

bool MultimediaTimerService::WaitForWake(uint32_t timeoutMs) {
  // Without an event the wait is a plain sleep; the caller's time-out keeps it going.
  if (wake_ == nullptr) {
    Sleep(timeoutMs);
    return false;
  }
  return WaitForSingleObject(wake_, timeoutMs) == WAIT_OBJECT_0;
}

void MultimediaTimerService::Wake() {
  if (wake_ != nullptr) SetEvent(wake_);
}
