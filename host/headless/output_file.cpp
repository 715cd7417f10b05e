#include "host/headless/output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/headless/file_ops.h"

namespace {

// Temporary names a signal handler may remove: fixed slots, so it neither allocates nor locks.
constexpr int kSlots = 8;
std::atomic<const char*> pendingTemporaries[kSlots];

int RememberTemporary(const char* name) {
  for (int i = 0; i < kSlots; ++i) {
    const char* empty = nullptr;
    if (pendingTemporaries[i].compare_exchange_strong(empty, name)) return i;
  }
  return -1;
}

void RemoveTemporariesAndEnd(int signal) {
  for (std::atomic<const char*>& slot : pendingTemporaries) {
    if (const char* name = slot.exchange(nullptr)) RemoveFileFromSignalHandler(name);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The file a chain of symbolic links ends at (which need not exist yet).
std::string FollowLinks(const std::string& path) {
  std::filesystem::path followed = path;
  std::error_code error;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(followed, error); ++hops) {
    const std::filesystem::path next = std::filesystem::read_symlink(followed, error);
    if (error) break;
    followed = next.is_absolute() ? next : followed.parent_path() / next;
  }
  return followed.string();
}

}  // namespace

std::string OutputPathProblem(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    return "cannot write " + path + ": is a directory";
  return "";
}

void RemoveOutputTemporariesOnSignals() {
  std::signal(SIGINT, RemoveTemporariesAndEnd);
  std::signal(SIGTERM, RemoveTemporariesAndEnd);
}

OutputFile::~OutputFile() {
  Abandon();
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  Abandon();
  error = OutputPathProblem(path);
  if (!error.empty()) return false;
  // A device or FIFO is written by its own name: /dev/stdout is a link to a pipe.
  std::error_code statusError;
  const std::filesystem::file_status status = std::filesystem::status(path, statusError);
  spooled = std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
  target = spooled ? path : FollowLinks(path);
  std::string besideOf = target;
  if (spooled) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path(statusError);
    besideOf = (folder / "korvalune-output").string();
  }
  stream = CreateUniqueFileBeside(besideOf, temporary, error);
  if (!stream) {
    if (spooled) error = "cannot write " + path + ": " + error;
    temporary.clear();
    return false;
  }
  slot = RememberTemporary(temporary.c_str());
  return true;
}

const std::string& OutputFile::TemporaryPath() {
  if (stream) {
    std::fclose(stream);
    stream = nullptr;
  }
  return temporary;
}

bool OutputFile::CopyIntoTarget() {
  std::FILE* from = std::fopen(temporary.c_str(), "rb");
  std::FILE* to = from ? std::fopen(target.c_str(), "wb") : nullptr;
  bool copied = to != nullptr;
  char buffer[65536];
  size_t got;
  while (copied && (got = std::fread(buffer, 1, sizeof buffer, from)) > 0)
    copied = std::fwrite(buffer, 1, got, to) == got;
  copied = copied && !std::ferror(from) && std::fflush(to) == 0;
  const int savedErrno = errno;
  if (to && std::fclose(to) != 0) copied = false;
  if (from) std::fclose(from);
  if (!copied && savedErrno != 0) errno = savedErrno;
  return copied;
}

bool OutputFile::Commit(std::string& error) {
  if (temporary.empty()) {
    error = "cannot write " + target;
    return false;
  }
  bool written = true, closed = true;
  if (stream) {
    written = !std::ferror(stream) && (spooled ? std::fflush(stream) == 0 : SyncToDisk(stream));
    closed = std::fclose(stream) == 0;
    stream = nullptr;
  }
  errno = 0;
  const bool delivered =
      written && closed && (spooled ? CopyIntoTarget() : ReplaceFileWith(temporary, target));
  if (!delivered) {
    error = "cannot write " + target + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    Abandon();
    return false;
  }
  if (spooled) std::remove(temporary.c_str());
  ForgetTemporary();
  return true;
}

void OutputFile::ForgetTemporary() {
  if (slot >= 0) pendingTemporaries[slot].store(nullptr);
  slot = -1;
  temporary.clear();
}

void OutputFile::Abandon() {
  if (stream) {
    std::fclose(stream);
    stream = nullptr;
  }
  if (!temporary.empty()) {
    const std::string name = temporary;
    ForgetTemporary();
    std::remove(name.c_str());
  }
}
