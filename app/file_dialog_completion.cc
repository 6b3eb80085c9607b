#include "file_dialog_completion.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>

namespace repair {
namespace {

// A dialog that hides takes its completion popups along and lets go of their
// fields until it shows again: a folder listed after it closed would bring
// a popup back otherwise.
class CompletionCloser : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Hide && type != QEvent::Show) return false;
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (dialog == nullptr) return false;
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
      QCompleter* completer = field->completer();
      if (completer == nullptr) continue;
      if (type == QEvent::Show) {
        completer->setWidget(field);
      } else {
        if (completer->popup() != nullptr) completer->popup()->hide();
        completer->setWidget(nullptr);
      }
    }
    return false;
  }
};

}  // namespace

void CloseCompletionWithFileDialogs() {
  static QPointer<QObject> closer;  // goes with the application
  QCoreApplication* app = QCoreApplication::instance();
  if (closer != nullptr || app == nullptr) return;
  closer = new CompletionCloser(app);
  app->installEventFilter(closer);
}

}  // namespace repair
