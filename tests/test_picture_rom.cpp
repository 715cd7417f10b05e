// The picture program run end to end through the headless command line: the still picture it
// draws (tiles, attribute palettes, backdrop, overscan) and its sprite, moved, flipped and put
// behind the background by scripted controller input. Colours are those of the inspected runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/picture.h"
#include "tests/support/run_binary.h"

namespace {

const std::string kRom = KORVALUNE_BUILD_DIR "/tests/roms/picture.nes";

// Colours of the picture, as 0xRRGGBB.
constexpr uint32_t kBackdrop = 0x39BDFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kBar = 0x2139EF;
constexpr uint32_t kSpriteColour[4] = {0, 0xF7BD39, 0xE7005A, 0xFFFFFF};

// The arrow tile, top row first; '1'-'3' its colours.
const char* const kArrow[8] = {"1.......", "11......", "122.....", "1223....",
                               "1223....", "122.....", "11......", "1......."};

// RAM of the program: sprite X and Y, last buttons; sprite table copy at $0200.
constexpr size_t kSpriteX = 0x10, kSpriteY = 0x11, kButtons = 0x12, kOam = 0x200;

struct RunOutput {
  Picture picture;
  std::vector<uint8_t> ram;  // $0000-$07FF, then $6000-$7FFF
};

// Runs the program for the given frames with the input script, keeping the screenshot and RAM.
RunOutput RunPicture(const std::string& name, int frames, const std::string& script) {
  const std::string base =
      testing::TempDir() + "picture_" + std::to_string(::getpid()) + "_" + name;
  const std::string input = base + ".in", png = base + ".png", ram = base + ".ram";
  std::ofstream(input) << script;
  std::remove(png.c_str());
  std::remove(ram.c_str());
  const CommandResult result =
      RunKorvalune({"--headless", "--frames", std::to_string(frames), "--input", input,
                    "--screenshot", png, "--dump-ram", ram, kRom});
  RunOutput run;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(DecodePng(png, run.picture)) << png;
  run.ram = ReadFileBytes(ram);
  EXPECT_EQ(run.ram.size(), 2048u + 8192u);
  return run;
}

// Expects the arrow at sprite position (x, y), over the backdrop: its top row on line y + 1.
void ExpectArrow(const Picture& p, int x, int y, bool flipped) {
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 8; ++col) {
      const char c = kArrow[row][flipped ? 7 - col : col];
      const uint32_t want = c == '.' ? kBackdrop : kSpriteColour[c - '0'];
      EXPECT_EQ(p.At(x + col, y + 1 + row), want)
          << "arrow row " << row << " column " << col << " at " << x + col << "," << y + 1 + row;
    }
  }
}

