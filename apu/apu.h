// Sound synthesis: time-stamped register log, channel state, per-frame generators and mix.
#pragma once

#include <cstdint>

extern uint8_t ApuStatus;  // $4015 read value; bit 6 = frame interrupt

// reg 0-15 for $4000-$400F, 16 for $4015.
void ApuLogWrite(int reg, uint8_t value);
void ApuInit();
void ApuSynthesizeFrame();
