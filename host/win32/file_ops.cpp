#include "host/headless/file_ops.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

std::FILE* CreateUniqueFileBeside(const std::string& path, std::string& createdName,
                                  std::string& error) {
  // _O_EXCL makes a name taken by someone else fail, so try a few and take the first free one.
  const unsigned long process = GetCurrentProcessId();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".tmp-%lu-%u", process, attempt);
    const std::string name = path + suffix;
    int fd = -1;
    const errno_t failed = _sopen_s(&fd, name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (failed == EEXIST) continue;
    if (failed != 0) {
      error = "cannot write " + path + ": " + std::strerror(failed);
      return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (!stream) {
      _close(fd);
      std::remove(name.c_str());
      error = "cannot write " + path;
      return nullptr;
    }
    createdName = name;
    return stream;
  }
  error = "cannot write " + path + ": no free temporary name";
  return nullptr;
}

bool ReplaceFileWith(const std::string& from, const std::string& to) {
  // rename() on Windows refuses to replace an existing file.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool SyncToDisk(std::FILE* stream) {
  return std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
}

void RemoveFileFromSignalHandler(const char* path) {
  _unlink(path);
}
