// Waiting on another thread or process in tests. There is no deadline: a loaded machine may
// take its time, and CTest's timeout ends a run that never gets there.
#pragma once

#include <chrono>
#include <thread>

template <typename Done>
void WaitUntil(Done done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
