/*
 * Drives the view through its status signal: a reload request loads the stored URL, and the
 * resulting status decides what follows. An error leads to the fallback page, while a ready scene
 * gets a fresh shortcut object. SetUrl must come before the reload signal, since an empty URL is
 * only logged.
 */
#include "hot_reloader.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QtDebug>

#include "model_manager.h"
#include "module/sparkle/sparkle_helper.h"
#include "view_model/qml_resource.h"

HotReloader::HotReloader(QQuickView* view)
    : fallback_(repair::QRes("qml/debug/HotReloadDef.qml")),
      shortcut_(repair::QRes("qml/debug/ShortcutComponent.qml")),
      component_(view->engine()),
      view_(view) {
  firstLoadAction_ = [] {
    if (auto sparkle = repair::ModelManager::GetInstance().GetSparkleHelper()) sparkle->CheckUpdate(true);
  };
  component_.loadUrl(shortcut_);
  connect(view_, &QQuickView::statusChanged, this, &HotReloader::onStatusChanged);
  connect(this, &HotReloader::reload, this, [this] {
    qDebug() << "trigger reload";
    fallbackFailed_ = false;
    LoadUrl(url_);
  });
}

void HotReloader::LoadUrl(const QUrl& url) {
  if (url.isEmpty()) {
    qDebug() << "url is invalid!";
    return;
  }
  // Without this the engine would reuse the compiled form of files it has already loaded, and
  // edits on disk would not show.
  view_->engine()->clearComponentCache();
  view_->setSource(url);
}

void HotReloader::onStatusChanged(QQuickView::Status status) {
  if (status == QQuickView::Error) {
    // Each failed fallback would load the fallback again, for ever.
    if (view_->source() == fallback_) {
      if (!fallbackFailed_) qWarning() << "hot reload: the fallback page failed too, waiting for the next reload";
      fallbackFailed_ = true;
      return;
    }
    LoadUrl(fallback_);
    return;
  }
  if (status != QQuickView::Ready || view_->source().isEmpty()) return;
  // The component is loaded once, but each ready scene gets its own instance; create returns null
  // when the component could not be loaded.
  QObject* shortcut = component_.create();
  if (shortcut) {
    shortcut->setParent(view_);
    if (auto* item = qobject_cast<QQuickItem*>(shortcut)) item->setParentItem(view_->contentItem());
  }
  if (firstLoad_) {
    // A fallback page that loads counts as the first load too.
    firstLoad_ = false;
    if (firstLoadAction_) firstLoadAction_();
  }
}
