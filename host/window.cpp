#include "host/window.h"

#include "core/host_calls.h"
#include "host/commands.h"
#include "host/input.h"
#include "host/pacing.h"
#include "host/platform.h"
#include "host/presentation.h"
#include "host/sound_device.h"

std::string StripCommandLineQuotes(const std::string& commandLine) {
  if (commandLine.empty() || commandLine[0] != '"') return commandLine;
  if (commandLine.size() < 2) return std::string();
  return commandLine.substr(1, commandLine.size() - 2);
}

std::string CommandLineAfterProgram(const std::string& wholeLine) {
  size_t at = 0;
  if (!wholeLine.empty() && wholeLine[0] == '"') {
    at = wholeLine.find('"', 1);
    at = at == std::string::npos ? wholeLine.size() : at + 1;
  } else {
    at = wholeLine.find_first_of(" \t");
    if (at == std::string::npos) at = wholeLine.size();
  }
  at = wholeLine.find_first_not_of(" \t", at);
  return at == std::string::npos ? std::string() : wholeLine.substr(at);
}

void InstallDesktopHostCalls() {
  HostCalls.presentFrame = PresentFrame;
  HostCalls.pollInput = PollInput;
  HostCalls.pacingStep = PacingStep;
  HostCalls.soundStart = SoundStart;
  HostCalls.soundFrameOutput = SoundFrameOutput;
  HostCalls.soundShutdown = SoundShutdown;
}

void ShowTitleImage() {
  if (platform::Desktop* desktop = platform::CurrentDesktop()) desktop->ShowTitleImage(zoom.load());
}

void DesktopStartUp(const std::string& commandLine) {
  ShowTitleImage();
  PacingStart();
  if (!commandLine.empty()) {
    const std::string path = StripCommandLineQuotes(commandLine);
    if (!path.empty()) OpenImage(path);
  }
}

void DesktopShutDown() {
  StopEmulationThread();
  PacingStop();
}

void OnWindowActivated() {
  if (!EmulationThreadRunning()) ShowTitleImage();
}

void OnWindowClosing() {
  StopForWindowClose();
}
