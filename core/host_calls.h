// The one table through which the machine calls out to its host. Defaults do nothing, so a
// machine without a host (unit tests) runs as is.
#pragma once

#include <cstdint>

struct MachineHostCalls {
  void (*presentFrame)();  // line 240 of a drawn frame: FrameBuffer[frameBufferIndex] is done
  void (*pollInput)(uint32_t* joypad1, uint32_t* joypad2, uint32_t* escapePressed);
  void (*pacingStep)();  // after every scanline
  // Sound device: opened by ApuInit, fed one block per frame, closed on shutdown/reset.
  void (*soundStart)(int samplesPerFrame, int sampleRate);
  void (*soundFrameOutput)(int count, const uint8_t* pulse1, const uint8_t* pulse2,
                           const uint8_t* triangle, const uint8_t* noise);
  void (*soundShutdown)();
};

extern MachineHostCalls HostCalls;

// Restores the do-nothing defaults.
void ResetHostCalls();
