// Runs the korvalune executables as child processes and collects what they printed.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

CommandResult RunKorvalune(const std::vector<std::string>& args);
// The same for korvalune-headless or any other program, named by its path.
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// Reads a whole file; empty when it does not exist.
std::vector<unsigned char> ReadFileBytes(const std::string& path);
