// 6502 interpreter: one slice of instructions per call, registers held in locals while it runs.
#include "core/cpu.h"

#include <cstring>

#include "core/bus.h"

// The helper lambdas of the interpreter loop must melt into each opcode's case.
#if defined(_MSC_VER)
#define CPU_ALWAYS_INLINE [[msvc::forceinline]]
#else
#define CPU_ALWAYS_INLINE __attribute__((always_inline))
#endif

CpuRegisters CpuState;
uint8_t NmiLine = 1, IrqLine = 1, NmiIdleLevel = 1, IrqIdleLevel = 1;
uint64_t CpuCycleBase;
CpuTraceFunction CpuTraceSink;
uint8_t NzFlagTable[256];
ShiftEntry ShiftTable[2][512];

namespace {

constexpr uint16_t kStackPage = 0x0100;
constexpr uint16_t kNmiVector = 0xFFFA;
constexpr uint16_t kResetVector = 0xFFFC;
constexpr uint16_t kIrqVector = 0xFFFE;

// Instruction lengths by opcode, one row per high nibble; '.' marks the opcodes run as NOP.
constexpr char kLengthRows[] =
    "12...22.121..33."
    "22...22.13...33."
    "32..222.121.333."
    "22...22.13...33."
    "12...22.121.333."
    "22...22.13...33."
    "12...22.121.333."
    "22...22.13...33."
    ".2..222.1.1.333."
    "22..222.131..3.."
    "222.222.121.333."
    "22..222.131.333."
    "22..222.121.333."
    "22...22.13...33."
    "22..222.121.333."
    "22...22.13...33.";
static_assert(sizeof kLengthRows == 257);

void FillTables() {
  for (int v = 0; v < 256; ++v) {
    NzFlagTable[v] = v == 0 ? kFlagZ : (v & 0x80) ? kFlagN : 0;
  }
  for (int carry = 0; carry < 2; ++carry) {
    for (int v = 0; v < 256; ++v) {
      const uint8_t left = static_cast<uint8_t>((v << 1) | carry);
      const uint8_t right = static_cast<uint8_t>((v >> 1) | (carry << 7));
      ShiftTable[kShiftLeft][carry * 256 + v] = {
          left, static_cast<uint8_t>(NzFlagTable[left] | ((v >> 7) & kFlagC))};
      ShiftTable[kShiftRight][carry * 256 + v] = {
          right, static_cast<uint8_t>(NzFlagTable[right] | (v & kFlagC))};
    }
  }
}

// The tables are ready before main() as well, so code that runs the CPU without the
// emulation thread's start-up still gets correct flags.
const bool kTablesFilledAtLoad = (FillTables(), true);

// Vectors, like every 16-bit value the CPU reads, are fetched high byte first.
uint16_t ReadVector(uint16_t address) {
  const uint8_t high = CpuRead(static_cast<uint16_t>(address + 1));
  const uint8_t low = CpuRead(address);
  return static_cast<uint16_t>((high << 8) | low);
}

void PushDirect(uint8_t value) {
  CpuWrite(static_cast<uint16_t>(kStackPage | CpuState.s), value);
  --CpuState.s;
}

// NMI and IRQ entry at a slice start: same stack frame as BRK but with B clear in the copy.
void EnterInterrupt(uint16_t vector, uint8_t setFlags) {
  CpuState.cycles = static_cast<uint16_t>(CpuState.cycles + 7);
  PushDirect(static_cast<uint8_t>(CpuState.pc >> 8));
  PushDirect(static_cast<uint8_t>(CpuState.pc));
  PushDirect(static_cast<uint8_t>(CpuState.p & ~kFlagB));
  CpuState.p = static_cast<uint8_t>((CpuState.p & ~kFlagD) | setFlags);
  CpuState.pc = ReadVector(vector);
}

void TakePendingInterrupt() {
  if (NmiLine != NmiIdleLevel) {
    EnterInterrupt(kNmiVector, 0);  // an NMI leaves I as it is
  } else if (IrqLine != IrqIdleLevel && !(CpuState.p & kFlagI)) {
    EnterInterrupt(kIrqVector, kFlagI);
  }
  // Requests live for one slice start only: whatever was not taken now is dropped.
  NmiLine = NmiIdleLevel;
  IrqLine = IrqIdleLevel;
}

// Runs instructions until the slice's cycles reach the budget. Registers live in locals; the
// Traced instantiation publishes them to CpuState and calls the sink before each instruction.
template <bool Traced>
void RunInstructions(uint16_t budget) {
  uint16_t pc = CpuState.pc;
  uint8_t a = CpuState.a, x = CpuState.x, y = CpuState.y, s = CpuState.s, p = CpuState.p;
  uint32_t cycles = CpuState.cycles;
  const CpuTraceFunction sink = CpuTraceSink;

  // Instruction bytes come from a window onto the host memory behind pc (the RAM or the PRG
  // bank it lies in), so a fetch is one load. Both regions read without side effects, so this
  // gives what the bus would. The window is dropped after any access that could switch banks.
  const uint8_t* codeWindow = nullptr;
  uint16_t codeStart = 0;
  uint16_t codeSpan = 0;  // pc - codeStart < codeSpan: all three bytes from pc are in the window
  uint8_t busBytes[3];    // instruction bytes read through the bus
  const uint8_t* code = busBytes;

  // --- bus access ---
  // Outside RAM a board may react to an access and switch banks: drop the code window then.
  auto dropCodeWindowAfter = [&](uint16_t address) CPU_ALWAYS_INLINE {
    if (address >= 0x2000) codeSpan = 0;
  };
  auto read = [&](uint16_t address) CPU_ALWAYS_INLINE {
    const uint8_t value = CpuRead(address);
    if (static_cast<uint16_t>(address - 0x2000) < 0x6000) codeSpan = 0;  // PRG reads are plain
    return value;
  };
  auto write = [&](uint16_t address, uint8_t value) CPU_ALWAYS_INLINE {
    CpuState.cycles = static_cast<uint16_t>(cycles);  // sound writes are stamped with it
    CpuWrite(address, value);
    dropCodeWindowAfter(address);
  };
  auto locateCode = [&]() {
    if (pc >= 0x8000) {
      codeStart = static_cast<uint16_t>(pc & 0xE000);
      codeWindow = PrgWindow[(pc >> 13) & 3];
      codeSpan = 0x2000 - 2;
    } else if (pc < 0x2000) {
      codeStart = static_cast<uint16_t>(pc & 0xF800);  // the 2 KB RAM and its mirrors
      codeWindow = CpuRam;
      codeSpan = 0x800 - 2;
    } else {
      codeSpan = 0;
    }
    const uint16_t offset = static_cast<uint16_t>(pc - codeStart);
    if (offset < codeSpan) return codeWindow + offset;
    // I/O, cartridge RAM, or an instruction running over a window's end: through the bus,
    // opcode first, then the operand's high byte before its low byte.
    busBytes[0] = CpuRead(pc);
    switch (CpuInstructionLength(busBytes[0])) {
      case 3: busBytes[2] = CpuRead(static_cast<uint16_t>(pc + 2)); [[fallthrough]];
      case 2: busBytes[1] = CpuRead(static_cast<uint16_t>(pc + 1)); break;
      default: break;
    }
    codeSpan = 0;  // the reads above may have had effects on the banks
    return static_cast<const uint8_t*>(busBytes);
  };
  auto push = [&](uint8_t value) CPU_ALWAYS_INLINE {
    write(static_cast<uint16_t>(kStackPage | s), value);
    --s;
  };
  auto pull = [&]() CPU_ALWAYS_INLINE {
    ++s;
    return read(static_cast<uint16_t>(kStackPage | s));
  };
  auto fetch = [&]() CPU_ALWAYS_INLINE {
    ++pc;
    return *code++;
  };
  auto fetchWord = [&]() CPU_ALWAYS_INLINE {
    const uint16_t word = static_cast<uint16_t>((code[1] << 8) | code[0]);
    code += 2;
    pc = static_cast<uint16_t>(pc + 2);
    return word;
  };
  // Zero-page pointers come straight from RAM; the high byte wraps within page zero.
  auto zeroPagePointer = [](uint8_t at) CPU_ALWAYS_INLINE {
    const uint8_t high = CpuRam[static_cast<uint8_t>(at + 1)];
    return static_cast<uint16_t>((high << 8) | CpuRam[at]);
  };
  auto pageCrossCycle = [&](uint16_t base, uint16_t address)
                            CPU_ALWAYS_INLINE { cycles += ((base ^ address) >> 8) & 1; };

  // --- effective addresses (stores and read-modify-write: no page-crossing cycle) ---
  auto zeroPage = [&]() CPU_ALWAYS_INLINE { return static_cast<uint16_t>(fetch()); };
  auto zeroPageX = [&]() CPU_ALWAYS_INLINE { return static_cast<uint16_t>(uint8_t(fetch() + x)); };
  auto zeroPageY = [&]() CPU_ALWAYS_INLINE { return static_cast<uint16_t>(uint8_t(fetch() + y)); };
  auto absolute = [&]() CPU_ALWAYS_INLINE { return fetchWord(); };
  auto absoluteX = [&]() CPU_ALWAYS_INLINE { return static_cast<uint16_t>(fetchWord() + x); };
  auto absoluteY = [&]() CPU_ALWAYS_INLINE { return static_cast<uint16_t>(fetchWord() + y); };
  auto indirectX = [&]() CPU_ALWAYS_INLINE { return zeroPagePointer(uint8_t(fetch() + x)); };
  auto indirectY = [&]() CPU_ALWAYS_INLINE {
    return static_cast<uint16_t>(zeroPagePointer(fetch()) + y);
  };

  // --- operand values of the non-modifying instructions ---
  auto immediateValue = [&]() CPU_ALWAYS_INLINE { return fetch(); };
  auto zeroPageValue = [&]() CPU_ALWAYS_INLINE { return CpuRam[zeroPage()]; };
  auto zeroPageXValue = [&]() CPU_ALWAYS_INLINE { return CpuRam[zeroPageX()]; };
  auto zeroPageYValue = [&]() CPU_ALWAYS_INLINE { return CpuRam[zeroPageY()]; };
  auto absoluteValue = [&]() CPU_ALWAYS_INLINE { return read(absolute()); };
  auto absoluteXValue = [&]() CPU_ALWAYS_INLINE {
    const uint16_t base = fetchWord();
    const uint16_t address = static_cast<uint16_t>(base + x);
    pageCrossCycle(base, address);
    return read(address);
  };
  auto absoluteYValue = [&]() CPU_ALWAYS_INLINE {
    const uint16_t base = fetchWord();
    const uint16_t address = static_cast<uint16_t>(base + y);
    pageCrossCycle(base, address);
    return read(address);
  };
  auto indirectXValue = [&]() CPU_ALWAYS_INLINE { return read(indirectX()); };
  auto indirectYValue = [&]() CPU_ALWAYS_INLINE {
    const uint16_t base = zeroPagePointer(fetch());
    const uint16_t address = static_cast<uint16_t>(base + y);
    pageCrossCycle(base, address);
    return read(address);
  };

  // --- shared operation tails ---
  auto setNz = [&](uint8_t value) CPU_ALWAYS_INLINE {
    p = static_cast<uint8_t>((p & ~(kFlagN | kFlagZ)) | NzFlagTable[value]);
  };
  auto lda = [&](uint8_t m) CPU_ALWAYS_INLINE { setNz(a = m); };
  auto ldx = [&](uint8_t m) CPU_ALWAYS_INLINE { setNz(x = m); };
  auto ldy = [&](uint8_t m) CPU_ALWAYS_INLINE { setNz(y = m); };
  auto ora = [&](uint8_t m) CPU_ALWAYS_INLINE { setNz(a = static_cast<uint8_t>(a | m)); };
  auto and_ = [&](uint8_t m) CPU_ALWAYS_INLINE { setNz(a = static_cast<uint8_t>(a & m)); };
  auto eor = [&](uint8_t m) CPU_ALWAYS_INLINE { setNz(a = static_cast<uint8_t>(a ^ m)); };
  // Binary only: the D flag never changes the arithmetic.
  auto adc = [&](uint8_t m) CPU_ALWAYS_INLINE {
    const unsigned sum = a + m + (p & kFlagC);
    const uint8_t result = static_cast<uint8_t>(sum);
    const uint8_t overflow = static_cast<uint8_t>((~(a ^ m) & (a ^ result)) & 0x80) >> 1;
    p = static_cast<uint8_t>((p & ~(kFlagN | kFlagV | kFlagZ | kFlagC)) | NzFlagTable[result] |
                             overflow | (sum >> 8));
    a = result;
  };
  // a - m - borrow is a + ~m + carry; carry out means no borrow.
  auto sbc = [&](uint8_t m) CPU_ALWAYS_INLINE { adc(static_cast<uint8_t>(~m)); };
  auto compare = [&](uint8_t reg, uint8_t m) CPU_ALWAYS_INLINE {
    p = static_cast<uint8_t>((p & ~(kFlagN | kFlagZ | kFlagC)) |
                             NzFlagTable[static_cast<uint8_t>(reg - m)] | (reg >= m ? kFlagC : 0));
  };
  auto cmp = [&](uint8_t m) CPU_ALWAYS_INLINE { compare(a, m); };
  auto bit = [&](uint8_t m) CPU_ALWAYS_INLINE {
    p = static_cast<uint8_t>((p & ~(kFlagN | kFlagV | kFlagZ)) | (m & (kFlagN | kFlagV)) |
                             ((a & m) ? 0 : kFlagZ));
  };
  auto shift = [&](ShiftDirection direction, unsigned index) CPU_ALWAYS_INLINE {
    const ShiftEntry entry = ShiftTable[direction][index];
    p = static_cast<uint8_t>((p & ~(kFlagN | kFlagZ | kFlagC)) | entry.flags);
    return entry.result;
  };
  auto carryIn = [&]() CPU_ALWAYS_INLINE { return (p & kFlagC) * 256u; };
  auto asl = [&](uint8_t v) CPU_ALWAYS_INLINE { return shift(kShiftLeft, v); };
  auto lsr = [&](uint8_t v) CPU_ALWAYS_INLINE { return shift(kShiftRight, v); };
  auto rol = [&](uint8_t v) CPU_ALWAYS_INLINE { return shift(kShiftLeft, carryIn() + v); };
  auto ror = [&](uint8_t v) CPU_ALWAYS_INLINE { return shift(kShiftRight, carryIn() + v); };
  auto inc = [&](uint8_t v) CPU_ALWAYS_INLINE {
    setNz(++v);
    return v;
  };
  auto dec = [&](uint8_t v) CPU_ALWAYS_INLINE {
    setNz(--v);
    return v;
  };
  // One read and one write; no dummy write of the old value.
  auto modify = [&](uint16_t address, auto operation)
                    CPU_ALWAYS_INLINE { write(address, operation(read(address))); };
  // Taken-branch page test is against the offset byte's own address; pc then lands one past
  // the target sum.
  auto branch = [&](bool taken) CPU_ALWAYS_INLINE {
    if (!taken) {
      ++pc;
      cycles += 2;
      return;
    }
    const uint16_t target = static_cast<uint16_t>(pc + static_cast<int8_t>(*code));
    cycles += 3 + (((target ^ pc) >> 8) & 1);
    pc = static_cast<uint16_t>(target + 1);
  };
  auto pullStatus = [&]() CPU_ALWAYS_INLINE { p = static_cast<uint8_t>(pull() | kFlagU); };

#define CPU_READ_GROUP(base, operation) \
  case base + 0x09:                     \
    operation(immediateValue());        \
    cycles += 2;                        \
    break;                              \
  case base + 0x05:                     \
    operation(zeroPageValue());         \
    cycles += 3;                        \
    break;                              \
  case base + 0x15:                     \
    operation(zeroPageXValue());        \
    cycles += 4;                        \
    break;                              \
  case base + 0x0D:                     \
    operation(absoluteValue());         \
    cycles += 4;                        \
    break;                              \
  case base + 0x1D:                     \
    operation(absoluteXValue());        \
    cycles += 4;                        \
    break;                              \
  case base + 0x19:                     \
    operation(absoluteYValue());        \
    cycles += 4;                        \
    break;                              \
  case base + 0x01:                     \
    operation(indirectXValue());        \
    cycles += 6;                        \
    break;                              \
  case base + 0x11:                     \
    operation(indirectYValue());        \
    cycles += 5;                        \
    break;

#define CPU_SHIFT_GROUP(base, operation) \
  case base + 0x0A:                      \
    a = operation(a);                    \
    cycles += 2;                         \
    break;                               \
  case base + 0x06:                      \
    modify(zeroPage(), operation);       \
    cycles += 5;                         \
    break;                               \
  case base + 0x16:                      \
    modify(zeroPageX(), operation);      \
    cycles += 6;                         \
    break;                               \
  case base + 0x0E:                      \
    modify(absolute(), operation);       \
    cycles += 6;                         \
    break;                               \
  case base + 0x1E:                      \
    modify(absoluteX(), operation);      \
    cycles += 7;                         \
    break;

  while (cycles < budget) {
    if constexpr (Traced) {
      CpuState = {pc, a, x, y, s, p, static_cast<uint16_t>(cycles)};
      sink();
    }
    const uint16_t offset = static_cast<uint16_t>(pc - codeStart);
    code = offset < codeSpan ? codeWindow + offset : locateCode();
    const uint8_t opcode = fetch();
    switch (opcode) {
      CPU_READ_GROUP(0x00, ora)
      CPU_READ_GROUP(0x20, and_)
      CPU_READ_GROUP(0x40, eor)
      CPU_READ_GROUP(0x60, adc)
      CPU_READ_GROUP(0xA0, lda)
      CPU_READ_GROUP(0xC0, cmp)
      CPU_READ_GROUP(0xE0, sbc)

      CPU_SHIFT_GROUP(0x00, asl)
      CPU_SHIFT_GROUP(0x20, rol)
      CPU_SHIFT_GROUP(0x40, lsr)
      CPU_SHIFT_GROUP(0x60, ror)

      case 0xC6:
        modify(zeroPage(), dec);
        cycles += 5;
        break;
      case 0xD6:
        modify(zeroPageX(), dec);
        cycles += 6;
        break;
      case 0xCE:
        modify(absolute(), dec);
        cycles += 6;
        break;
      case 0xDE:
        modify(absoluteX(), dec);
        cycles += 7;
        break;
      case 0xE6:
        modify(zeroPage(), inc);
        cycles += 5;
        break;
      case 0xF6:
        modify(zeroPageX(), inc);
        cycles += 6;
        break;
      case 0xEE:
        modify(absolute(), inc);
        cycles += 6;
        break;
      case 0xFE:
        modify(absoluteX(), inc);
        cycles += 7;
        break;

      case 0xA2:
        ldx(immediateValue());
        cycles += 2;
        break;
      case 0xA6:
        ldx(zeroPageValue());
        cycles += 3;
        break;
      case 0xB6:
        ldx(zeroPageYValue());
        cycles += 4;
        break;
      case 0xAE:
        ldx(absoluteValue());
        cycles += 4;
        break;
      case 0xBE:
        ldx(absoluteYValue());
        cycles += 4;
        break;
      case 0xA0:
        ldy(immediateValue());
        cycles += 2;
        break;
      case 0xA4:
        ldy(zeroPageValue());
        cycles += 3;
        break;
      case 0xB4:
        ldy(zeroPageXValue());
        cycles += 4;
        break;
      case 0xAC:
        ldy(absoluteValue());
        cycles += 4;
        break;
      case 0xBC:
        ldy(absoluteXValue());
        cycles += 4;
        break;

      case 0xE0:
        compare(x, immediateValue());
        cycles += 2;
        break;
      case 0xE4:
        compare(x, zeroPageValue());
        cycles += 3;
        break;
      case 0xEC:
        compare(x, absoluteValue());
        cycles += 4;
        break;
      case 0xC0:
        compare(y, immediateValue());
        cycles += 2;
        break;
      case 0xC4:
        compare(y, zeroPageValue());
        cycles += 3;
        break;
      case 0xCC:
        compare(y, absoluteValue());
        cycles += 4;
        break;
      case 0x24:
        bit(zeroPageValue());
        cycles += 3;
        break;
      case 0x2C:
        bit(absoluteValue());
        cycles += 4;
        break;

      case 0x85:
        write(zeroPage(), a);
        cycles += 3;
        break;
      case 0x95:
        write(zeroPageX(), a);
        cycles += 4;
        break;
      case 0x8D:
        write(absolute(), a);
        cycles += 4;
        break;
      case 0x9D:
        write(absoluteX(), a);
        cycles += 5;
        break;
      case 0x99:
        write(absoluteY(), a);
        cycles += 5;
        break;
      case 0x81:
        write(indirectX(), a);
        cycles += 6;
        break;
      case 0x91:
        write(indirectY(), a);
        cycles += 6;
        break;
      case 0x86:
        write(zeroPage(), x);
        cycles += 3;
        break;
      case 0x96:
        write(zeroPageY(), x);
        cycles += 4;
        break;
      case 0x8E:
        write(absolute(), x);
        cycles += 4;
        break;
      case 0x84:
        write(zeroPage(), y);
        cycles += 3;
        break;
      case 0x94:
        write(zeroPageX(), y);
        cycles += 4;
        break;
      case 0x8C:
        write(absolute(), y);
        cycles += 4;
        break;

      case 0xAA:
        setNz(x = a);
        cycles += 2;
        break;
      case 0xA8:
        setNz(y = a);
        cycles += 2;
        break;
      case 0xBA:
        setNz(x = s);
        cycles += 2;
        break;
      case 0x8A:
        setNz(a = x);
        cycles += 2;
        break;
      case 0x98:
        setNz(a = y);
        cycles += 2;
        break;
      case 0x9A:
        s = x;
        cycles += 2;
        break;  // TXS leaves the flags alone
      case 0xE8:
        setNz(++x);
        cycles += 2;
        break;
      case 0xC8:
        setNz(++y);
        cycles += 2;
        break;
      case 0xCA:
        setNz(--x);
        cycles += 2;
        break;
      case 0x88:
        setNz(--y);
        cycles += 2;
        break;

      case 0x18:
        p &= ~kFlagC;
        cycles += 2;
        break;
      case 0x38:
        p |= kFlagC;
        cycles += 2;
        break;
      case 0x58:
        p &= ~kFlagI;
        cycles += 2;
        break;
      case 0x78:
        p |= kFlagI;
        cycles += 2;
        break;
      case 0xB8:
        p &= ~kFlagV;
        cycles += 2;
        break;
      case 0xD8:
        p &= ~kFlagD;
        cycles += 2;
        break;
      case 0xF8:
        p |= kFlagD;
        cycles += 2;
        break;

      case 0x10: branch(!(p & kFlagN)); break;
      case 0x30: branch(p & kFlagN); break;
      case 0x50: branch(!(p & kFlagV)); break;
      case 0x70: branch(p & kFlagV); break;
      case 0x90: branch(!(p & kFlagC)); break;
      case 0xB0: branch(p & kFlagC); break;
      case 0xD0: branch(!(p & kFlagZ)); break;
      case 0xF0: branch(p & kFlagZ); break;

      case 0x48:
        push(a);
        cycles += 3;
        break;
      case 0x08:
        push(p);
        cycles += 3;
        break;  // pushed as it is: B is not forced
      case 0x68:
        setNz(a = pull());
        cycles += 4;
        break;
      case 0x28:
        pullStatus();
        cycles += 4;
        break;

      case 0x4C:
        pc = fetchWord();
        cycles += 3;
        break;
      case 0x6C: {
        // The pointer's high byte never carries into the next page.
        const uint16_t pointer = fetchWord();
        const uint16_t highAt = static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0xFF));
        const uint8_t high = read(highAt);
        pc = static_cast<uint16_t>((high << 8) | read(pointer));
        cycles += 5;
        break;
      }
      case 0x20: {
        // Pushes the address of its own last byte.
        const uint16_t target = fetchWord();
        const uint16_t last = static_cast<uint16_t>(pc - 1);
        push(static_cast<uint8_t>(last >> 8));
        push(static_cast<uint8_t>(last));
        pc = target;
        cycles += 6;
        break;
      }
      case 0x60: {
        const uint8_t low = pull();
        const uint8_t high = pull();
        pc = static_cast<uint16_t>(((high << 8) | low) + 1);
        cycles += 6;
        break;
      }
      case 0x40: {
        pullStatus();
        const uint8_t low = pull();
        const uint8_t high = pull();
        pc = static_cast<uint16_t>((high << 8) | low);
        cycles += 6;
        break;
      }
      case 0x00: {
        // The byte after BRK is skipped; B is set in p itself and stays set.
        ++pc;
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        p |= kFlagB;
        push(p);
        p = static_cast<uint8_t>((p & ~kFlagD) | kFlagI);
        pc = ReadVector(kIrqVector);
        cycles += 7;
        break;
      }

      default: cycles += 2; break;  // $EA and every unofficial opcode: one byte, two cycles
    }
  }
