// Writes the title picture and the window icon as the files the Windows resources take:
// an 8-bit BMP with its palette and a 32x32 ICO.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <cstdio>

#include "host/qt/title_art.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvalune_export_art TITLE.bmp ICON.ico\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QImage title = MakeTitleImage();
  if (title.format() != QImage::Format_Indexed8 || !title.save(argv[1], "BMP")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  if (!MakeWindowIcon().pixmap(32, 32).save(argv[2], "ICO")) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
