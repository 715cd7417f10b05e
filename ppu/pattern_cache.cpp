// Decoded copy of the two pattern tables: one colour index (0-3) per pixel, so the renderer
// does no bit-plane arithmetic. Pattern ROM is decoded once, when the image is loaded, so a
// bank switch only points a slot's view at the decoded page; pages of video memory or board
// memory are decoded into the slot's own part of PatternCache when they are mapped or written.
#include <new>

#include "cart/cartridge.h"
#include "ppu/ppu.h"

uint8_t PatternCache[32768];
const uint8_t* lastDecodedPage[8];
const uint8_t* PatternSlot[8] = {PatternCache,         PatternCache + 4096,  PatternCache + 8192,
                                 PatternCache + 12288, PatternCache + 16384, PatternCache + 20480,
                                 PatternCache + 24576, PatternCache + 28672};

namespace {

constexpr int kTilesPerPage = 64;
constexpr int kSourceTileBytes = 16;
constexpr int kCachedTileBytes = 64;
constexpr int kCachedPageBytes = kTilesPerPage * kCachedTileBytes;
constexpr size_t kSourcePageBytes = 1024;

// Every 1 KB page of the loaded pattern ROM, decoded: 4 KB per page.
uint8_t* decodedRom = nullptr;

// Interleaves the two plane bytes so that each 2-bit field is one pixel: p holds pixels
// 0, 2, 4, 6 and q pixels 1, 3, 5, 7, from the top field down.
void DecodeRow(uint8_t lo, uint8_t hi, uint8_t* out) {
  const uint8_t p = static_cast<uint8_t>(hi ^ ((hi ^ (lo >> 1)) & 0x55));
  const uint8_t hi1 = static_cast<uint8_t>(hi << 1);
  const uint8_t q = static_cast<uint8_t>(hi1 ^ ((hi1 ^ lo) & 0x55));
  out[0] = p >> 6;
  out[1] = q >> 6;
  out[2] = (p >> 4) & 3;
  out[3] = (q >> 4) & 3;
  out[4] = (p >> 2) & 3;
  out[5] = (q >> 2) & 3;
  out[6] = p & 3;
  out[7] = q & 3;
}

void DecodePageInto(uint8_t* out, const uint8_t* source) {
  for (int tile = 0; tile < kTilesPerPage; ++tile) {
    const uint8_t* planes = source + tile * kSourceTileBytes;
    for (int row = 0; row < 8; ++row) DecodeRow(planes[row], planes[8 + row], out + row * 8);
    out += kCachedTileBytes;
  }
}

// The decoded copy of the pattern ROM page a slot shows, or null when it shows no whole ROM
// page. A recorded ROM place always leaves a whole page inside the image, so an aligned one
// is a page of the decoded copy.
const uint8_t* DecodedRomPage(const uint8_t* romBase, MemoryRef ref) {
  if (ref.kind != MemoryKind::kChrRom || ref.offset % kSourcePageBytes != 0) return nullptr;
  return romBase + size_t{ref.offset} / kSourcePageBytes * kCachedPageBytes;
}

uint8_t* SlotCache(int page) {
  return PatternCache + page * kCachedPageBytes;
}

}  // namespace

bool DecodePatternRom() {
  ReleasePatternRom();
  const size_t pages = ChrRom ? size_t{ChrRomBanks} * 8 : 0;
  if (pages == 0) return true;
  decodedRom = new (std::nothrow) uint8_t[pages * kCachedPageBytes];
  if (decodedRom == nullptr) return false;
  for (size_t page = 0; page < pages; ++page)
    DecodePageInto(decodedRom + page * kCachedPageBytes, ChrRom + page * kSourcePageBytes);
  return true;
}

void ReleasePatternRom() {
  for (int page = 0; page < 8; ++page) {
    if (PatternSlot[page] != SlotCache(page)) lastDecodedPage[page] = nullptr;
    PatternSlot[page] = SlotCache(page);
  }
  delete[] decodedRom;
  decodedRom = nullptr;
}

void RebuildPatternCache() {
  // Once the machine has written into pattern ROM its pages are decoded as they are, like RAM.
  const uint8_t* romBase = Machine.chrRomWritten ? nullptr : decodedRom;
  const unsigned dirty = PpuState.chrRamDirty;
  for (int page = 0; page < 8; ++page) {
    const uint8_t* source = PpuPageTable[page];
    // A page is decoded again when it points elsewhere (even at equal bytes) or was written.
    if (source == lastDecodedPage[page] && !((dirty >> page) & 1)) continue;
    const uint8_t* decoded = romBase ? DecodedRomPage(romBase, Machine.PpuPageRef[page]) : nullptr;
    if (decoded) {
      PatternSlot[page] = decoded;
    } else {
      if (source) DecodePageInto(SlotCache(page), source);
      PatternSlot[page] = SlotCache(page);
    }
    lastDecodedPage[page] = source;
  }
  PpuState.chrRamDirty = 0;
}

void RefreshPatternCache() {
  const uint8_t dirty = PpuState.chrRamDirty;
  for (const uint8_t*& page : lastDecodedPage) page = nullptr;
  RebuildPatternCache();
  PpuState.chrRamDirty = dirty;
}
