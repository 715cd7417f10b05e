// Sound synthesis: time-stamped register log, channel state, per-frame generators and mix.
#pragma once

#include <cstdint>

#include "core/machine_state.h"

// ---- Synthesis constants ------------------------------------------------------------------

constexpr int SampleRate = 44100;
constexpr int SamplesPerFrame = 735;
constexpr int CyclesPerSample = 41;
constexpr uint32_t PulseStepConstant = 0x512B3800;
// Not exactly half of the pulse dividend; the triangle runs a hair sharp.
constexpr uint32_t TriangleStepConstant = 0x289D9C00;
constexpr uint32_t NoiseStepConstant = 0x289D9C00;
constexpr uint32_t PhaseMask = 0x1FFFFFFF;  // one waveform cycle is 2^29 phase units

// ---- Register log -------------------------------------------------------------------------

constexpr int ApuStatusRegister = 16;  // log index of $4015; 0-15 are $4000-$400F

inline constexpr auto& ApuWriteLog = Machine.ApuWriteLog;
inline constexpr auto& ApuFrameStamp = Machine.ApuFrameStamp;
inline constexpr auto& ApuStatus = Machine.ApuStatus;

// Bit 0 pulse 1, bit 1 pulse 2, bit 2 triangle, bit 3 noise.
inline constexpr auto& enablesAtFrameStart = Machine.enablesAtFrameStart;
inline constexpr auto& enablesAfterFrame = Machine.enablesAfterFrame;

// ---- Channel records ----------------------------------------------------------------------

inline constexpr auto& ApuPulse = Machine.ApuPulse;
inline constexpr auto& ApuTriangle = Machine.ApuTriangle;
inline constexpr auto& ApuNoise = Machine.ApuNoise;

// ---- Tables -------------------------------------------------------------------------------

extern const int8_t DutyTables[4][32];    // 25 %, 50 %, 75 %, 87.5 %
extern const uint8_t DutyTableOfMode[4];  // DutyTables index for control bits 7-6
inline const int8_t* PulseWaveform(const PulseChannel& channel) {
  return DutyTables[channel.dutyTable & 3];
}
extern const uint8_t TriangleSteps[32];
extern const uint8_t LengthTable[32];
extern const uint16_t SweepLimits[8];
extern const int32_t NoisePeriods[16];

// ---- Output -------------------------------------------------------------------------------

// Pulse 1, pulse 2, triangle, noise; levels 0-255, written whole by every synthesis.
extern uint8_t ChannelBuffers[4][SamplesPerFrame];

// ---- Operations ---------------------------------------------------------------------------

// reg 0-15 for $4000-$400F, 16 for $4015.
void ApuLogWrite(int reg, uint8_t value);
void ApuInit();
void ApuSynthesizeFrame();

// Applies one register write to the channel state (the generators do this on replay).
void ApuApplyPulseEntry(PulseChannel& channel, int reg, uint8_t value);  // reg 0-3
void ApuApplyTriangleEntry(int reg, uint8_t value);                      // reg 8-11
void ApuApplyNoiseEntry(int reg, uint8_t value);                         // reg 12-15
