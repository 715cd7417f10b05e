// The desktop's additions around the original window: settings, key assignments, fullscreen,
// drag and drop, recent files, the title and the failed-open box.
#include <SDL2/SDL_gamecontroller.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <thread>

#include "cart/cartridge.h"
#include "core/bus.h"
#include "core/host_calls.h"
#include "core/scheduler.h"
#include "host/commands.h"
#include "host/pacing.h"
#include "host/picture_fit.h"
#include "host/presentation.h"
#include "host/qt/controls_dialog.h"
#include "host/qt/frame_view.h"
#include "host/qt/key_state.h"
#include "host/qt/main_window.h"
#include "host/qt/qt_platform.h"
#include "host/qt/settings.h"
#include "host/window.h"
#include "ppu/ppu.h"
#include "tests/support/rom_builder.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_qt_desktop";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

template <typename Done>
bool ProcessEventsUntil(Done done) {
  for (int i = 0; i < 3000 && !done(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

void SendKey(QWidget* target, int key, bool down) {
  QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

std::string LoopingRom(const std::string& name) {
  RomSpec spec;
  spec.code = {0x4C, 0x00, 0xE0};  // JMP $E000
  return WriteTempFile(name, BuildRom(spec));
}

class QtDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(dir.isValid());
    window = std::make_unique<MainWindow>();
    host = std::make_unique<QtPlatform>(window.get(), window->View(), &keys);
    qApp->installEventFilter(&keys);
    platform::SetCurrentPlatform(host.get());
    platform::SetCurrentDesktop(window.get());
    InstallDesktopHostCalls();
    window->AttachInput(&keys, nullptr);
    zoom.store(1);
    SoundMuted.store(0);
    window->show();
    DesktopStartUp("");
  }
  void TearDown() override {
    StopForWindowClose();
    DesktopShutDown();
    ShutdownMachine();
    // Put the shared flags back as a fresh program has them.
    window->ApplySettings(DesktopSettings{});
    qApp->removeEventFilter(&keys);
    ResetHostCalls();
    platform::SetCurrentDesktop(nullptr);
    window.reset();
    QApplication::processEvents();
  }
  QString SettingsPath() const { return dir.path() + "/korvalune/korvalune.ini"; }
  void Drop(const QString& path, bool* entered = nullptr) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    if (entered) *entered = enter.isAccepted();
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
  }

  QTemporaryDir dir;
  KeyState keys;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<QtPlatform> host;
};

TEST(PictureFit, LargestWholeFactorCentred) {
  const struct {
    int width, height;
    PictureFit fit;
  } cases[] = {
      {256, 240, {1, 0, 0}},     {1920, 1080, {4, 448, 60}}, {1280, 1024, {4, 128, 32}},
      {800, 600, {2, 144, 60}},  {1366, 768, {3, 299, 24}},  {3840, 2160, {9, 768, 0}},
      {511, 479, {1, 127, 119}}, {200, 100, {1, 0, 0}},      {768, 720, {3, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(FitPicture(c.width, c.height), c.fit);
  }
}

TEST(DesktopSettingsFile, RoundTripKeepsEverything) {
  App();
  QTemporaryDir dir;
  const QString path = dir.path() + "/sub/korvalune.ini";
  DesktopSettings saved;
  saved.zoom = 3;
  saved.muted = true;
  saved.overscan = false;
  saved.autoFrameSkip = false;
  saved.bindings[0].keys[0] = Qt::Key_K;
  saved.bindings[1].keys[7] = Qt::Key_L;
  saved.bindings[1].padButtons[2] = kUnbound;
  saved.recent = {"/games/b.nes", "/games/a b.nes"};
  saved.lastFolder = "/games";
  saved.windowPosition = QPoint(33, 44);
  ASSERT_TRUE(SaveSettings(path, saved));
  const DesktopSettings read = LoadSettings(path);
  EXPECT_EQ(read.zoom, 3);
  EXPECT_TRUE(read.muted);
  EXPECT_FALSE(read.overscan);
  EXPECT_FALSE(read.autoFrameSkip);
  EXPECT_EQ(read.bindings, saved.bindings);
  EXPECT_EQ(read.recent, saved.recent);
  EXPECT_EQ(read.lastFolder, "/games");
  EXPECT_EQ(read.windowPosition, QPoint(33, 44));
}

TEST(DesktopSettingsFile, DamagedOrMissingGivesTheDefaults) {
  App();
  QTemporaryDir dir;
  const DesktopSettings defaults;
  EXPECT_EQ(LoadSettings(dir.path() + "/none.ini").zoom, 1);
  const std::pair<const char*, QByteArray> files[] = {
      {"garbage", QByteArray("\x00\xff\x13[[[=\n\x01\x02zoom", 14)},
      {"out of range",
       "[window]\nzoom=7\nx=12\n[sound]\nmuted=perhaps\n"
       "[controller1]\nkey_A=banana\npad_B=99\n"},
      {"a directory", QByteArray()},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    const QString path = dir.path() + "/" + what;
    if (bytes.isEmpty()) {
      QDir().mkpath(path);
    } else {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
    const DesktopSettings read = LoadSettings(path);
    EXPECT_EQ(read.zoom, 1);
    EXPECT_FALSE(read.muted);
    EXPECT_EQ(read.bindings, defaults.bindings);
    EXPECT_FALSE(read.windowPosition.has_value());
  }
}

TEST(DesktopSettingsFile, RecentListKeepsTenNewestWithoutRepeats) {
  QStringList recent;
  for (int i = 0; i < 12; ++i) recent = WithRecent(recent, QString("/g/%1.nes").arg(i));
  ASSERT_EQ(recent.size(), 10);
  EXPECT_EQ(recent.front(), "/g/11.nes");
  EXPECT_EQ(recent.back(), "/g/2.nes");
  recent = WithRecent(recent, "/g/5.nes");
  EXPECT_EQ(recent.size(), 10);
  EXPECT_EQ(recent.front(), "/g/5.nes");
  EXPECT_EQ(recent.count("/g/5.nes"), 1);
}

TEST_F(QtDesktop, WindowAppliesSettingsAndSavesThemOnClose) {
  DesktopSettings settings;
  settings.zoom = 2;
  settings.muted = true;
  settings.overscan = false;
  settings.autoFrameSkip = false;
  settings.bindings[0].keys[3] = Qt::Key_Return;  // Start
  settings.recent = {"/nowhere/x.nes", "/nowhere/y.nes"};
  settings.windowPosition = QPoint(60, 70);
  window->ApplySettings(settings);
  QApplication::processEvents();
  EXPECT_EQ(window->View()->size(), QSize(512, 480));
  EXPECT_TRUE(window->Action(kCommandZoom2)->isChecked());
  EXPECT_EQ(SoundMuted.load(), 1);
  EXPECT_TRUE(window->Action(kCommandMute)->isChecked());
  EXPECT_FALSE(blankOverscan.load());
  EXPECT_FALSE(window->Action(kCommandOverscan)->isChecked());
  EXPECT_FALSE(autoFrameSkip.load());
  EXPECT_EQ(window->pos(), QPoint(60, 70));
  ASSERT_EQ(window->RecentMenu()->actions().size(), 2);
  EXPECT_EQ(window->RecentMenu()->actions()[0]->text(), "x.nes");
  // The new Start key works, the old one no longer does.
  SendKey(window.get(), Qt::Key_S, true);
  EXPECT_EQ(keys.TakeButtons(0), 0);
  SendKey(window.get(), Qt::Key_Return, true);
  EXPECT_EQ(keys.TakeButtons(0), 0x08);
  SendKey(window.get(), Qt::Key_Return, false);

  window->SetSettingsPath(SettingsPath());
  window->close();
  const DesktopSettings saved = LoadSettings(SettingsPath());
  EXPECT_EQ(saved.zoom, 2);
  EXPECT_TRUE(saved.muted);
  EXPECT_FALSE(saved.overscan);
  EXPECT_FALSE(saved.autoFrameSkip);
  EXPECT_EQ(saved.bindings, settings.bindings);
  EXPECT_EQ(saved.recent, settings.recent);
  EXPECT_EQ(saved.windowPosition, QPoint(60, 70));
}

TEST_F(QtDesktop, KeyTapShorterThanAPollStillCountsAndControllerTwoHasKeys) {
  Bindings bindings = DefaultBindings();
  bindings[1].keys[0] = Qt::Key_K;  // controller 2 A
  DesktopSettings settings;
  settings.bindings = bindings;
  window->ApplySettings(settings);
  SendKey(window.get(), Qt::Key_X, true);
  SendKey(window.get(), Qt::Key_X, false);
  SendKey(window.get(), Qt::Key_K, true);
  EXPECT_EQ(keys.TakeButtons(0), 0x01);
  EXPECT_EQ(keys.TakeButtons(0), 0x00);
  EXPECT_EQ(keys.TakeButtons(1), 0x01);
  EXPECT_EQ(keys.TakeButtons(1), 0x01);
  // Through the poll the machine makes: both controller words.
  uint32_t pad1 = 0, pad2 = 0, escape = 0;
  SendKey(window.get(), Qt::Key_Right, true);
  SendKey(window.get(), Qt::Key_Right, false);
  HostCalls.pollInput(&pad1, &pad2, &escape);
  EXPECT_EQ(pad1, 0x8080u);
  EXPECT_EQ(pad2, 0x0101u);
}

TEST_F(QtDesktop, ControlsDialogTakesTheNextKeyAndPadButton) {
  ControlsDialog dialog(DefaultBindings(), {"Test Pad", ""});
  dialog.show();
  KeyCaptureButton* select = dialog.KeyButton(0, 2);
  EXPECT_EQ(select->Key(), Qt::Key_A);
  select->click();
  ASSERT_TRUE(select->Capturing());
  SendKey(select, Qt::Key_Q, true);
  EXPECT_FALSE(select->Capturing());
  dialog.KeyButton(1, 4)->click();
  SendKey(dialog.KeyButton(1, 4), Qt::Key_I, true);
  dialog.KeyButton(0, 0)->click();
  SendKey(dialog.KeyButton(0, 0), Qt::Key_Delete, true);
  dialog.KeyButton(0, 1)->click();
  SendKey(dialog.KeyButton(0, 1), Qt::Key_Escape, true);  // keeps Y
  QComboBox* start = dialog.PadChoice(1, 3);
  start->setCurrentIndex(start->findData(SDL_CONTROLLER_BUTTON_Y));

  Bindings expected = DefaultBindings();
  expected[0].keys[2] = Qt::Key_Q;
  expected[1].keys[4] = Qt::Key_I;
  expected[0].keys[0] = kUnbound;
  expected[1].padButtons[3] = SDL_CONTROLLER_BUTTON_Y;
  EXPECT_EQ(dialog.Chosen(), expected);
}

TEST_F(QtDesktop, F11FillsTheScreenWithTheFittedPictureAndComesBack) {
  HandleCommand(kCommandZoom2);
  SendKey(window->View(), Qt::Key_F11, true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return window->isFullScreen(); }));
  QApplication::processEvents();
  const QRect screen = window->screen()->geometry();
  EXPECT_EQ(window->geometry(), screen);
  EXPECT_FALSE(window->menuBar()->isVisible());
  EXPECT_TRUE(window->FullscreenAction()->isChecked());
  EXPECT_EQ(window->View()->size(), screen.size());
  const PictureFit fit = FitPicture(screen.width(), screen.height());
  EXPECT_EQ(window->View()->PictureRect(), QRect(fit.x, fit.y, 256 * fit.factor, 240 * fit.factor));
  // Black round the picture, the title inside it.
  const QImage shot = window->View()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::black));
  EXPECT_NE(QColor(shot.pixel(fit.x + 8, fit.y + 8)), QColor(Qt::black));
  // A zoom chosen in fullscreen leaves the size alone.
  HandleCommand(kCommandZoom3);
  QApplication::processEvents();
  EXPECT_EQ(window->geometry(), screen);

  window->FullscreenAction()->trigger();
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return !window->isFullScreen() && window->View()->size() == QSize(768, 720); }));
  EXPECT_TRUE(window->menuBar()->isVisible());
  EXPECT_EQ(window->View()->PictureRect(), QRect(0, 0, 768, 720));
}

