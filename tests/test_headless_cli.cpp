#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/support/rom_builder.h"
#include "tests/support/run_binary.h"

namespace {

namespace fs = std::filesystem;

// Strobes the controller, shifts eight buttons into $11 and copies the byte to $10 (A in
// bit 0), forever.
const std::vector<uint8_t> kReadPadLoop = {0xA9, 0x01, 0x8D, 0x16, 0x40,  // LDA #1, STA $4016
                                           0xA9, 0x00, 0x8D, 0x16, 0x40,  // LDA #0, STA $4016
                                           0xA2, 0x08,                    // LDX #8
                                           0xAD, 0x16, 0x40, 0x4A,        // loop: LDA $4016, LSR A
                                           0x66, 0x11, 0xCA, 0xD0, 0xF7,  // ROR $11, DEX, BNE loop
                                           0xA5, 0x11, 0x85, 0x10,        // LDA $11, STA $10
                                           0x4C, 0x00, 0xE0};             // JMP $E000

std::string Rom(const std::string& name, RomSpec spec = {}) {
  if (spec.code.empty()) spec.code = kReadPadLoop;
  return WriteTempFile(name, BuildRom(spec));
}

std::string TempPath(const std::string& name) {
  return (fs::path(WriteTempFile(name + ".probe", {})).parent_path() / name).string();
}

int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(HeadlessCli, HelpAndVersion) {
  CommandResult help = RunKorvalune({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--headless", "--frames", "--input", "--screenshot", "--wav",
                             "--dump-ram", "--trace", "--save-state", "--load-state"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  CommandResult version = RunKorvalune({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "korvalune 0.1.7\n");
}

struct FailureCase {
  std::vector<std::string> args;
  int exitCode;
  std::string message;
};

TEST(HeadlessCli, BadUsageAndBadCartridgesGiveOneClearLine) {
  const std::string rom = Rom("good.nes");
  RomSpec unsupported;
  unsupported.mapper = 20;
  const std::string mapper20 = Rom("mapper20.nes", unsupported);
  std::vector<uint8_t> shortImage = BuildRom(RomSpec{});
  shortImage.resize(1000);
  const std::string truncated = WriteTempFile("short.nes", shortImage);
  const std::string text = WriteTempFile("text.nes", {'h', 'e', 'l', 'l', 'o'});
  const std::string badScript = WriteTempFile("bad.txt", {'1', '0', ' ', 'J', 'U', 'M', 'P', '\n'});

  const FailureCase cases[] = {
      {{"--headless"}, 2, "--headless needs a ROM file"},
      {{"--headless", "--bogus", rom}, 2, "unknown option '--bogus'"},
      {{"--headless", "--frames", "ten", rom}, 2, "--frames needs a positive whole number"},
      {{"--headless", "--frames", "0", rom}, 2, "--frames needs a positive whole number"},
      {{"--headless", rom, "--frames"}, 2, "--frames needs a number"},
      {{"--headless", rom, rom}, 2, "more than one ROM given"},
      {{"--headless", "--input", "/nonexistent/script.txt", rom}, 2, "cannot read"},
      {{"--headless", "--input", badScript, rom}, 2, "line 1: unknown button 'JUMP'"},
      {{"--headless", "--screenshot", "/nonexistent/dir/out.png", rom}, 2, "cannot write"},
      {{"--headless", "--dump-ram", "/nonexistent/dir/ram.bin", rom}, 2, "cannot write"},
      {{"--headless", "/nonexistent/game.nes"}, 1, "cannot open /nonexistent/game.nes"},
      {{"--headless", text}, 1, "not an iNES image"},
      {{"--headless", truncated}, 1, "truncated: header announces 40976 bytes, file has 1000"},
      {{"--headless", mapper20}, 1, "mapper 20 is not supported"},
      {{"--nonsense"}, 2, "unknown option '--nonsense'"},
  };
  for (const FailureCase& c : cases) {
    CommandResult r = RunKorvalune(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr was: " << r.err;
    EXPECT_EQ(r.err.rfind("korvalune: ", 0), 0u) << r.err;
  }
}

TEST(HeadlessCli, AFailedRunLeavesNoOutputFileBehind) {
  const fs::path dir = fs::temp_directory_path() / "korvalune-no-partial";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string bad = WriteTempFile("bad-magic.nes", {'N', 'E', 'S', 0x1B});
  CommandResult r =
      RunKorvalune({"--headless", "--screenshot", (dir / "shot.png").string(), "--dump-ram",
                    (dir / "ram.bin").string(), "--trace", (dir / "trace.txt").string(), bad});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(fs::is_empty(dir)) << "leftover files in " << dir;
}

TEST(HeadlessCli, OutputsHaveTheirDocumentedShape) {
  const std::string rom = Rom("shapes.nes");
  const std::string png = TempPath("shot.png"), ram = TempPath("ram.bin"),
                    trace = TempPath("trace.txt");
  CommandResult r = RunKorvalune({"--headless", "--frames", "2", "--screenshot", png, "--dump-ram",
                                  ram, "--trace", trace, rom});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::vector<unsigned char> pngBytes = ReadFileBytes(png);
  ASSERT_GT(pngBytes.size(), 24u);
  EXPECT_EQ(std::string(pngBytes.begin() + 1, pngBytes.begin() + 4), "PNG");
  auto be32 = [&](size_t at) {
    return (pngBytes[at] << 24) | (pngBytes[at + 1] << 16) | (pngBytes[at + 2] << 8) |
           pngBytes[at + 3];
  };
  EXPECT_EQ(be32(16), 256);
  EXPECT_EQ(be32(20), 240);

  EXPECT_EQ(ReadFileBytes(ram).size(), 2048u + 8192u);

  std::vector<unsigned char> traceBytes = ReadFileBytes(trace);
  std::string traceText(traceBytes.begin(), traceBytes.end());
  std::istringstream lines(traceText);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(first, "E000  A9 01     A:00 X:00 Y:00 P:22 SP:FF CYC:0");
  EXPECT_EQ(second, "E002  8D 16 40  A:01 X:00 Y:00 P:20 SP:FF CYC:2");
  const std::regex shape(
      "[0-9A-F]{4}  ([0-9A-F]{2} ){0,2}[0-9A-F]{2} *  A:[0-9A-F]{2} X:[0-9A-F]{2} "
      "Y:[0-9A-F]{2} P:[0-9A-F]{2} SP:[0-9A-F]{2} CYC:[0-9]+");
  std::string line;
  int checked = 0;
  while (std::getline(lines, line) && checked < 2000) {
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
    ++checked;
  }
  // Two frames of 263 lines of 113 cycles, in instructions of 2 to 4 cycles.
  EXPECT_GT(CountLines(traceText), 2 * 263 * 113 / 4);
}

struct ScriptCase {
  std::string script;
  uint8_t padByte;
};

TEST(HeadlessCli, InputScriptHoldsFromItsFrameOn) {
  const std::string rom = Rom("pad.nes");
  const ScriptCase cases[] = {
      {"", 0x00},
      {"2 RIGHT+A\n", 0x81},
      {"0 START\n2 right+b\n", 0x82},
      {"# comment\n1 UP+DOWN+LEFT+RIGHT\n3 -\n", 0x00},
      {"3 SELECT\n1 A\n", 0x04},  // lines may come in any order
  };
  int n = 0;
  for (const ScriptCase& c : cases) {
    const std::string name = "script" + std::to_string(n++);
    const std::string script =
        WriteTempFile(name + ".txt", std::vector<uint8_t>(c.script.begin(), c.script.end()));
    const std::string ram = TempPath(name + ".bin");
    CommandResult r =
        RunKorvalune({"--headless", "--frames", "5", "--input", script, "--dump-ram", ram, rom});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<unsigned char> bytes = ReadFileBytes(ram);
    ASSERT_EQ(bytes.size(), 10240u);
    EXPECT_EQ(bytes[0x10], c.padByte) << c.script;
  }
}

TEST(HeadlessCli, SameCommandGivesTheSameOutput) {
  RomSpec spec;
  spec.battery = true;
  const std::string rom = Rom("repeat.nes", spec);
  fs::remove(fs::path(rom).replace_extension(".srm"));
  const std::string a = TempPath("a.bin"), b = TempPath("b.bin");
  ASSERT_EQ(RunKorvalune({"--headless", "--frames", "3", "--dump-ram", a, rom}).exitCode, 0);
  ASSERT_EQ(RunKorvalune({"--headless", "--frames", "3", "--dump-ram", b, rom}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(a), ReadFileBytes(b));
  EXPECT_FALSE(fs::exists(fs::path(rom).replace_extension(".srm")));
}

}  // namespace
