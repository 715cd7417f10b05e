#include "apu/apu.h"

uint8_t ApuStatus;
void ApuLogWrite(int, uint8_t) {}
void ApuInit() {}
void ApuSynthesizeFrame() {}
