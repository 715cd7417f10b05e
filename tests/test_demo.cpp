// The bundled demo cartridge run headless: its image header, the picture after two seconds,
// the status bar held still by the sprite-0 split while the playfield scrolls, the controls,
// the battery-RAM record and the tune. Golden values come from inspected runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/picture.h"
#include "tests/support/run_binary.h"

namespace {

const std::string kRom = KORVALUNE_BUILD_DIR "/demo.nes";

// Addresses in the RAM dump ($0000-$07FF, then $6000-$7FFF at offset $800).
constexpr size_t kShipY = 0x204, kShipAttr = 0x206, kShipX = 0x207;  // sprite 1
constexpr size_t kStatusRow = 0x300;  // the score line as tile numbers
constexpr size_t kPauseText = 0x320;  // five tiles: "PAUSE" or blanks
constexpr size_t kSave = 0x800;       // "KVDM", power-ons (16 bits), best, checksum
constexpr int kStartX = 40, kStartY = 100, kSpeed = 2;
constexpr uint8_t kDigit0 = 0x10, kLetterA = 0x21, kBlankTile = 0x01;

constexpr uint32_t kSky = 0x0000AD, kEdge = 0xDE2900, kGrass = 0x009400, kStone = 0x7B0800;
constexpr uint32_t kShipColour[3] = {0xDE2900, 0x2139EF, 0x00AD00};  // red, blue, green

struct DemoRun {
  Picture picture;
  std::vector<uint8_t> ram;      // 2048 + 8192 bytes
  std::vector<uint8_t> samples;  // the WAV's data, when asked for
};

DemoRun RunDemo(const std::string& name, int frames, const std::string& script,
                bool wantWav = false) {
  const std::string base = testing::TempDir() + "demo_" + std::to_string(::getpid()) + "_" + name;
  const std::string input = base + ".in", png = base + ".png", ram = base + ".ram",
                    wav = base + ".wav";
  std::ofstream(input) << script;
  for (const std::string& f : {png, ram, wav}) std::remove(f.c_str());
  std::vector<std::string> args = {"--headless", "--frames",   std::to_string(frames),
                                   "--input",    input,        "--screenshot",
                                   png,          "--dump-ram", ram};
  if (wantWav) args.insert(args.end(), {"--wav", wav});
  args.push_back(kRom);
  const CommandResult result = RunKorvalune(args);
  DemoRun run;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(DecodePng(png, run.picture)) << png;
  EXPECT_EQ(run.picture.width, 256);
  EXPECT_EQ(run.picture.height, 240);
  run.ram = ReadFileBytes(ram);
  EXPECT_EQ(run.ram.size(), 2048u + 8192u);
  if (run.ram.size() != 2048u + 8192u) run.ram.assign(2048 + 8192, 0);
  if (wantWav) {
    const std::vector<uint8_t> file = ReadFileBytes(wav);
    EXPECT_GE(file.size(), 44u);
    if (file.size() >= 44) run.samples.assign(file.begin() + 44, file.end());
  }
  return run;
}

// The ship's row 4 is colour 1 from column 1 to 6: its body.
uint32_t ShipBody(const DemoRun& run) {
  return run.picture.At(run.ram[kShipX] + 3, run.ram[kShipY] + 1 + 4);
}

TEST(DemoCartridge, ImageIsMapperZeroWithBatteryRam) {
  const std::vector<uint8_t> image = ReadFileBytes(kRom);
  ASSERT_EQ(image.size(), 16u + 32768u + 8192u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "NES\x1A");
  EXPECT_EQ(image[4], 2) << "32 KB PRG";
  EXPECT_EQ(image[5], 1) << "8 KB CHR ROM";
  EXPECT_EQ(image[6], 0x03) << "vertical mirroring, battery, mapper 0";
  EXPECT_EQ(image[7] & 0xF0, 0) << "mapper 0";
  // Vectors at the end of PRG point into the ROM.
  for (size_t v = 0; v < 3; ++v) {
    const size_t at = 16 + 32768 - 6 + 2 * v;
    EXPECT_GE(image[at + 1], 0x80) << "vector " << v;
  }
}

TEST(DemoCartridge, ShowsTitleStatusBarAndNightScene) {
  const DemoRun run = RunDemo("scene", 120, "");
  const Picture& p = run.picture;
  // Title line and "SCORE 000 BEST 000  RUN 00001" on black: the inspected frame.
  EXPECT_EQ(p.HashLines(8, 32), 0xBBD4E3BF555F0020ull);
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(p.At(x, 30), 0x000000u) << x;
    EXPECT_EQ(p.At(x, 31), kEdge) << "the bar's red edge, sprite 0 over it at 0-7; x " << x;
  }
  EXPECT_EQ(p.At(200, 40), kSky);
  EXPECT_EQ(p.At(0, 192), kGrass);
  EXPECT_EQ(p.At(100, 192), kGrass);
  EXPECT_EQ(p.At(0, 224), kStone);
  EXPECT_EQ(p.At(0, 233), 0x000000u) << "overscan";

