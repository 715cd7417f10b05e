#include "host/qt/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

#include "host/commands.h"
#include "host/qt/about_dialog.h"
#include "host/qt/frame_view.h"
#include "host/qt/title_art.h"
#include "host/window.h"

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), view_(new FrameView(this)), title_(MakeTitleImage()) {
  setWindowTitle(kWindowTitle);
  setWindowIcon(MakeWindowIcon());
  setCentralWidget(view_);
  BuildMenus();
  move(200, 120);
  ApplyClientSize(1);
}

QAction* MainWindow::AddCommand(QMenu* menu, const char* label, int command, bool checkable,
                                bool checked) {
  QAction* action = menu->addAction(QString::fromUtf8(label));
  action->setCheckable(checkable);
  action->setChecked(checked);
  action->setData(command);
  // The command sets the check marks itself; Qt's own toggle is overruled there.
  connect(action, &QAction::triggered, this, [command] { HandleCommand(command); });
  actions_[command] = action;
  return action;
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu("Menu");
  AddCommand(file, "Open ROM (.nes)", kCommandOpen);
  AddCommand(file, "Reset Emulator", kCommandReset);
  AddCommand(file, "Stop Emulation", kCommandStop);
  file->addSeparator();
  AddCommand(file, "Exit", kCommandExit);

  QMenu* emulator = menuBar()->addMenu("Emulator");
  QMenu* options = emulator->addMenu("Emulator");
  AddCommand(options, "Automatic FrameSkip", kCommandAutoFrameSkip, true, true);
  AddCommand(options, "Force FrameSkip off (not yet)", kCommandForceSkipOff);
  AddCommand(options, "Experimental Code (not yet)", kCommandExperimental);
  QMenu* screen = emulator->addMenu("Screen");
  QMenu* scale = screen->addMenu("Scale");
  AddCommand(scale, "1x Zoom (&1)", kCommandZoom1, true, true);
  AddCommand(scale, "2x Zoom (&2)", kCommandZoom2, true, false);
  AddCommand(scale, "3x Zoom (&3)", kCommandZoom3, true, false);
  QMenu* sync = screen->addMenu("Sync");
  AddCommand(sync, "On", kCommandOverscan, true, true);
  QMenu* sound = emulator->addMenu("Sound");
  AddCommand(sound, "Mute Sound", kCommandMute, true, false);
  AddCommand(sound, "Interpolation (not yet)", kCommandInterpolation);

  QMenu* about = menuBar()->addMenu("About...");
  AddCommand(about, "About...", kCommandAbout);
}

QAction* MainWindow::Action(int command) const {
  auto found = actions_.find(command);
  return found == actions_.end() ? nullptr : found->second;
}

void MainWindow::ShowTitleImage(int zoom) {
  view_->ShowTitle(title_, zoom);
}

void MainWindow::ApplyClientSize(int zoom) {
  view_->SetZoom(zoom);
  // The client area below the menu bar is exactly the picture.
  resize(256 * zoom, 240 * zoom + menuBar()->sizeHint().height());
}

void MainWindow::ResizeForZoom(int zoom) {
  ApplyClientSize(zoom);
  if (windowFlags() & Qt::WindowStaysOnTopHint) return;
  // Changing a window flag hides the window; it comes back where it was.
  const QPoint position = pos();
  const bool wasVisible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  move(position);
  if (wasVisible) show();
}

void MainWindow::SetMenuChecked(int command, bool checked) {
  if (QAction* action = Action(command)) action->setChecked(checked);
}

std::string MainWindow::ChooseImageFile() {
  return QFileDialog::getOpenFileName(this).toStdString();
}

void MainWindow::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

void MainWindow::CloseWindow() {
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) OnWindowActivated();
  QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  OnWindowClosing();
  event->accept();
}
