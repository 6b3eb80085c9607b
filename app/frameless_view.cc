/*
 * Keeps two window-state flags in step with the window system for QML, and centres the window on
 * its screen. A state change leads to RefreshState, which passes both flags through setters that
 * emit only on a real change, so bindings are not woken for nothing. The flags mirror the state:
 * setting one neither maximises nor restores the window.
 */
#include "frameless_view.h"

#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QSurfaceFormat>

struct FrameLessView::Private {
  bool isMax = false;
  bool isFull = false;
  QQuickItem* titleItem = nullptr;
};

FrameLessView::FrameLessView(QWindow* parent) : QQuickView(parent), d_(std::make_unique<Private>()) {
  setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint);
  setResizeMode(QQuickView::SizeRootObjectToView);
  QSurfaceFormat surface = format();
  // A transparent background needs an alpha channel, and the format must be set before the
  // platform window is created to take effect.
  surface.setAlphaBufferSize(8);
  setFormat(surface);
  setClearBeforeRendering(true);
  setColor(Qt::transparent);
  RefreshState();
  connect(this, &QWindow::windowStateChanged, this, [this](Qt::WindowState) { RefreshState(); });
}

FrameLessView::~FrameLessView() = default;

bool FrameLessView::isMax() const { return d_->isMax; }
bool FrameLessView::isFull() const { return d_->isFull; }

QPoint FrameLessView::globalPos() const { return QCursor::pos(); }

void FrameLessView::RefreshState() {
  setIsMax(windowState() == Qt::WindowMaximized);
  setIsFull(windowState() == Qt::WindowFullScreen);
}

void FrameLessView::setIsMax(bool isMax) {
  if (d_->isMax == isMax) return;
  d_->isMax = isMax;
  emit isMaxChanged(isMax);
}

void FrameLessView::setIsFull(bool isFull) {
  if (d_->isFull == isFull) return;
  d_->isFull = isFull;
  emit isFullChanged(isFull);
}

void FrameLessView::setTitleItem(QQuickItem* item) { d_->titleItem = item; }

// Each axis is handled alone: centred when the size fits, cut to the available length when not. A
// size of 1100x700 in 1920x1040 at (0, 0) gives x = 410 and y = 170. setX and setY move one edge
// and keep the opposite one, which changes the length, so setWidth and setHeight must follow them.
QRect FrameLessView::CenteredGeometry(const QRect& available, const QSize& size) {
  QRect result;
  if (available.width() >= size.width()) {
    result.setX(available.x() + (available.width() - size.width()) / 2);
    result.setWidth(size.width());
  } else {
    result.setX(available.x());
    result.setWidth(available.width());
  }
  if (available.height() >= size.height()) {
    result.setY(available.y() + (available.height() - size.height()) / 2);
    result.setHeight(size.height());
  } else {
    result.setY(available.y());
    result.setHeight(available.height());
  }
  return result;
}

void FrameLessView::moveToScreenCenter() {
  QScreen* where = screen();
  if (!where) return;
  const QRect geometry = CenteredGeometry(where->availableGeometry(), size());
  // The minimum would hold the window larger than the screen allows. With 1024x740 available and a
  // minimum of 1100x700, the result is 1024x700 and becomes the new minimum.
  if (geometry.width() < minimumWidth() || geometry.height() < minimumHeight()) {
    setMinimumSize(geometry.size());
  }
  setGeometry(geometry);
  update();
}

void FrameLessView::resizeEvent(QResizeEvent* event) { QQuickView::resizeEvent(event); }

void FrameLessView::showEvent(QShowEvent* event) { QQuickWindow::showEvent(event); }

void FrameLessView::mousePressEvent(QMouseEvent* event) {
  // The signal goes out before the scene handles the press. Positions may be fractional and are
  // rounded to the nearest whole number.
  emit mousePressed(qRound(event->localPos().x()), qRound(event->localPos().y()), static_cast<int>(event->button()));
  QQuickView::mousePressEvent(event);
}

bool FrameLessView::nativeEvent(const QByteArray& eventType, void* message, long* result) {
  return QWindow::nativeEvent(eventType, message, result);
}
