#include "host/headless/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

OutputFile::~OutputFile() {
  Abandon();
}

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
  // mkstemp makes the file private; give it the permissions a plain fopen would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  stream = ::fdopen(fd, "wb");
  if (!stream) {
    ::close(fd);
    Abandon();
    error = "cannot write " + path;
    return false;
  }
  return true;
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
