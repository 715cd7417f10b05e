// Menu commands and the lifecycle of the one emulation thread.
#pragma once

#include <atomic>
#include <string>

enum MenuCommand : int {
  kCommandReset = 1000,
  kCommandOpen = 1001,
  kCommandExit = 1002,
  kCommandStop = 40001,
  kCommandExperimental = 40002,
  kCommandForceSkipOff = 40003,
  kCommandAbout = 40004,
  kCommandZoom1 = 40006,
  kCommandZoom2 = 40007,
  kCommandZoom3 = 40008,
  kCommandOverscan = 40010,
  kCommandAutoFrameSkip = 40011,
  kCommandMute = 40012,
  kCommandInterpolation = 40013,
};

// Path of the running image; the battery file is named after it.
extern std::string romPath;

// Window thread.
void HandleCommand(int command);
// Loads and powers on the image, reads its battery file and starts emulating. A failed load
// leaves the program idle and says why on stderr only.
bool OpenImage(const std::string& path);
// Open as the menu does it (drag and drop, recent files): refused while a game runs.
bool OpenImageFromUser(const std::string& path);
void StartEmulationThread();
void StopEmulationThread();
// The window is going away without the Exit command: stop and save as Exit does.
void StopForWindowClose();

// Any thread: whether an emulation thread exists.
bool EmulationThreadRunning();
// Set while an emulation thread exists (the timer thread reads it).
extern std::atomic<bool> emulationThreadActive;
