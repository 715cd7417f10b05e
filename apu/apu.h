// Sound synthesis: time-stamped register log, channel state, per-frame generators and mix.
#pragma once

#include <cstdint>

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
constexpr int ApuLogCapacity = 15000;

struct ApuWriteEntry {
  int32_t stamp;
  uint8_t reg;
  uint8_t value;
};

struct ApuWriteLogState {
  ApuWriteEntry entries[ApuLogCapacity];
  int32_t count;
};

extern ApuWriteLogState ApuWriteLog;
extern uint16_t ApuFrameStamp;  // CpuState.cycles at the end of the last synthesis
extern uint8_t ApuStatus;       // $4015 read value; bit 6 = frame interrupt

// Bit 0 pulse 1, bit 1 pulse 2, bit 2 triangle, bit 3 noise.
extern uint8_t enablesAtFrameStart;
extern uint8_t enablesAfterFrame;

// ---- Channel records ----------------------------------------------------------------------

struct PulseChannel {
  uint8_t control;  // duty 7-6, length halt 5, volume 3-0
  const int8_t* waveform;
  uint8_t sweep;  // negate 3, shift 2-0; only the mute test reads it
  uint8_t periodLow;
  uint8_t periodHigh;  // length index 7-3, period bits 10-8 in 2-0
  uint32_t period;
  uint32_t step;
  uint32_t phase;
  uint8_t length;
};

struct TriangleChannel {
  uint8_t linear;  // control 7, reload 6-0
  uint32_t linearCounter;
  uint8_t spare;
  uint8_t periodLow;
  uint8_t periodHigh;
  uint32_t step;
  uint32_t phase;
  uint8_t length;
  uint8_t started;
  uint8_t startDelay;
};

struct NoiseChannel {
  uint8_t control;  // length halt 5, fixed level 4, volume 3-0
  uint8_t spare;
  uint8_t mode;  // short sequence 7, period index 3-0
  uint8_t lengthReg;
  uint32_t shiftRegister;
  uint32_t step;
  uint32_t phase;
  uint8_t length;
};

extern PulseChannel ApuPulse[2];
extern TriangleChannel ApuTriangle;
extern NoiseChannel ApuNoise;

// ---- Tables -------------------------------------------------------------------------------

extern const int8_t DutyTables[4][32];          // 25 %, 50 %, 75 %, 87.5 %
extern const int8_t* const DutyTableByMode[4];  // indexed by control bits 7-6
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
