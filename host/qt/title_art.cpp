#include "host/qt/title_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstdint>

namespace {

// Crescent: a bright disc with a disc of the sky's colour bitten out of it.
void DrawCrescent(QPainter& painter, QPointF centre, qreal radius, const QColor& sky) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(246, 234, 170));
  painter.drawEllipse(centre, radius, radius);
  painter.setBrush(sky);
  painter.drawEllipse(centre + QPointF(radius * 0.45, -radius * 0.2), radius * 0.85, radius * 0.85);
}

void DrawStars(QPainter& painter) {
  uint32_t seed = 0x4B4F5256;  // a fixed seed: the same sky every time
  for (int i = 0; i < 90; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int x = static_cast<int>((seed >> 8) % 256);
    seed = seed * 1664525u + 1013904223u;
    const int y = static_cast<int>((seed >> 8) % 150);
    const int shade = 150 + static_cast<int>((seed >> 4) % 106);
    painter.fillRect(x, y, (i % 9 == 0) ? 2 : 1, (i % 9 == 0) ? 2 : 1, QColor(shade, shade, 255));
  }
}

// Blocky hills in the console's own coarse style: columns of 4-pixel steps.
void DrawHills(QPainter& painter) {
  const QColor far(40, 56, 110), near(16, 28, 52);
  for (int x = 0; x < 256; x += 4) {
    const int farTop = 168 + ((x * 7) % 23) - ((x / 32) % 3) * 6;
    painter.fillRect(x, farTop, 4, 240 - farTop, far);
    const int nearTop = 196 + ((x * 13) % 17) - ((x / 48) % 2) * 8;
    painter.fillRect(x, nearTop, 4, 240 - nearTop, near);
  }
}

void DrawTitleText(QPainter& painter) {
  QFont big("DejaVu Sans", 22, QFont::Bold);
  big.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(big);
  painter.setPen(QColor(10, 12, 40));
  painter.drawText(QRect(2, 92, 256, 40), Qt::AlignHCenter, "KORVALUNE");
  painter.setPen(QColor(255, 214, 90));
  painter.drawText(QRect(0, 90, 256, 40), Qt::AlignHCenter, "KORVALUNE");
  QFont small("DejaVu Sans", 8);
  small.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(small);
  painter.setPen(QColor(200, 210, 255));
  painter.drawText(QRect(0, 128, 256, 16), Qt::AlignHCenter, "v0.1.7");
  painter.drawText(QRect(0, 218, 256, 16), Qt::AlignHCenter, "Menu > Open ROM (.nes)");
}

}  // namespace

QImage MakeTitleImage() {
  QImage art(256, 240, QImage::Format_RGB32);
  QPainter painter(&art);
  QLinearGradient skyGradient(0, 0, 0, 240);
  skyGradient.setColorAt(0.0, QColor(6, 8, 32));
  skyGradient.setColorAt(0.7, QColor(46, 30, 96));
  skyGradient.setColorAt(1.0, QColor(120, 60, 110));
  painter.fillRect(art.rect(), skyGradient);
  DrawStars(painter);
  DrawCrescent(painter, QPointF(196, 50), 26, QColor(18, 15, 51));  // the sky there
  DrawHills(painter);
  DrawTitleText(painter);
  painter.end();
  // A 256-colour picture, like the bitmap resource of the original program.
  return art.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
}

QIcon MakeWindowIcon() {
  QPixmap icon(32, 32);
  icon.fill(QColor(12, 12, 42));
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing, true);
  DrawCrescent(painter, QPointF(15, 16), 12, QColor(12, 12, 42));
  painter.fillRect(24, 6, 2, 2, QColor(220, 220, 255));
  painter.fillRect(6, 25, 1, 1, QColor(220, 220, 255));
  painter.end();
  return QIcon(icon);
}
