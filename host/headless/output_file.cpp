#include "host/headless/output_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <vector>

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, std::string& error) {
  Abandon();
  target = path;
  std::vector<char> name(path.begin(), path.end());
  const char suffix[] = ".tmp-XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // includes the terminating zero
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  temporary = name.data();
  stream = ::fdopen(fd, "wb");
  if (!stream) {
    ::close(fd);
    Abandon();
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (!stream) {
    error = "cannot write " + target;
    return false;
  }
  const bool written = std::fflush(stream) == 0 && !std::ferror(stream);
  const bool closed = std::fclose(stream) == 0;
  stream = nullptr;
  if (!written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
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