  EXPECT_EQ(run.ram[kShipX], kStartX);
  EXPECT_EQ(run.ram[kShipY], kStartY);
  EXPECT_EQ(ShipBody(run), kShipColour[0]);
  EXPECT_EQ(p.At(kStartX + 2, kStartY + 1), 0xFFFFFFu) << "the ship's nose highlight";
  EXPECT_EQ(p.At(kStartX, kStartY + 1 + 3), 0xFF9C39u) << "the ship's exhaust";
}

TEST(DemoCartridge, StatusBarStaysStillWhilePlayfieldScrolls) {
  const DemoRun early = RunDemo("scroll_early", 120, "");
  const DemoRun late = RunDemo("scroll_late", 180, "");
  const Picture& a = early.picture;
  const Picture& b = late.picture;
  EXPECT_EQ(a.HashLines(8, 32), b.HashLines(8, 32)) << "the status bar does not move";

  // Hills and ground (no sprites there): one pixel per frame, so 60 pixels later the same
  // picture sits 60 pixels further left; unshifted it differs.
  int shiftedMismatches = 0, unshiftedMismatches = 0;
  for (int y = 160; y < 233; ++y) {
    for (int x = 0; x < 256 - 60; ++x) {
      shiftedMismatches += b.At(x, y) != a.At(x + 60, y);
      unshiftedMismatches += b.At(x, y) != a.At(x, y);
    }
  }
  EXPECT_EQ(shiftedMismatches, 0);
  EXPECT_GT(unshiftedMismatches, 1000);
  // The split happens on line 31: line 32 is already the scrolled sky.
  EXPECT_EQ(a.At(10, 32), kSky);
}

