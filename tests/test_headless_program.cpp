// korvalune-headless: the headless command line of korvalune without the window's libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace {

namespace fs = std::filesystem;

struct Outputs {
  std::vector<unsigned char> png, wav, ram, trace;
};

Outputs RunToFiles(const std::string& program, std::vector<std::string> leading,
                   const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("headless-program-" + tag);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string png = (dir / "shot.png").string(), wav = (dir / "sound.wav").string();
  const std::string ram = (dir / "ram.bin").string(), trace = (dir / "trace.txt").string();
  std::vector<std::string> args = std::move(leading);
  const std::vector<std::string> options = {"--frames",
                                            "5",
                                            "--screenshot",
                                            png,
                                            "--wav",
                                            wav,
                                            "--dump-ram",
                                            ram,
                                            "--trace",
                                            trace,
                                            KORVALUNE_BUILD_DIR "/tests/roms/tone.nes"};
  args.insert(args.end(), options.begin(), options.end());
  const CommandResult result = RunProgram(program, args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return {ReadFileBytes(png), ReadFileBytes(wav), ReadFileBytes(ram), ReadFileBytes(trace)};
}

TEST(HeadlessProgram, WritesWhatTheWindowProgramsHeadlessRunWrites) {
  const Outputs expected = RunToFiles(KORVALUNE_BINARY, {"--headless"}, "gui");
  ASSERT_FALSE(expected.png.empty());
  ASSERT_FALSE(expected.wav.empty());
  ASSERT_FALSE(expected.trace.empty());
  for (bool withFlag : {false, true}) {
    SCOPED_TRACE(withFlag ? "with --headless" : "without --headless");
    const Outputs got =
        RunToFiles(KORVALUNE_HEADLESS_BINARY,
                   withFlag ? std::vector<std::string>{"--headless"} : std::vector<std::string>{},
                   withFlag ? "flag" : "bare");
    EXPECT_EQ(got.png, expected.png);
    EXPECT_EQ(got.wav, expected.wav);
    EXPECT_EQ(got.ram, expected.ram);
    EXPECT_EQ(got.trace, expected.trace);
  }
}

TEST(HeadlessProgram, UsageErrorsAndHelpAreTheWindowPrograms) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--frames", "0", "x.nes"}, {"--bogus"}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(args.empty() ? "(no arguments)" : args[0]);
    std::vector<std::string> gui = {"--headless"};
    if (args.size() == 1 && args[0] != "--bogus") gui.clear();  // --help and --version stand alone
    gui.insert(gui.end(), args.begin(), args.end());
    const CommandResult want = RunKorvalune(gui);
    const CommandResult got = RunProgram(KORVALUNE_HEADLESS_BINARY, args);
    EXPECT_EQ(got.exitCode, want.exitCode);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
  }
}

}  // namespace
