// The desktop program on Windows: one window of class "KorvaluneClass" with the menu of the
// resources, the frame drawn through a 16-bit DIB section, keys from the asynchronous key state,
// pacing on the multimedia timer and sound through DirectSound.
#pragma once

// Runs the window until it closes; `commandLine` is what follows the program name on the
// process's command line. Returns the process exit code.
int RunWin32Desktop(const char* commandLine);
