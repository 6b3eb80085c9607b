// The application's only top-level window: a QQuickView without the system
// frame and with a transparent background; the QML draws its own title bar.
#pragma once

#include <QPoint>
#include <QQuickView>
#include <QRect>
#include <QSize>
#include <memory>

class QQuickItem;

class FrameLessView : public QQuickView {
  Q_OBJECT
  Q_PROPERTY(bool isMax READ isMax NOTIFY isMaxChanged)
  Q_PROPERTY(bool isFull READ isFull NOTIFY isFullChanged)

 public:
  explicit FrameLessView(QWindow* parent = nullptr);
  ~FrameLessView() override;

  bool isMax() const;
  bool isFull() const;
  Q_INVOKABLE QPoint globalPos() const;
  void moveToScreenCenter();

  // The window rectangle that fits `size` into `available`, centred; the
  // extra pixel of an odd difference goes right or down.
  static QRect CenteredGeometry(const QRect& available, const QSize& size);

 public slots:
  void setIsMax(bool isMax);
  void setIsFull(bool isFull);
  void setTitleItem(QQuickItem* item);

 signals:
  void isMaxChanged(bool isMax);
  void isFullChanged(bool isFull);
  void mousePressed(int xPos, int yPos, int button);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

 private:
  void RefreshState();
  struct Private;
  std::unique_ptr<Private> d_;
};
