#include "core/machine_state.h"

#include "cart/cartridge.h"
#include "core/bus.h"
#include "ppu/ppu.h"

MachineState Machine;

namespace {

constexpr size_t kPrgWindowBytes = 8192;
constexpr size_t kPpuPageBytes = 1024;

const uint8_t* MachineBase() {
  return reinterpret_cast<const uint8_t*>(&Machine);
}

bool Inside(const uint8_t* p, const uint8_t* start, size_t size) {
  return p >= start && p < start + size;
}

// The parts of the machine record a window or page may show.
bool InsideWindowableMachineMemory(size_t offset, size_t span) {
  const auto fits = [&](const void* area, size_t size) {
    const size_t start = static_cast<const uint8_t*>(area) - MachineBase();
    return offset >= start && offset + span <= start + size;
  };
  return fits(Machine.SaveRam, sizeof Machine.SaveRam) ||
         fits(Machine.PpuMemory, sizeof Machine.PpuMemory) ||
         fits(Machine.Board.bytes, sizeof Machine.Board.bytes) ||
         fits(Machine.CpuRam, sizeof Machine.CpuRam);
}

}  // namespace

MemoryRef RefOf(const uint8_t* pointer) {
  if (pointer == nullptr) return {0, MemoryKind::kNone};
  if (Inside(pointer, PrgRom, PrgRomBytes()))
    return {static_cast<uint32_t>(pointer - PrgRom), MemoryKind::kPrgRom};
  if (Inside(pointer, ChrRom, ChrRomBytes()))
    return {static_cast<uint32_t>(pointer - ChrRom), MemoryKind::kChrRom};
  if (Inside(pointer, MachineBase(), sizeof Machine))
    return {static_cast<uint32_t>(pointer - MachineBase()), MemoryKind::kMachine};
  return {0, MemoryKind::kNone};
}

uint8_t* PointerOf(MemoryRef ref, size_t span) {
  const size_t end = static_cast<size_t>(ref.offset) + span;
  switch (ref.kind) {
    case MemoryKind::kPrgRom: return end <= PrgRomBytes() ? PrgRom + ref.offset : nullptr;
    case MemoryKind::kChrRom: return end <= ChrRomBytes() ? ChrRom + ref.offset : nullptr;
    case MemoryKind::kMachine:
      if (!InsideWindowableMachineMemory(ref.offset, span)) return nullptr;
      return reinterpret_cast<uint8_t*>(&Machine) + ref.offset;
    case MemoryKind::kNone: break;
  }
  return nullptr;
}

void SetPrgWindow(int window, const uint8_t* pointer) {
  PrgWindow[window & 3] = pointer;
  Machine.PrgWindowRef[window & 3] = RefOf(pointer);
}

void SetSaveRamWindow(const uint8_t* pointer) {
  SaveRamWindow = pointer;
  Machine.SaveRamWindowRef = RefOf(pointer);
}

void SetPpuPage(int slot, uint8_t* pointer) {
  PpuPageTable[slot & 15] = pointer;
  Machine.PpuPageRef[slot & 15] = RefOf(pointer);
}

bool DerivePointers() {
  const uint8_t* prg[4];
  uint8_t* pages[16];
  const uint8_t* saveWindow = PointerOf(Machine.SaveRamWindowRef, kPrgWindowBytes);
  if (saveWindow == nullptr) return false;
  for (int w = 0; w < 4; ++w) {
    prg[w] = PointerOf(Machine.PrgWindowRef[w], kPrgWindowBytes);
    if (prg[w] == nullptr) return false;
  }
  for (int p = 0; p < 16; ++p) {
    pages[p] = PointerOf(Machine.PpuPageRef[p], kPpuPageBytes);
    if (pages[p] == nullptr) return false;
  }
  SaveRamWindow = saveWindow;
  for (int w = 0; w < 4; ++w) PrgWindow[w] = prg[w];
  for (int p = 0; p < 16; ++p) PpuPageTable[p] = pages[p];
  return true;
}
