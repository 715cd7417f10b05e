#include "host/qt/desktop.h"

#include <QApplication>
#include <string>

#include "core/host_calls.h"
#include "host/platform.h"
#include "host/qt/key_state.h"
#include "host/qt/main_window.h"
#include "host/qt/qt_platform.h"
#include "host/window.h"

namespace {

// The image named on the command line, as one string like a Windows command line.
std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace

int RunDesktop(int argc, char** argv) {
  const std::string commandLine = JoinArguments(argc, argv);
  QApplication app(argc, argv);
  KeyState keys;
  app.installEventFilter(&keys);
  MainWindow window;
  QtPlatform host(&window, window.View(), &keys);
  platform::SetCurrentPlatform(&host);
  platform::SetCurrentDesktop(&window);
  InstallDesktopHostCalls();

  window.show();
  DesktopStartUp(commandLine);
  const int result = app.exec();
  DesktopShutDown();

  ResetHostCalls();
  platform::SetCurrentDesktop(nullptr);
  platform::SetCurrentPlatform(nullptr);
  return result;
}
