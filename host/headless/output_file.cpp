#include "host/headless/output_file.h"

#include <cerrno>
#include <cstring>

#include "host/headless/file_ops.h"

OutputFile::~OutputFile() {
  Abandon();
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  Abandon();
  target = path;
  stream = CreateUniqueFileBeside(path, temporary, error);
  if (!stream) temporary.clear();
  return stream != nullptr;
}

const std::string& OutputFile::TemporaryPath() {
  if (stream) {
    std::fclose(stream);
    stream = nullptr;
  }
  return temporary;
}

bool OutputFile::Commit(std::string& error) {
  if (temporary.empty()) {
    error = "cannot write " + target;
    return false;
  }
  bool written = true, closed = true;
  if (stream) {
    written = std::fflush(stream) == 0 && !std::ferror(stream);
    closed = std::fclose(stream) == 0;
    stream = nullptr;
  }
  if (!written || !closed || !ReplaceFileWith(temporary, target)) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    Abandon();
    return false;
  }
  temporary.clear();
  return true;
}

void OutputFile::Abandon() {
  if (stream) {
    std::fclose(stream);
    stream = nullptr;
  }
  if (!temporary.empty()) {
    std::remove(temporary.c_str());
    temporary.clear();
  }
}
