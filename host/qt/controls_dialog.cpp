#include "host/qt/controls_dialog.h"

#include <SDL2/SDL_gamecontroller.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QVBoxLayout>

KeyCaptureButton::KeyCaptureButton(int key, QWidget* parent) : QPushButton(parent), key_(key) {
  setText(KeyText(key_));
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, &KeyCaptureButton::StartCapture);
}

void KeyCaptureButton::SetKey(int key) {
  key_ = key;
  setText(KeyText(key_));
}

QString KeyCaptureButton::KeyText(int key) {
  if (key == kUnbound) return "(none)";
  return QKeySequence(key).toString(QKeySequence::NativeText);
}

void KeyCaptureButton::StartCapture() {
  capturing_ = true;
  setText("press a key...");
  grabKeyboard();
}

void KeyCaptureButton::EndCapture() {
  capturing_ = false;
  releaseKeyboard();
  setText(KeyText(key_));
}

void KeyCaptureButton::keyPressEvent(QKeyEvent* event) {
  if (!capturing_) {
    QPushButton::keyPressEvent(event);
    return;
  }
  const int key = event->key();
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace)
    key_ = kUnbound;
  else if (key != Qt::Key_Escape && key != 0 && key != Qt::Key_unknown)
    key_ = key;
  EndCapture();
}

void KeyCaptureButton::focusOutEvent(QFocusEvent* event) {
  if (capturing_) EndCapture();
  QPushButton::focusOutEvent(event);
}

namespace {

void FillPadChoices(QComboBox* box) {
  box->addItem("(none)", kUnbound);
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
    const char* name =
        SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b));
    box->addItem(name ? name : QString::number(b), b);
  }
}

}  // namespace

ControlsDialog::ControlsDialog(const Bindings& bindings, const QStringList& padNames,
                               QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Controls");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (int c = 0; c < kControllerCount; ++c) {
    const QString pad = c < padNames.size() && !padNames[c].isEmpty() ? padNames[c] : "no pad";
    grid->addWidget(new QLabel(QString("Controller %1 key").arg(c + 1), this), 0, 1 + 2 * c);
    grid->addWidget(new QLabel(QString("Pad (%1)").arg(pad), this), 0, 2 + 2 * c);
  }
  for (int b = 0; b < kButtonCount; ++b) {
    grid->addWidget(new QLabel(ButtonName(b), this), b + 1, 0);
    for (int c = 0; c < kControllerCount; ++c) {
      keys_[c][b] = new KeyCaptureButton(kUnbound, this);
      pads_[c][b] = new QComboBox(this);
      FillPadChoices(pads_[c][b]);
      grid->addWidget(keys_[c][b], b + 1, 1 + 2 * c);
      grid->addWidget(pads_[c][b], b + 1, 2 + 2 * c);
    }
  }
  layout->addLayout(grid);
  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          [this] { Show(DefaultBindings()); });
  layout->addWidget(buttons);
  Show(bindings);
}

void ControlsDialog::Show(const Bindings& bindings) {
  for (int c = 0; c < kControllerCount; ++c) {
    for (int b = 0; b < kButtonCount; ++b) {
      keys_[c][b]->SetKey(bindings[c].keys[b]);
      const int index = pads_[c][b]->findData(bindings[c].padButtons[b]);
      pads_[c][b]->setCurrentIndex(index < 0 ? 0 : index);
    }
  }
}

Bindings ControlsDialog::Chosen() const {
  Bindings chosen;
  for (int c = 0; c < kControllerCount; ++c) {
    for (int b = 0; b < kButtonCount; ++b) {
      chosen[c].keys[b] = keys_[c][b]->Key();
      chosen[c].padButtons[b] = pads_[c][b]->currentData().toInt();
    }
  }
  return chosen;
}
