#include "host/qt/key_state.h"

#include <QEvent>
#include <QKeyEvent>

using platform::Key;

bool KeyState::IsDown(Key key) const {
  return down_[static_cast<int>(key)].load(std::memory_order_relaxed);
}

void KeyState::Set(Key key, bool down) {
  if (key == Key::kCount) return;
  down_[static_cast<int>(key)].store(down, std::memory_order_relaxed);
}

void KeyState::ReleaseAll() {
  for (auto& key : down_) key.store(false, std::memory_order_relaxed);
}

Key KeyState::FromQtKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Up: return Key::kUp;
    case Qt::Key_Down: return Key::kDown;
    case Qt::Key_Left: return Key::kLeft;
    case Qt::Key_Right: return Key::kRight;
    case Qt::Key_X: return Key::kX;
    case Qt::Key_Y: return Key::kY;
    case Qt::Key_A: return Key::kA;
    case Qt::Key_S: return Key::kS;
    case Qt::Key_Escape: return Key::kEscape;
    default: return Key::kCount;
  }
}

bool KeyState::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Releases that happen elsewhere never reach us; forget what was held.
  if (type == QEvent::WindowDeactivate || type == QEvent::ApplicationDeactivate) ReleaseAll();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    const auto* keyEvent = static_cast<const QKeyEvent*>(event);
    if (!keyEvent->isAutoRepeat()) Set(FromQtKey(keyEvent->key()), type == QEvent::KeyPress);
  }
  return QObject::eventFilter(watched, event);
}
