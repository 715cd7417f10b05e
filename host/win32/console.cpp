#include "host/win32/console.h"

#include <windows.h>

#include <cstdio>

namespace {

bool Usable(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void UseParentConsoleForMissingStreams() {
  const bool outUsable = Usable(STD_OUTPUT_HANDLE);
  const bool errUsable = Usable(STD_ERROR_HANDLE);
  if (outUsable && errUsable) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // A redirected stream stays where it was sent.
  if (!outUsable) std::freopen("CONOUT$", "w", stdout);
  if (!errUsable) std::freopen("CONOUT$", "w", stderr);
}
