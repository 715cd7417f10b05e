// WAV output: the writer's header and padding, and the tone program's recording from the
// headless command line, checked for its pitch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/headless/wav_writer.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
std::string Tag(const std::vector<uint8_t>& b, size_t at) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

// Checks the 44-byte header of an 8-bit mono 44100 Hz PCM file against the file's length and
// returns the samples.
std::vector<uint8_t> ExpectWav(const std::vector<uint8_t>& file, uint32_t dataBytes) {
  EXPECT_GE(file.size(), 44u);
  if (file.size() < 44) return {};
  EXPECT_EQ(Tag(file, 0), "RIFF");
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  EXPECT_EQ(Tag(file, 8), "WAVE");
  EXPECT_EQ(Tag(file, 12), "fmt ");
  EXPECT_EQ(Le32(file, 16), 16u);
  EXPECT_EQ(Le16(file, 20), 1) << "PCM";
  EXPECT_EQ(Le16(file, 22), 1) << "mono";
  EXPECT_EQ(Le32(file, 24), 44100u);
  EXPECT_EQ(Le32(file, 28), 44100u);
  EXPECT_EQ(Le16(file, 32), 1);
  EXPECT_EQ(Le16(file, 34), 8);
  EXPECT_EQ(Tag(file, 36), "data");
  EXPECT_EQ(Le32(file, 40), dataBytes);
  EXPECT_EQ(file.size(), 44u + dataBytes + (dataBytes & 1)) << "odd data is padded";
  if (file.size() < 44u + dataBytes) return {};
  return std::vector<uint8_t>(file.begin() + 44, file.begin() + 44 + dataBytes);
}

TEST(WavWriter, HeaderHasTheFinalSizesAfterCloseAndOddDataIsPadded) {
  const std::string path = testing::TempDir() + "writer.wav";
  WavWriter wav;
  ASSERT_TRUE(wav.Open(path)) << wav.LastError();
  ASSERT_TRUE(wav.Close());
  ExpectWav(ReadAll(path), 0);

  ASSERT_TRUE(wav.Open(path)) << wav.LastError();
  std::vector<uint8_t> block(735);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(wav.Append(block.data(), 735));
  ASSERT_TRUE(wav.Append(block.data(), 735));
  ASSERT_TRUE(wav.Append(block.data(), 735));
  ASSERT_TRUE(wav.Close());
  const std::vector<uint8_t> samples = ExpectWav(ReadAll(path), 3 * 735);
  ASSERT_EQ(samples.size(), 3u * 735u);
  EXPECT_EQ(samples[735 + 10], 10);
  EXPECT_TRUE(wav.Close()) << "closing twice is harmless";
}

TEST(WavWriter, ReportsWhyItCannotWrite) {
  WavWriter wav;
  const std::string path = testing::TempDir() + "no-such-dir/out.wav";
  EXPECT_FALSE(wav.Open(path));
  EXPECT_NE(wav.LastError().find(path), std::string::npos) << wav.LastError();
  EXPECT_FALSE(wav.IsOpen());
  const uint8_t byte = 0;
  EXPECT_FALSE(wav.Append(&byte, 1));
}

// Rising crossings of the signal's mean, from the first to the last: cycles per second.
double DominantFrequency(const std::vector<uint8_t>& samples) {
  double mean = 0;
  for (uint8_t s : samples) mean += s;
  mean /= static_cast<double>(samples.size());
  long first = -1, last = -1, crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < mean && samples[i] >= mean) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * 44100.0 / static_cast<double>(last - first);
}

TEST(ToneRom, HeadlessRecordingHasTheProgrammedPitch) {
  const std::string rom = KORVALUNE_BUILD_DIR "/tests/roms/tone.nes";
  const std::string out = testing::TempDir() + "tone.wav";
  std::remove(out.c_str());
  const std::string command = std::string("'") + KORVALUNE_BINARY +
                              "' --headless --frames 120 --wav '" + out + "' '" + rom + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  constexpr uint32_t kFrames = 120, kBlock = 735;
  const std::vector<uint8_t> samples = ExpectWav(ReadAll(out), kFrames * kBlock);
  ASSERT_EQ(samples.size(), kFrames * kBlock);
  int highest = 0;
  for (uint8_t s : samples) highest = std::max<int>(highest, s);
  EXPECT_EQ(highest, 255 / 4) << "one pulse at full volume, a quarter of the mix";

  // Timer period 253: 2^29 / (1361786880 / 253) samples per cycle.
  const double expected = 44100.0 * (1361786880.0 / 253) / 536870912.0;  // about 442 Hz
  EXPECT_NEAR(DominantFrequency(samples), expected, expected * 0.01);
}

}  // namespace
