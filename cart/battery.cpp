#include "cart/battery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cart/cartridge.h"
#include "core/bus.h"

std::string BatteryFilePath;
int BatteryFileActive;

namespace {

constexpr size_t kMaxRun = 256;
constexpr size_t kShortestRun = 4;

size_t RunLengthAt(const uint8_t* ram, size_t offset) {
  size_t length = 1;
  while (offset + length < kBatteryRamSize && length < kMaxRun &&
         ram[offset + length] == ram[offset])
    ++length;
  return length;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

}  // namespace

std::string BatteryPathForImage(const std::string& imagePath) {
  // Only a dot in the file name itself counts: a dot in a directory name must not send the
  // save somewhere else.
  const size_t nameStart = imagePath.find_last_of("/\\");
  const size_t dot = imagePath.rfind('.');
  if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart))
    return imagePath + ".srm";
  return imagePath.substr(0, dot + 1) + "srm";
}

uint8_t ChooseEscapeByte(const uint8_t* ram) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < kBatteryRamSize; i += 2) ++counts[ram[i]];
  int best = 0;
  for (int value = 1; value < 256; ++value)
    if (counts[value] < counts[best]) best = value;
  return static_cast<uint8_t>(best);
}

std::vector<uint8_t> EncodeBatteryRam(const uint8_t* ram) {
  const uint8_t escape = ChooseEscapeByte(ram);
  std::vector<uint8_t> out;
  out.reserve(kBatteryFileMaxSize);
  out.push_back(escape);
  for (size_t offset = 0; offset < kBatteryRamSize;) {
    const uint8_t value = ram[offset];
    const size_t length = RunLengthAt(ram, offset);
    if (length >= kShortestRun || value == escape) {
      out.push_back(escape);
      out.push_back(value);
      out.push_back(static_cast<uint8_t>(length - 1));
    } else {
      out.insert(out.end(), length, value);
    }
    offset += length;
  }
  return out;
}

size_t DecodeBatteryRam(const uint8_t* data, size_t size, uint8_t* ram) {
  if (size == 0) return 0;
  const uint8_t escape = data[0];
  size_t in = 1;
  size_t out = 0;
  while (out < kBatteryRamSize && in < size) {
    const uint8_t b = data[in++];
    if (b != escape) {
      ram[out++] = b;
      continue;
    }
    if (size - in < 2) break;  // a run cut off by the end of the file
    const uint8_t value = data[in];
    const size_t count = static_cast<size_t>(data[in + 1]) + 1;
    in += 2;
    const size_t fill = count < kBatteryRamSize - out ? count : kBatteryRamSize - out;
    std::memset(ram + out, value, fill);
    out += fill;
  }
  return out;
}

int LoadBatteryFile(const char* imagePath) {
  BatteryFileActive = 0;
  if (!HasBatteryRam) return 0;
  BatteryFileActive = 1;
  BatteryFilePath = BatteryPathForImage(imagePath);

  std::FILE* file = std::fopen(BatteryFilePath.c_str(), "rb");
  if (!file) return -1;
  std::vector<uint8_t> input(kBatteryFileMaxSize);
  const size_t size = std::fread(input.data(), 1, input.size(), file);
  std::fclose(file);
  const size_t decoded = DecodeBatteryRam(input.data(), size, SaveRam);
  if (decoded < kBatteryRamSize)
    std::fprintf(stderr, "korvalune: %s holds only %zu of %zu bytes of cartridge RAM\n",
                 BatteryFilePath.c_str(), decoded, kBatteryRamSize);
  return 0;
}

int SaveBatteryFile() {
  if (!BatteryFileActive) return 0;
  const std::vector<uint8_t> encoded = EncodeBatteryRam(SaveRam);
  // Written beside the old file and renamed over it, so a failure never leaves half a save.
  const std::string temporary = BatteryFilePath + ".tmp";
  std::error_code error;
  if (!WriteWholeFile(temporary, encoded)) {
    std::fprintf(stderr, "korvalune: cannot write the battery file %s: %s\n", temporary.c_str(),
                 std::strerror(errno));
    std::filesystem::remove(temporary, error);
    return -1;
  }
  std::filesystem::rename(temporary, BatteryFilePath, error);
  if (error) {
    std::fprintf(stderr, "korvalune: cannot replace the battery file %s: %s\n",
                 BatteryFilePath.c_str(), error.message().c_str());
    std::filesystem::remove(temporary, error);
    return -1;
  }
  return 0;
}
