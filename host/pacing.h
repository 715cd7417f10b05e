// Frame pacing: every 789 x P scanlines the emulation meets a timer that ticks every 50 x P ms
// (three frames), P being the timer's minimum period. Late meetings raise the frame skip.
#pragma once

#include <atomic>
#include <cstdint>

// Toggled by the menu; read at each meeting.
extern std::atomic<bool> autoFrameSkip;

// Window thread, while no emulation thread runs.
void PacingStart();
void PacingStop();
// Timer thread.
void PacingTimerTick();
// Emulation thread, after every scanline.
void PacingStep();

// For tests: whether the tick of the current period is still to come, and the meeting stride.
bool PacingTickPending();
uint32_t PacingLineThreshold();
