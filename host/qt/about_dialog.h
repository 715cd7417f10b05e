// The About box. Only its OK button closes it: Escape and the close box are ignored.
#pragma once

#include <QDialog>

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
};
