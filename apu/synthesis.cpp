// Per-frame synthesis: each generator replays the frame's register log against its own
// channel while it produces 735 levels, then clocks its counters once.
#include "apu/apu.h"
#include "core/cpu.h"
#include "core/host_calls.h"

namespace {

constexpr uint8_t kPulse1Enable = 0x01;
constexpr uint8_t kPulse2Enable = 0x02;
constexpr uint8_t kTriangleEnable = 0x04;
constexpr uint8_t kNoiseEnable = 0x08;

// One generator's walk through the log. Entries are applied once the replay position has
// passed their stamp; since stamps stay far below one sample's 41 cycles, a frame's writes
// all land before the first sample of the next synthesis.
class LogReplay {
 public:
  uint8_t enables = enablesAtFrameStart;

  // Applies every entry stamped before `position`; `apply` sees the channel entries, this
  // keeps the $4015 ones.
  template <typename Apply>
  void ApplyUpTo(int32_t position, Apply apply) {
    const int32_t count = ApuWriteLog.count;
    while (next_ < count && ApuWriteLog.entries[next_].stamp < position) {
      const ApuWriteEntry& entry = ApuWriteLog.entries[next_++];
      if (entry.reg == ApuStatusRegister) {
        enables = entry.value;
      } else {
        apply(entry.reg, entry.value);
      }
    }
  }

 private:
  int32_t next_ = 0;
};

bool PulseSilencedForFrame(const PulseChannel& channel) {
  if (channel.period < 8) return true;
  // The sweep unit never changes the period, but a period it could overflow mutes the
  // channel unless negate is set, even with the sweep disabled.
  return (channel.sweep & 0x08) == 0 && channel.period > SweepLimits[channel.sweep & 7];
}

void GeneratePulse(PulseChannel& channel, int firstReg, uint8_t enableBit, uint8_t* out) {
  LogReplay replay;
  int32_t position = 0;
  int i = 0;
  for (; i < SamplesPerFrame; ++i) {
    position += CyclesPerSample;
    replay.ApplyUpTo(position, [&](int reg, uint8_t value) {
      if (reg >= firstReg && reg < firstReg + 4) ApuApplyPulseEntry(channel, reg, value);
    });
    if (PulseSilencedForFrame(channel)) break;  // later log entries wait for the next frame
    // Bit 5 halts the length counter only in the sense that a zero count keeps sounding.
    if ((replay.enables & enableBit) && (channel.length != 0 || (channel.control & 0x20))) {
      channel.phase = (channel.phase + channel.step) & PhaseMask;
      out[i] =
          static_cast<uint8_t>(channel.waveform[channel.phase >> 24] * (channel.control & 0x0F));
    } else {
      out[i] = 0;
    }
  }
  for (; i < SamplesPerFrame; ++i) out[i] = 0;
  // Counts down whether enabled or halted.
  if (channel.length != 0) --channel.length;
  enablesAfterFrame = replay.enables;
}

void ClockTriangleCounters() {
  TriangleChannel& t = ApuTriangle;
  const bool control = (t.linear & 0x80) != 0;
  if (!t.started) {
    // Frames with the control bit set do not count toward the start delay.
    if (!control && t.startDelay > 0 && --t.startDelay == 0) t.started = 1;
    return;
  }
  if (t.length > 0 && !control) --t.length;
  if (t.linearCounter > 0) --t.linearCounter;  // runs down whatever the control bit says
}

void GenerateTriangle(uint8_t* out) {
  TriangleChannel& t = ApuTriangle;
  LogReplay replay;
  int32_t position = 0;
  int i = 0;
  for (; i < SamplesPerFrame; ++i) {
    position += CyclesPerSample;
    replay.ApplyUpTo(position, [](int reg, uint8_t value) {
      if (reg >= 8 && reg < 12) ApuApplyTriangleEntry(reg, value);
    });
    if ((t.periodHigh & 7u) * 256u + t.periodLow < 8) break;
    if ((replay.enables & kTriangleEnable) && (t.length > 0 || (t.linear & 0x80)) &&
        t.linearCounter > 0) {
      t.phase = (t.phase + t.step) & PhaseMask;
      out[i] = TriangleSteps[t.phase >> 24];
    } else {
      out[i] = 0;
    }
  }
  for (; i < SamplesPerFrame; ++i) out[i] = 0;
  ClockTriangleCounters();
  enablesAfterFrame = replay.enables;
}

void StepShiftRegister(NoiseChannel& n) {
  if (n.mode & 0x80) {
    const uint32_t feedback = (n.shiftRegister ^ (n.shiftRegister >> 2)) & 1;
    n.shiftRegister = (n.shiftRegister | (feedback << 5)) >> 1;
  } else {
    const uint32_t feedback = (n.shiftRegister ^ (n.shiftRegister >> 4)) & 1;
    n.shiftRegister = (n.shiftRegister | (feedback << 9)) >> 1;
  }
}

uint8_t NoiseLevel(const NoiseChannel& n) {
  if (n.length == 0 || (n.shiftRegister & 1) == 0) return 0;
  return (n.control & 0x10) ? 15 : static_cast<uint8_t>((n.control & 0x0F) * 17);
}

void GenerateNoise(uint8_t* out) {
  NoiseChannel& n = ApuNoise;
  LogReplay replay;
  int32_t position = 0;
  for (int i = 0; i < SamplesPerFrame; ++i) {
    position += CyclesPerSample;
    replay.ApplyUpTo(position, [](int reg, uint8_t value) {
      if (reg >= 12 && reg < 16) ApuApplyNoiseEntry(reg, value);
    });
    if (!(replay.enables & kNoiseEnable)) {
      out[i] = 0;
      continue;
    }
    const uint32_t sum = n.phase + n.step;
    if (sum > PhaseMask) StepShiftRegister(n);  // at most one step per sample
    n.phase = sum & PhaseMask;
    out[i] = NoiseLevel(n);
  }
  if (n.length != 0 && !(n.control & 0x20)) --n.length;
  enablesAfterFrame = replay.enables;
}

}  // namespace

void ApuSynthesizeFrame() {
  GeneratePulse(ApuPulse[0], 0, kPulse1Enable, ChannelBuffers[0]);
  GeneratePulse(ApuPulse[1], 4, kPulse2Enable, ChannelBuffers[1]);
  GenerateTriangle(ChannelBuffers[2]);
  GenerateNoise(ChannelBuffers[3]);
  enablesAtFrameStart = enablesAfterFrame;
  HostCalls.soundFrameOutput(SamplesPerFrame, ChannelBuffers[0], ChannelBuffers[1],
                             ChannelBuffers[2], ChannelBuffers[3]);
  ApuFrameStamp = CpuState.cycles;
  ApuWriteLog.count = 0;
}
