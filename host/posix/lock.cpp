#include <mutex>

#include "host/platform.h"

namespace platform {

struct Lock::Native {
  std::mutex mutex;
};

Lock::Lock() : native_(std::make_unique<Native>()) {}
Lock::~Lock() = default;
void Lock::lock() {
  native_->mutex.lock();
}
void Lock::unlock() {
  native_->mutex.unlock();
}

}  // namespace platform
