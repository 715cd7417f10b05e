#include "cart/battery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cart/cartridge.h"
#include "core/bus.h"

std::string BatteryFilePath;
int BatteryFileActive;
std::string BatteryFileProblem;

namespace {

constexpr size_t kMaxRun = 256;
constexpr size_t kShortestRun = 4;

// The file read at load was not in our format: the first save keeps it as ".bak".
bool backupBeforeSave = false;

size_t RunLengthAt(const uint8_t* ram, size_t offset) {
  size_t length = 1;
  while (offset + length < kBatteryRamSize && length < kMaxRun &&
         ram[offset + length] == ram[offset])
    ++length;
  return length;
}

// On the disk before the rename, so a power cut never leaves a renamed but empty file.
bool SyncToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return ::fsync(::fileno(file)) == 0;
#endif
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && SyncToDisk(file);
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

enum class ReadResult { kRead, kMissing, kUnreadable };

// Reads one byte more than a file of ours can hold, so a longer one shows as unclean.
ReadResult ReadBatteryBytes(const std::string& path, std::vector<uint8_t>& bytes,
                            std::string& why) {
  why = NotARegularFile(path);
  if (!why.empty()) return ReadResult::kUnreadable;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    if (errno == ENOENT) return ReadResult::kMissing;
    why = std::strerror(errno);
    return ReadResult::kUnreadable;
  }
  bytes.resize(kBatteryFileMaxSize + 1);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  const bool failed = std::ferror(file);
  if (failed) why = std::strerror(errno);
  std::fclose(file);
  return failed ? ReadResult::kUnreadable : ReadResult::kRead;
}

std::string SavPathFor(const std::string& srmPath) {
  return srmPath.substr(0, srmPath.size() - 3) + "sav";
}

// Fills SaveRam from a file's bytes; false when they were not a clean file of ours.
bool FillRamFrom(const std::string& path, const std::vector<uint8_t>& bytes) {
  uint8_t decoded[kBatteryRamSize];
  std::memcpy(decoded, SaveRam, sizeof decoded);
  if (DecodesCleanly(bytes.data(), bytes.size(), decoded)) {
    std::memcpy(SaveRam, decoded, sizeof decoded);
    return true;
  }
  if (bytes.size() == kBatteryRamSize) {
    std::memcpy(SaveRam, bytes.data(), kBatteryRamSize);
    std::fprintf(stderr, "korvalune: %s read as raw cartridge RAM\n", path.c_str());
    return false;
  }
  const size_t filled = DecodeBatteryRam(bytes.data(), bytes.size(), SaveRam);
  std::fprintf(stderr,
               "korvalune: %s does not decode cleanly (%zu of %zu bytes of cartridge RAM)\n",
               path.c_str(), filled, kBatteryRamSize);
  return false;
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

size_t DecodeBatteryRam(const uint8_t* data, size_t size, uint8_t* ram, size_t* consumed) {
  if (consumed) *consumed = size == 0 ? 0 : 1;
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
  if (consumed) *consumed = in;
  return out;
}

bool DecodesCleanly(const uint8_t* data, size_t size, uint8_t* ram) {
  size_t consumed = 0;
  return DecodeBatteryRam(data, size, ram, &consumed) == kBatteryRamSize && consumed == size;
}

int LoadBatteryFile(const char* imagePath) {
  BatteryFileActive = 0;
  BatteryFileProblem.clear();
  backupBeforeSave = false;
  if (!HasBatteryRam) return 0;
  BatteryFilePath = BatteryPathForImage(imagePath);

  std::vector<uint8_t> bytes;
  std::string why;
  std::string source = BatteryFilePath;
  ReadResult result = ReadBatteryBytes(source, bytes, why);
  if (result == ReadResult::kUnreadable) {
    // Whatever it holds may be the only copy of the player's progress.
    BatteryFileProblem = "cannot read the battery file " + source + ": " + why +
                         "; it is left as it is and nothing is saved to it";
    return -1;
  }
  BatteryFileActive = 1;
  if (result == ReadResult::kMissing) {
    source = SavPathFor(BatteryFilePath);
    result = ReadBatteryBytes(source, bytes, why);
    if (result == ReadResult::kMissing) return -1;
    if (result == ReadResult::kUnreadable) {
      std::fprintf(stderr, "korvalune: cannot read %s: %s\n", source.c_str(), why.c_str());
      return -1;
    }
  }
  // Only our own file is replaced by the next save; a ".sav" is never written.
  if (!FillRamFrom(source, bytes) && source == BatteryFilePath) backupBeforeSave = true;
  return 0;
}

int SaveBatteryFile() {
  if (!BatteryFileActive) return 0;
  BatteryFileProblem.clear();
  std::error_code error;
  if (backupBeforeSave) {
    const std::string backup = BatteryFilePath + ".bak";
    std::filesystem::copy_file(BatteryFilePath, backup,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      BatteryFileProblem = "cannot keep the battery file " + BatteryFilePath + " as " + backup +
                           ": " + error.message() + "; it is left as it is";
      return -1;
    }
    backupBeforeSave = false;
  }
  const std::vector<uint8_t> encoded = EncodeBatteryRam(SaveRam);
  // Written beside the old file and renamed over it, so a failure never leaves half a save.
  const std::string temporary = BatteryFilePath + ".tmp";
  if (!WriteWholeFile(temporary, encoded)) {
    BatteryFileProblem = "cannot write the battery file " + temporary + ": " + std::strerror(errno);
    std::filesystem::remove(temporary, error);
    return -1;
  }
  std::filesystem::rename(temporary, BatteryFilePath, error);
  if (error) {
    BatteryFileProblem =
        "cannot replace the battery file " + BatteryFilePath + ": " + error.message();
    std::filesystem::remove(temporary, error);
    return -1;
  }
  return 0;
}
