// The main window: menu bar, frame view and the window services the menu commands use.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <map>

#include "host/platform.h"

class FrameView;
class QAction;

class MainWindow : public QMainWindow, public platform::Desktop {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);

  FrameView* View() const { return view_; }
  // The menu item of a command, null for an unknown one.
  QAction* Action(int command) const;

  // platform::Desktop, GUI thread.
  void ShowTitleImage(int zoom) override;
  void ResizeForZoom(int zoom) override;
  void SetMenuChecked(int command, bool checked) override;
  std::string ChooseImageFile() override;
  void ShowAbout() override;
  void CloseWindow() override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void ApplyClientSize(int zoom);
  QAction* AddCommand(QMenu* menu, const char* label, int command, bool checkable = false,
                      bool checked = false);

  FrameView* view_;
  QImage title_;
  std::map<int, QAction*> actions_;
};
