// Mapper 1: a five-write serial port into four registers (mirroring/modes, two CHR banks, PRG
// bank). 512 KB and 1024 KB images take a 256 KB outer PRG bank from bit 4 of the CHR
// registers.
#include "cart/cartridge.h"
#include "cart/mapper.h"
#include "core/bus.h"
#include "core/cpu.h"
#include "mappers/boards.h"
#include "ppu/ppu.h"

namespace {

// Kept across power-on and across loading another image.
uint16_t lastAddress;

uint8_t shiftValue;
int shiftCount;
uint8_t control;
uint8_t chrBank0;
uint8_t chrBank1;
uint8_t prgBank;
int sizeClass;  // 0 normal, 1 = 512 KB, 2 = 1024 KB
int outerBank;
int outerToggle;
int lastBankLow, lastBankHigh;
int window8000, windowA000, windowC000, windowE000;

constexpr uint8_t kChr4kMode = 0x10;
constexpr uint8_t kPrg16kMode = 0x08;
constexpr uint8_t kPrgFixLast = 0x04;

int RegisterBits(uint16_t address) {
  return (address >> 13) & 3;
}
int Bit4(uint8_t value) {
  return (value >> 4) & 1;
}

void ApplyPrgWindows() {
  const int banks[4] = {window8000, windowA000, windowC000, windowE000};
  for (int k = 0; k < 4; ++k) MapPrg8(k, (banks[k] & 31) + outerBank * 32);
}

void ClearShift() {
  shiftCount = 0;
  shiftValue = 0;
}

// The 1024 KB scheme needs two CHR-register writes per outer-bank change.
bool OuterToggleFires() {
  if (outerToggle) {
    outerToggle = 0;
    return true;
  }
  outerToggle = 1;
  return false;
}

void SetOuterFromBothChrRegisters() {
  outerBank = Bit4(chrBank0) + ((control & kPrg16kMode) ? Bit4(chrBank1) * 2 : 0);
  ApplyPrgWindows();
}

void WriteControl() {
  SetMirroring(3 - (control & 3));
}

void WriteChrBank0() {
  if (sizeClass == 2) {
    if (control & kChr4kMode) {
      if (OuterToggleFires()) SetOuterFromBothChrRegisters();
    } else {
      outerBank = Bit4(chrBank0) ? 3 : 0;
      ApplyPrgWindows();
    }
    return;  // the 1024 KB scheme uses this register for PRG only
  }
  if (ChrRomBanks == 0) {
    if (sizeClass == 1) {
      outerBank = Bit4(chrBank0);
      ApplyPrgWindows();
    }
    return;
  }
  // An 8 KB bank starts at any 4 KB boundary: an odd value is not rounded down.
  MapChrRun1(0, (control & kChr4kMode) ? 4 : 8, chrBank0 * 4u);
  RebuildPatternCache();
}

void WriteChrBank1() {
  if (sizeClass == 2 && (control & kPrg16kMode)) {
    const int bothBits = Bit4(chrBank0) + Bit4(chrBank1) * 2;
    if (OuterToggleFires()) {
      outerBank = bothBits;
      ApplyPrgWindows();
    }
  }
  if (!(control & kChr4kMode)) return;
  if (ChrRomBanks > 0) {
    MapChrRun1(4, 4, chrBank1 * 4u);
  } else {
    // Pattern RAM: values 2 and 3 reach the name-table and palette pages; larger values wrap
    // within the 16 KB of video memory.
    for (int j = 0; j < 4; ++j) MapPpuPage1(4 + j, chrBank1 * 4u + j);
  }
  RebuildPatternCache();
}

void WritePrgBank() {
  const bool smallImage = sizeClass == 0;
  if (control & kPrg16kMode) {
    const int b = prgBank * 2;
    if (control & kPrgFixLast) {
      window8000 = b;
      windowA000 = b + 1;
      windowC000 = lastBankLow;
      windowE000 = lastBankHigh;
    } else if (smallImage) {
      window8000 = 0;
      windowA000 = 1;
      windowC000 = b;
      windowE000 = b + 1;
    }
  } else {
    // Counts 32 KB units; the low bit is not ignored.
    const int q = prgBank * 4;
    window8000 = q;
    windowA000 = q + 1;
    if (smallImage) {
      windowC000 = q + 2;
      windowE000 = q + 3;
    }
  }
  ApplyPrgWindows();
}

void StoreRegister(int r, uint8_t value) {
  switch (r) {
    case 0:
      control = value;
      WriteControl();
      break;
    case 1:
      chrBank0 = value;
      WriteChrBank0();
      break;
    case 2:
      chrBank1 = value;
      WriteChrBank1();
      break;
    case 3:
      prgBank = value;
      WritePrgBank();
      break;
  }
}

void SerialWrite(uint16_t address, uint8_t value) {
  // A write to another register's range starts the five-bit sequence over.
  if (RegisterBits(address) != RegisterBits(lastAddress)) ClearShift();
  lastAddress = address;
  if (value & 0x80) {
    ClearShift();  // the control register keeps its value
    return;
  }
  if (value & 1) shiftValue |= static_cast<uint8_t>(1u << shiftCount);
  if (++shiftCount < 5) return;
  const uint8_t collected = shiftValue;
  ClearShift();
  StoreRegister(RegisterBits(address), collected);
}

int SizeClassOf(int prgRomBanks) {
  if (prgRomBanks == 64) return 2;
  if (prgRomBanks == 32) return 1;
  return 0;
}

}  // namespace

void Mapper1Init() {
  InstallDefaultHooks();
  MapperWriteHigh = SerialWrite;
  SaveRamWindow = SaveRam;

  ClearShift();
  control = 0x0C;
  chrBank0 = chrBank1 = prgBank = 0;
  sizeClass = SizeClassOf(PrgRomBanks);
  outerBank = 0;
  outerToggle = 0;
  lastBankLow = sizeClass == 0 ? PrgBankCount8() - 2 : 30;
  lastBankHigh = sizeClass == 0 ? PrgBankCount8() - 1 : 31;

  window8000 = 0;
  windowA000 = 1;
  windowC000 = lastBankLow;
  windowE000 = lastBankHigh;
  ApplyPrgWindows();
  // Pattern slots and mirroring stay as the picture unit's power-on left them until the game
  // writes the CHR or control registers.
  SetInterruptIdleLevels(1, 1);
}
