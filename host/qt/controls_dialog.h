// Assigning keys and pad buttons to the buttons of both controllers.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QStringList>

#include "host/qt/bindings.h"

class QComboBox;

// Shows a key; once clicked, takes the next key pressed (Escape keeps the old one, Delete or
// Backspace leaves the button without a key).
class KeyCaptureButton : public QPushButton {
  Q_OBJECT

 public:
  KeyCaptureButton(int key, QWidget* parent);
  int Key() const { return key_; }
  void SetKey(int key);
  bool Capturing() const { return capturing_; }
  static QString KeyText(int key);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void StartCapture();
  void EndCapture();

  int key_;
  bool capturing_ = false;
};

class ControlsDialog : public QDialog {
  Q_OBJECT

 public:
  // padNames: the pad playing each controller now, empty for none.
  ControlsDialog(const Bindings& bindings, const QStringList& padNames, QWidget* parent = nullptr);
  Bindings Chosen() const;
  KeyCaptureButton* KeyButton(int controller, int button) const {
    return keys_[controller][button];
  }
  QComboBox* PadChoice(int controller, int button) const { return pads_[controller][button]; }

 private:
  void Show(const Bindings& bindings);

  KeyCaptureButton* keys_[kControllerCount][kButtonCount] = {};
  QComboBox* pads_[kControllerCount][kButtonCount] = {};
};
