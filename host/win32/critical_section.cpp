#include <windows.h>

#include "host/platform.h"

namespace platform {

struct Lock::Native {
  CRITICAL_SECTION section;
};

Lock::Lock() : native_(std::make_unique<Native>()) {
  InitializeCriticalSection(&native_->section);
}
Lock::~Lock() {
  DeleteCriticalSection(&native_->section);
}
void Lock::lock() {
  EnterCriticalSection(&native_->section);
}
void Lock::unlock() {
  LeaveCriticalSection(&native_->section);
}

}  // namespace platform
