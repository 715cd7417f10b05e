#include "host/platform.h"

#include <cassert>

namespace platform {
namespace {
Platform* current = nullptr;
}

Platform& CurrentPlatform() {
  assert(current != nullptr);
  return *current;
}

void SetCurrentPlatform(Platform* platform) { current = platform; }

}  // namespace platform
