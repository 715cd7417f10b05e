#include "host/qt/about_dialog.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About...");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(this);
  auto* groupLayout = new QVBoxLayout(group);
  auto* name = new QLabel("    Korvalune", group);
  name->setObjectName("programName");
  groupLayout->addWidget(name);
  auto* ok = new QPushButton("OK", group);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  groupLayout->addWidget(ok, 0, Qt::AlignHCenter);
  layout->addWidget(group);
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
}

void AboutDialog::closeEvent(QCloseEvent* event) {
  // done() hides the dialog without a close event, so only the close box lands here.
  event->ignore();
}
