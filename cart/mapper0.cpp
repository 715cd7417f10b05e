// Mapper 0: no bank switching. 16 KB images show their one bank at $8000 and $C000.
#include "cart/cartridge.h"
#include "cart/mapper.h"
#include "core/bus.h"
#include "core/cpu.h"
#include "ppu/ppu.h"

void Mapper0Init() {
  BeginMapperInit();
  MapPrg32(0);
  MapFirstChr8();
  SetInterruptIdleLevels(1, 1);
}
