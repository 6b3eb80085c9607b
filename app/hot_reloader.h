// Developer mode: reloads the whole QML scene from the source tree on the
// "reload" signal; a scene that fails shows the fallback page, and when the
// fallback fails too, reloading stops until the next reload request.
#pragma once

#include <QObject>
#include <QQmlComponent>
#include <QQuickView>
#include <QUrl>
#include <functional>

class HotReloader : public QObject {
  Q_OBJECT

 public:
  explicit HotReloader(QQuickView* view);

  void SetUrl(const QUrl& url) { url_ = url; }
  // Run on the first successful load; by default the background update check.
  void SetFirstLoadAction(std::function<void()> action) { firstLoadAction_ = std::move(action); }

 signals:
  void reload();

 protected slots:
  void LoadUrl(const QUrl& url);
  void onStatusChanged(QQuickView::Status status);

 private:
  QUrl fallback_;
  QUrl shortcut_;
  QQmlComponent component_;
  QQuickView* view_;
  bool firstLoad_ = true;
  bool fallbackFailed_ = false;
  QUrl url_;
  std::function<void()> firstLoadAction_;
};
