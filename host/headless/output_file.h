// An output file that appears complete or not at all: written under a temporary name in the
// destination folder and renamed over the target when committed. A symbolic link is followed
// to the file it names. A target that is not a regular file (a device, a FIFO) is never
// replaced: the output is spooled in the temporary folder and copied into it at the commit.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file; false (with `error` set) when the folder is not writable or
  // the target is a directory.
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
  bool CopyIntoTarget();
  void ForgetTemporary();

  std::string target;  // links followed
  std::string temporary;
  bool spooled = false;  // the target is not a regular file
  int slot = -1;         // where a signal handler finds the temporary name
  std::FILE* stream = nullptr;
};

// Why `path` cannot take an output (it is a directory); empty when it can.
std::string OutputPathProblem(const std::string& path);

// From now on SIGINT and SIGTERM remove the temporary files of open outputs before the
// process ends as the signal would end it.
void RemoveOutputTemporariesOnSignals();