TEST(PictureRom, DrawsTheKnownPicture) {
  const RunOutput run = RunPicture("still", 30, "");
  const Picture& p = run.picture;
  ASSERT_EQ(p.width, 256);
  ASSERT_EQ(p.height, 240);

  // Four blocks on tile rows 8-9, one per background palette; each tile: 2 pixels of
  // backdrop, then 2 each of colours 1, 2 and 3.
  const struct {
    int x;
    uint32_t colour[3];
  } blocks[] = {
      {32, {0xDE2900, 0x00AD00, 0x2139EF}},
      {64, {0xA50000, 0x005200, 0x0000AD}},
      {96, {0xFF9C39, 0x4ADE4A, 0x5A94FF}},
      {128, {0xFFFFFF, 0x000000, 0xF7BD39}},
  };
  for (const auto& block : blocks) {
    for (int y : {64, 71, 72, 79}) {
      for (int tile = 0; tile < 2; ++tile) {
        const int x = block.x + tile * 8;
        SCOPED_TRACE("block at x " + std::to_string(x) + ", line " + std::to_string(y));
        EXPECT_EQ(p.At(x, y), kBackdrop);
        EXPECT_EQ(p.At(x + 1, y), kBackdrop);
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(p.At(x + 2 + 2 * c, y), block.colour[c]) << "colour " << c + 1;
          EXPECT_EQ(p.At(x + 3 + 2 * c, y), block.colour[c]) << "colour " << c + 1;
        }
      }
    }
    EXPECT_EQ(p.At(block.x + 16, 70), kBackdrop) << "right of the block";
    EXPECT_EQ(p.At(block.x, 63), kBackdrop) << "above the block";
    EXPECT_EQ(p.At(block.x + 4, 80), kBackdrop) << "below the block";
  }

  // The bar over tile row 20, edge to edge.
  for (int x : {0, 100, 255}) {
    EXPECT_EQ(p.At(x, 159), kBackdrop);
    EXPECT_EQ(p.At(x, 160), kBar);
    EXPECT_EQ(p.At(x, 167), kBar);
    EXPECT_EQ(p.At(x, 168), kBackdrop);
  }
  // Overscan: lines 0-7 and 233-239 blank, line 8 and 232 drawn.
  for (int x : {0, 128, 255}) {
    EXPECT_EQ(p.At(x, 7), kBlack);
    EXPECT_EQ(p.At(x, 8), kBackdrop);
    EXPECT_EQ(p.At(x, 232), kBackdrop);
    EXPECT_EQ(p.At(x, 233), kBlack);
  }

  ExpectArrow(p, 64, 100, false);
  EXPECT_EQ(run.ram[kSpriteX], 64);
  EXPECT_EQ(run.ram[kSpriteY], 100);
  EXPECT_EQ(run.ram[kOam + 0], 100);
  EXPECT_EQ(run.ram[kOam + 1], 1);
  EXPECT_EQ(run.ram[kOam + 2], 0);
  EXPECT_EQ(run.ram[kOam + 3], 64);
  EXPECT_EQ(run.ram[kOam + 4], 0xF0) << "sprite 1 is off-screen";
}

TEST(PictureRom, DpadMovesTheSpriteAndAFlipsIt) {
  // Right for 30 frames, of which 10 with down too, then A+B held.
  const RunOutput run = RunPicture("moved", 50, "5 RIGHT\n25 RIGHT+DOWN\n35 -\n40 A+B\n");
  EXPECT_EQ(run.ram[kSpriteX], 64 + 30);
  EXPECT_EQ(run.ram[kSpriteY], 100 + 10);
  EXPECT_EQ(run.ram[kButtons], 0xC0) << "A and B held";
  EXPECT_EQ(run.ram[kOam + 2], 0x60) << "flipped and behind the background";
  EXPECT_EQ(run.ram[kOam + 3], 94);

  // Behind the background but over the backdrop: still shown, mirrored.
  ExpectArrow(run.picture, 94, 110, true);
  for (int y = 101; y <= 108; ++y)
    for (int x = 64; x < 72; ++x) EXPECT_EQ(run.picture.At(x, y), kBackdrop) << x << "," << y;
}

TEST(PictureRom, SpriteBehindTheBarIsHiddenOnlyWhereTheBarIs) {
  // Down for 60 frames puts the sprite's lines at 161-168; the bar covers 160-167.
  const struct {
    const char* name;
    const char* script;
    bool behind;
  } cases[] = {
      {"front", "5 DOWN\n65 -\n", false},
      {"behind", "5 DOWN\n65 B\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOutput run = RunPicture(c.name, 80, c.script);
    EXPECT_EQ(run.ram[kSpriteY], 160);
    EXPECT_EQ(run.ram[kOam + 2], c.behind ? 0x20 : 0x00);
    const Picture& p = run.picture;
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        const char pixel = kArrow[row][col];
        const int y = 161 + row;
        const uint32_t under = y <= 167 ? kBar : kBackdrop;
        const uint32_t want =
            pixel == '.' || (c.behind && y <= 167) ? under : kSpriteColour[pixel - '0'];
        EXPECT_EQ(p.At(64 + col, y), want) << "row " << row << " column " << col;
      }
    }
  }
}

}  // namespace