#undef CPU_READ_GROUP
#undef CPU_SHIFT_GROUP

  CpuState = {pc, a, x, y, s, p, static_cast<uint16_t>(cycles - budget)};
}

char* PutHex(char* out, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) out[i] = kDigits[value & 0xF], value >>= 4;
  return out + digits;
}

char* PutRegister(char* out, const char* label, uint8_t value) {
  while (*label) *out++ = *label++;
  return PutHex(out, value, 2);
}

}  // namespace

void BuildCpuTables() {
  FillTables();
  NmiLine = IrqLine = NmiIdleLevel = IrqIdleLevel = 1;
}

void CpuReset() {
  CpuState.pc = ReadVector(kResetVector);
  CpuState.a = CpuState.x = CpuState.y = 0;
  CpuState.s = 0xFF;
  CpuState.p = kFlagU | kFlagZ;
  CpuState.cycles = 0;
  CpuCycleBase = 0;
  NmiLine = NmiIdleLevel;
  IrqLine = IrqIdleLevel;
}

void CpuRun(uint16_t budget) {
  TakePendingInterrupt();
  if (CpuTraceSink) {
    RunInstructions<true>(budget);
  } else {
    RunInstructions<false>(budget);
  }
  CpuCycleBase += budget;
}

void SetInterruptIdleLevels(uint8_t nmiIdle, uint8_t irqIdle) {
  NmiIdleLevel = nmiIdle;
  IrqIdleLevel = irqIdle;
}