TEST(DemoCartridge, DpadMovesTheShipWithinItsBounds) {
  // Held for 20 frames at two pixels a frame; left stops at the edge, X = 8.
  const struct {
    const char* button;
    int x, y;
  } cases[] = {
      {"RIGHT", kStartX + 20 * kSpeed, kStartY},
      {"LEFT", 8, kStartY},
      {"UP", kStartX, kStartY - 20 * kSpeed},
      {"DOWN", kStartX, kStartY + 20 * kSpeed},
      {"RIGHT+DOWN", kStartX + 20 * kSpeed, kStartY + 20 * kSpeed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    const DemoRun run =
        RunDemo(std::string("dpad_") + c.button, 60, std::string("10 ") + c.button + "\n30 -\n");
    EXPECT_EQ(run.ram[kShipX], c.x);
    EXPECT_EQ(run.ram[kShipY], c.y);
    EXPECT_EQ(ShipBody(run), kShipColour[0]) << "drawn where the sprite table says";
  }
}

TEST(DemoCartridge, BStepsTheShipColour) {
  const struct {
    const char* script;
    uint8_t palette;
  } cases[] = {
      {"10 B\n12 -\n", 1},
      {"10 B\n12 -\n20 B\n22 -\n", 2},
      {"10 B\n12 -\n20 B\n22 -\n30 B\n32 -\n", 0},
      {"10 B\n", 1},  // held: one step only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const DemoRun run = RunDemo("colour", 60, c.script);
    EXPECT_EQ(run.ram[kShipAttr], c.palette);
    EXPECT_EQ(ShipBody(run), kShipColour[c.palette]);
  }
}

TEST(DemoCartridge, StartPausesEverythingAndResumes) {
  // Paused at frame 10: right does nothing and the picture stands still.
  const DemoRun at40 = RunDemo("pause40", 40, "10 START\n11 -\n20 RIGHT\n");
  const DemoRun at60 = RunDemo("pause60", 60, "10 START\n11 -\n20 RIGHT\n", true);
  EXPECT_EQ(at60.ram[kShipX], kStartX);
  EXPECT_EQ(at40.picture.HashLines(0, 240), at60.picture.HashLines(0, 240));
  const uint8_t pause[5] = {'P' - 'A' + kLetterA, kLetterA, 'U' - 'A' + kLetterA,
                            'S' - 'A' + kLetterA, 'E' - 'A' + kLetterA};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(at60.ram[kPauseText + i], pause[i]) << i;
  // Silent while paused: nothing after the pause has taken effect.
  ASSERT_EQ(at60.samples.size(), 60u * 735u);
  int loudest = 0;
  for (size_t i = 15 * 735; i < at60.samples.size(); ++i)
    loudest = std::max<int>(loudest, at60.samples[i]);
  EXPECT_EQ(loudest, 0);

  // A second press resumes: right moves the ship again and the word goes.
  const DemoRun resumed = RunDemo("resume", 60, "10 START\n11 -\n20 START\n21 -\n30 RIGHT\n40 -\n");
  EXPECT_EQ(resumed.ram[kShipX], kStartX + 10 * kSpeed);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(resumed.ram[kPauseText + i], kBlankTile) << i;
}

TEST(DemoCartridge, BatteryRamKeepsPowerOnsAndBestScore) {
  // A fresh machine has no record: the demo writes one and counts this power-on. The first
  // saucer flies at the ship's height, so one shot fired at frame 10 hits it.
  const struct {
    const char* name;
    const char* script;
    uint8_t score;
  } cases[] = {
      {"no_shot", "", 0},
      {"one_shot", "10 A\n11 -\n", 1},
      {"held_a", "10 A\n", 1},  // no autofire: one shot for one press
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoRun run = RunDemo(std::string("save_") + c.name, 120, c.script);
    const uint8_t* save = &run.ram[kSave];
    EXPECT_EQ(std::string(save, save + 4), "KVDM");
    EXPECT_EQ(save[4] | (save[5] << 8), 1) << "power-ons";
    EXPECT_EQ(save[6], c.score) << "best score";
    EXPECT_EQ(save[7], static_cast<uint8_t>(0x5A + save[4] + save[5] + save[6])) << "checksum";
    // The status line shows the score, the best score and the power-ons.
    const uint8_t* row = &run.ram[kStatusRow];
    EXPECT_EQ(row[9], kDigit0 + c.score) << "score";
    EXPECT_EQ(row[18], kDigit0 + c.score) << "best";
    EXPECT_EQ(row[29], kDigit0 + 1) << "power-ons";
  }
}

// Magnitude of the frequency f in the samples (mean removed), by a Goertzel filter.
double Magnitude(const std::vector<uint8_t>& samples, size_t from, size_t count, double f) {
  double mean = 0;
  for (size_t i = from; i < from + count; ++i) mean += samples[i];
  mean /= static_cast<double>(count);
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * f / 44100.0);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + count; ++i) {
    const double s = (samples[i] - mean) + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - coefficient * s1 * s2);
}

// The strongest frequency between lo and hi Hz, in steps of 1 Hz.
double Peak(const std::vector<uint8_t>& samples, size_t from, size_t count, int lo, int hi) {
  double best = 0, bestF = 0;
  for (int f = lo; f <= hi; ++f) {
    const double m = Magnitude(samples, from, count, f);
    if (m > best) best = m, bestF = f;
  }
  return bestF;
}

TEST(DemoCartridge, TuneOpensWithAnA4AloneThenTheBassComesIn) {
  const DemoRun run = RunDemo("tune", 120, "", true);
  ASSERT_EQ(run.samples.size(), 120u * 735u);
  size_t first = 0;
  while (first < run.samples.size() && run.samples[first] == 0) ++first;
  ASSERT_LT(first, 10u * 735u) << "the tune starts within the first frames";
  int lowest = 255, highest = 0;
  for (uint8_t s : run.samples)
    lowest = std::min<int>(lowest, s), highest = std::max<int>(highest, s);
  EXPECT_GT(highest - lowest, 30) << "clearly audible";

  // The pickup: pulse 1 alone on A4 for 32 frames.
  EXPECT_NEAR(Peak(run.samples, first + 735, 16384, 50, 2000), 440.0, 440.0 * 0.03);
  // Then the band; the triangle plays A2 for the next 24 frames.
  const size_t band = first + 33 * 735;
  EXPECT_NEAR(Peak(run.samples, band, 8192, 60, 200), 110.0, 110.0 * 0.03);
  EXPECT_GT(Magnitude(run.samples, band, 8192, 110),
            3 * Magnitude(run.samples, first + 735, 8192, 110))
      << "no bass during the pickup";
}

}  // namespace
