// Which of the controller keys are held, kept from the window's key events and read by the
// emulation thread.
#pragma once

#include <QObject>
#include <atomic>

#include "host/platform.h"

class KeyState : public QObject {
  Q_OBJECT

 public:
  bool IsDown(platform::Key key) const;
  void Set(platform::Key key, bool down);
  void ReleaseAll();

  // The controller key a Qt key code stands for; kCount when none.
  static platform::Key FromQtKey(int qtKey);

 protected:
  // Installed on the application, so key events count whichever widget has the focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::atomic<bool> down_[static_cast<int>(platform::Key::kCount)] = {};
};
