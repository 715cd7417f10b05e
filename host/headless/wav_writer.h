// Writes 8-bit unsigned mono 44100 Hz PCM as a RIFF/WAVE file. The sizes in the header are
// written once, at Close: the headless run writes into a temporary file that only a
// successful close renames into place, so a half-written file is never seen.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (truncates) the file and reserves the header. On failure LastError() says why.
  bool Open(const std::string& path);
  bool Append(const uint8_t* block, int count);
  // Pads an odd data chunk, fixes the header and closes. Safe to call when not open.
  bool Close();

  bool IsOpen() const { return file_ != nullptr; }
  uint32_t DataBytes() const { return dataBytes_; }
  const std::string& LastError() const { return error_; }

 private:
  bool WriteHeader(uint32_t riffPayload);
  bool Fail(const std::string& what);

  std::FILE* file_ = nullptr;
  std::string path_;
  uint32_t dataBytes_ = 0;
  std::string error_;
};
