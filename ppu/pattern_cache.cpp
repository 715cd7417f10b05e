#include "ppu/ppu.h"

uint8_t PatternCache[32768];
const uint8_t* lastDecodedPage[8];
void RebuildPatternCache() {}
