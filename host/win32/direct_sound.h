// The looping sound buffer over DirectSound, for the window of the desktop program.
#pragma once

#include <windows.h>

#include <memory>

#include "host/platform.h"

// Null when DirectSound cannot open the default device.
std::unique_ptr<platform::SoundSystem> CreateDirectSoundSystem(HWND window);