TEST_F(QtDesktop, MaximizedWindowFitsThePictureTheSameWay) {
  window->showMaximized();
  ASSERT_TRUE(ProcessEventsUntil([&] { return window->isMaximized(); }));
  QApplication::processEvents();
  const QSize area = window->View()->size();
  const PictureFit fit = FitPicture(area.width(), area.height());
  EXPECT_EQ(window->View()->PictureRect(), QRect(fit.x, fit.y, 256 * fit.factor, 240 * fit.factor));
  window->showNormal();
}

TEST_F(QtDesktop, DroppedImageRunsAndNamesTheWindow) {
  const std::string rom = LoopingRom("dropped game.nes");
  bool entered = false;
  Drop(QString::fromStdString(LoopingRom("not an image.txt")), &entered);
  EXPECT_FALSE(entered);
  EXPECT_FALSE(EmulationThreadRunning());

  Drop(QString::fromStdString(rom), &entered);
  EXPECT_TRUE(entered);
  ASSERT_TRUE(EmulationThreadRunning());
  EXPECT_EQ(window->windowTitle(), "Korvalune v0.1.7 - dropped game.nes");
  ASSERT_FALSE(window->RecentMenu()->actions().isEmpty());
  EXPECT_EQ(window->RecentMenu()->actions()[0]->data().toString(),
            QFileInfo(QString::fromStdString(rom)).absoluteFilePath());
  EXPECT_EQ(window->CurrentSettings().lastFolder,
            QFileInfo(QString::fromStdString(rom)).absolutePath());

  // While a game runs a drop is refused, as Open is.
  const std::string other = LoopingRom("other.nes");
  Drop(QString::fromStdString(other), &entered);
  EXPECT_FALSE(entered);
  EXPECT_EQ(romPath, rom);

  HandleCommand(kCommandStop);
  EXPECT_EQ(window->windowTitle(), "Korvalune v0.1.7");
  // The recent item opens its image again.
  window->RecentMenu()->actions()[0]->trigger();
  EXPECT_TRUE(EmulationThreadRunning());
  EXPECT_EQ(romPath, QFileInfo(QString::fromStdString(rom)).absoluteFilePath().toStdString());
}

TEST_F(QtDesktop, FailedOpenShowsTheReasonInABox) {
  const std::string truncated = WriteTempFile("truncated.nes", {'N', 'E', 'S', 0x1A, 2, 1});
  const std::string missing = (dir.path() + "/missing.nes").toStdString();
  for (const std::string& path : {truncated, missing}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(OpenImageFromUser(path));
    EXPECT_FALSE(EmulationThreadRunning());
    auto* box = window->findChild<QMessageBox*>("openFailure");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_TRUE(box->text().contains(QString::fromStdString(LastLoadError())))
        << box->text().toStdString();
    EXPECT_FALSE(box->text().isEmpty());
    box->accept();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_EQ(window->windowTitle(), "Korvalune v0.1.7");
}

}  // namespace
