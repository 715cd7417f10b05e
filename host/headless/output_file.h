// An output file that appears complete or not at all: written under a temporary name in the
// destination folder and renamed over the target when committed.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file; false (with `error` set) when the folder is not writable.
  bool Open(const std::string& path, std::string& error);
  std::FILE* Stream() const { return stream; }
  bool IsOpen() const { return !temporary.empty(); }
  // For writers that open the file themselves: closes our stream, keeps the temporary name.
  const std::string& TemporaryPath();
  // Flushes, closes and renames over the target; false (with `error`) on any write failure.
  bool Commit(std::string& error);
  // Removes the temporary file.
  void Abandon();

 private:
  std::string target;
  std::string temporary;
  std::FILE* stream = nullptr;
};
