#include "host/qt/frame_view.h"

#include <QMetaObject>
#include <QPainter>
#include <cstring>

#include "host/picture_fit.h"

FrameView::FrameView(QWidget* parent) : QWidget(parent), frame_(256, 240, QImage::Format_RGB555) {
  frame_.fill(Qt::black);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

void FrameView::SubmitFrame(const uint16_t* pixels) {
  {
    std::lock_guard<std::mutex> guard(handoverLock_);
    std::memcpy(handover_, pixels, sizeof handover_);
    ++submitted_;
  }
  // One queued take at a time: a GUI thread that falls behind shows the newest frame.
  if (!takePosted_.exchange(true, std::memory_order_acq_rel))
    QMetaObject::invokeMethod(this, &FrameView::TakeSubmittedFrame, Qt::QueuedConnection);
}

void FrameView::TakeSubmittedFrame() {
  takePosted_.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> guard(handoverLock_);
    if (taken_ == submitted_) return;  // the title came after the last frame
    taken_ = submitted_;
    // Bit 15 (the renderer's backdrop mark) is ignored by the 5-5-5 format.
    for (int y = 0; y < 240; ++y) std::memcpy(frame_.scanLine(y), handover_ + y * 256, 512);
  }
  showingTitle_ = false;
  ++framesShown_;
  update();
}

void FrameView::ShowTitle(const QImage& title, int zoom) {
  {
    // A frame still waiting to be taken is older than the title.
    std::lock_guard<std::mutex> guard(handoverLock_);
    taken_ = submitted_;
  }
  title_ = title;
  zoom_ = zoom;
  showingTitle_ = true;
  update();
}

void FrameView::SetZoom(int zoom) {
  zoom_ = zoom;
  update();
}

void FrameView::SetFitting(bool fitting) {
  fitting_ = fitting;
  update();
}

QRect FrameView::PictureRect() const {
  if (!fitting_) return QRect(0, 0, 256 * zoom_, 240 * zoom_);
  const PictureFit fit = FitPicture(width(), height());
  return QRect(fit.x, fit.y, 256 * fit.factor, 240 * fit.factor);
}

void FrameView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.fillRect(rect(), Qt::black);
  painter.drawImage(PictureRect(), showingTitle_ && !title_.isNull() ? title_ : frame_);
}