int CpuInstructionLength(uint8_t opcode) {
  const char length = kLengthRows[opcode];
  return length == '.' ? 1 : length - '0';
}

int FormatTraceLine(char* out, int capacity) {
  if (capacity <= 0) return 0;
  char line[64];
  char* at = PutHex(line, CpuState.pc, 4);
  *at++ = ' ';
  *at++ = ' ';
  char* bytes = at;
  const int length = CpuInstructionLength(CpuPeek(CpuState.pc));
  for (int i = 0; i < length; ++i) {
    if (i) *at++ = ' ';
    at = PutHex(at, CpuPeek(static_cast<uint16_t>(CpuState.pc + i)), 2);
  }
  while (at < bytes + 8) *at++ = ' ';
  *at++ = ' ';
  *at++ = ' ';
  at = PutRegister(at, "A:", CpuState.a);
  at = PutRegister(at, " X:", CpuState.x);
  at = PutRegister(at, " Y:", CpuState.y);
  at = PutRegister(at, " P:", CpuState.p);
  at = PutRegister(at, " SP:", CpuState.s);
  for (const char* label = " CYC:"; *label;) *at++ = *label++;
  char digits[20];
  int count = 0;
  uint64_t total = CpuCycleBase + CpuState.cycles;
  do {
    digits[count++] = static_cast<char>('0' + total % 10);
    total /= 10;
  } while (total);
  while (count) *at++ = digits[--count];

  const int written =
      static_cast<int>(at - line) < capacity ? static_cast<int>(at - line) : capacity;
  std::memcpy(out, line, static_cast<size_t>(written));
  if (written < capacity) out[written] = '\0';
  return written;
}
