// The one QApplication of a Qt test program, made on first use so that the platform and the
// sound driver are chosen before Qt and SDL start. Only for the programs that link Qt.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <string>

inline QApplication& OffscreenApp(const char* programName) {
  // QApplication keeps argc and argv for its whole life.
  static std::string name = programName;
  static int argc = 1;
  static char* argv[] = {name.data(), nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}
