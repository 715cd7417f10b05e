#include "host/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include "core/bus.h"
#include "host/commands.h"
#include "host/pacing.h"
#include "host/presentation.h"
#include "host/qt/about_dialog.h"
#include "host/qt/controls_dialog.h"
#include "host/qt/frame_view.h"
#include "host/qt/key_state.h"
#include "host/qt/title_art.h"
#include "host/sdl/sdl_pads.h"
#include "host/window.h"

QString DroppedImagePath(const QList<QUrl>& urls) {
  if (urls.size() != 1 || !urls.front().isLocalFile()) return QString();
  const QString path = urls.front().toLocalFile();
  return path.endsWith(".nes", Qt::CaseInsensitive) ? path : QString();
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      view_(new FrameView(this)),
      title_(MakeTitleImage()),
      bindings_(DefaultBindings()) {
  setWindowTitle(kWindowTitle);
  setWindowIcon(MakeWindowIcon());
  setCentralWidget(view_);
  setAcceptDrops(true);
  BuildMenus();
  BuildOwnMenu();
  move(200, 120);
  ApplyClientSize(1);
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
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

void MainWindow::BuildOwnMenu() {
  QMenu* options = menuBar()->addMenu("Options");
  controlsAction_ = options->addAction("Controls...");
  connect(controlsAction_, &QAction::triggered, this, &MainWindow::OpenControls);
  // The key is handled by our own key filter, so it works with the menu bar hidden too.
  fullscreenAction_ = options->addAction("Fullscreen\tF11");
  fullscreenAction_->setCheckable(true);
  connect(fullscreenAction_, &QAction::triggered, this, &MainWindow::ToggleFullscreen);
  recentMenu_ = options->addMenu("Recent Images");
  RebuildRecentMenu();
}

void MainWindow::RebuildRecentMenu() {
  recentMenu_->clear();
  for (const QString& path : recent_) {
    QAction* item = recentMenu_->addAction(QFileInfo(path).fileName());
    item->setData(path);
    item->setToolTip(path);
    connect(item, &QAction::triggered, this, [path] { OpenImageFromUser(path.toStdString()); });
  }
  recentMenu_->setEnabled(!recent_.isEmpty());
}

QAction* MainWindow::Action(int command) const {
  auto found = actions_.find(command);
  return found == actions_.end() ? nullptr : found->second;
}

void MainWindow::AttachInput(KeyState* keys, SdlPads* pads) {
  keys_ = keys;
  pads_ = pads;
  ApplyBindings(bindings_);
}

void MainWindow::ApplyBindings(const Bindings& bindings) {
  bindings_ = bindings;
  if (keys_ != nullptr) keys_->SetBindings(bindings);
  if (pads_ != nullptr)
    for (int c = 0; c < kControllerCount; ++c) pads_->SetButtonMap(c, bindings[c].padButtons);
}

void MainWindow::ApplySettings(const DesktopSettings& settings) {
  ApplyBindings(settings.bindings);
  recent_ = settings.recent;
  lastFolder_ = settings.lastFolder;
  RebuildRecentMenu();
  if (settings.windowPosition && QGuiApplication::screenAt(*settings.windowPosition) != nullptr)
    move(*settings.windowPosition);
  // Through the menu's own commands, so flags and check marks agree as if chosen by hand.
  if (settings.zoom != zoom.load()) HandleCommand(kCommandZoom1 + settings.zoom - 1);
  if (settings.muted != (SoundMuted.load() != 0)) HandleCommand(kCommandMute);
  if (settings.overscan != Action(kCommandOverscan)->isChecked()) HandleCommand(kCommandOverscan);
  if (settings.autoFrameSkip != autoFrameSkip.load()) HandleCommand(kCommandAutoFrameSkip);
}

DesktopSettings MainWindow::CurrentSettings() const {
  DesktopSettings settings;
  settings.zoom = zoom.load();
  settings.muted = SoundMuted.load() != 0;
  settings.overscan = Action(kCommandOverscan)->isChecked();
  settings.autoFrameSkip = autoFrameSkip.load();
  settings.bindings = bindings_;
  settings.recent = recent_;
  settings.lastFolder = lastFolder_;
  settings.windowPosition = FittingPicture() ? normalGeometry().topLeft() : pos();
  return settings;
}

void MainWindow::SaveSettingsNow() {
  if (!settingsPath_.isEmpty()) SaveSettings(settingsPath_, CurrentSettings());
}

bool MainWindow::FittingPicture() const {
  return isFullScreen() || isMaximized();
}

void MainWindow::ToggleFullscreen() {
  if (isFullScreen()) {
    showNormal();
    return;
  }
  if (!isMaximized()) normalPosition_ = pos();
  showFullScreen();
}

void MainWindow::RestoreNormalSize() {
  ApplyClientSize(zoom.load());
  // Some window managers put a window that leaves fullscreen in the corner.
  if (!normalPosition_.isNull()) move(normalPosition_);
  normalPosition_ = QPoint();
}

void MainWindow::OpenControls() {
  QStringList padNames;
  for (int c = 0; c < kControllerCount; ++c)
    padNames << (pads_ && pads_->Attached(c) ? QString::fromStdString(pads_->Name(c)) : QString());
  ControlsDialog dialog(bindings_, padNames, this);
  if (dialog.exec() != QDialog::Accepted) return;
  ApplyBindings(dialog.Chosen());
  SaveSettingsNow();
}

void MainWindow::ShowTitleImage(int factor) {
  view_->ShowTitle(title_, factor);
}

void MainWindow::ApplyClientSize(int factor) {
  view_->SetZoom(factor);
  // Fullscreen and maximized windows keep their size; the picture is fitted into them.
  if (FittingPicture()) return;
  // The client area below the menu bar is exactly the picture.
  resize(256 * factor, 240 * factor + menuBar()->sizeHint().height());
}

void MainWindow::ResizeForZoom(int factor) {
  ApplyClientSize(factor);
  if (windowFlags() & Qt::WindowStaysOnTopHint) return;
  // Changing a window flag hides the window; it comes back where it was, as it was.
  const QPoint position = pos();
  const bool wasVisible = isVisible();
  const Qt::WindowStates state = windowState();
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (!(state & (Qt::WindowFullScreen | Qt::WindowMaximized))) move(position);
  if (wasVisible) {
    setWindowState(state);
    show();
  }
}

void MainWindow::SetMenuChecked(int command, bool checked) {
  if (QAction* action = Action(command)) action->setChecked(checked);
}

std::string MainWindow::ChooseImageFile() {
  return QFileDialog::getOpenFileName(this, QString(), lastFolder_,
                                      "iNES images (*.nes);;All files (*)")
      .toStdString();
}

void MainWindow::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

void MainWindow::CloseWindow() {
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::ImageOpened(const std::string& path) {
  const QString file = QString::fromStdString(path);
  setWindowTitle(QString("%1 - %2").arg(kWindowTitle, QFileInfo(file).fileName()));
  const QString absolute = QFileInfo(file).absoluteFilePath();
  recent_ = WithRecent(recent_, absolute);
  lastFolder_ = QFileInfo(absolute).absolutePath();
  RebuildRecentMenu();
  SaveSettingsNow();
}

void MainWindow::ImageClosed() {
  setWindowTitle(kWindowTitle);
}

void MainWindow::ShowOpenFailure(const std::string& text) {
  // Window-modal and not waited for: the command that failed returns at once.
  auto* box = new QMessageBox(QMessageBox::Critical, kWindowTitle, QString::fromStdString(text),
                              QMessageBox::Ok, this);
  box->setObjectName("openFailure");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) OnWindowActivated();
  if (event->type() == QEvent::WindowStateChange) {
    const bool fitting = FittingPicture();
    view_->SetFitting(fitting);
    menuBar()->setVisible(!isFullScreen());
    fullscreenAction_->setChecked(isFullScreen());
    if (!fitting)
      QMetaObject::invokeMethod(this, &MainWindow::RestoreNormalSize, Qt::QueuedConnection);
  }
  QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  OnWindowClosing();
  SaveSettingsNow();
  event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Like Open: nothing is taken while a game runs.
  if (!EmulationThreadRunning() && !DroppedImagePath(event->mimeData()->urls()).isEmpty())
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = DroppedImagePath(event->mimeData()->urls());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  OpenImageFromUser(path.toStdString());
}

bool MainWindow::HandleOwnKey(int key) {
  switch (key) {
    case Qt::Key_F11: ToggleFullscreen(); return true;
    default: return false;
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (!key->isAutoRepeat() && HandleOwnKey(key->key())) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}
