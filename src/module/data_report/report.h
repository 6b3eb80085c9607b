// The application's usage events about the file list: button presses,
// imports, removals, repairs and saves, each turned into one event.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "module/data_report/report_media.h"

namespace repair {

// Button names of the list's actions.
inline const std::string kButtonAdd = "add";
inline const std::string kButtonDeleteAll = "delete_all";
inline const std::string kButtonDelete = "delete";
inline const std::string kButtonRepair = "repair";
inline const std::string kButtonRepairAll = "repair_all";
inline const std::string kButtonCancelRepair = "cancel_repair";
inline const std::string kButtonCancelRepairAll = "cancel_repair_all";
inline const std::string kButtonSaveAll = "save_all";
inline const std::string kButtonCancelSave = "cancel_save";
inline const std::string kButtonCancelSaveAll = "cancel_save_all";

// Holds no data of its own; each call stands alone. The methods are invokable through Qt's
// meta-object system, which knows parameter types by their written names. The repair:: prefix
// therefore stays even inside the namespace, matching the names declared as metatypes in
// report_media.h.
class Report : public QObject {
  Q_OBJECT

 public:
  Report() = default;

  // The text is sent as it is, without a check against the button names above. Those are
  // std::string, so a caller converts them first.
  Q_INVOKABLE void toolButton(const QString& value);
  Q_INVOKABLE void toolImport(repair::ImportMedias import_media);
  Q_INVOKABLE void toolRemove(bool is_remove_all, repair::ImportMedias import_media);
  Q_INVOKABLE void toolRepairStart(bool is_repair_all, repair::ImportMedias import_media);
  // repaired_media counts only when repaired_info.status is true.
  Q_INVOKABLE void toolRepairFinish(repair::RepairedInfo repaired_info, repair::ImportMedias import_media,
                                    repair::RepairedMedias repaired_media);
  Q_INVOKABLE void toolSaveStart(bool is_save_all, repair::RepairedMedias repaired_media);
  // The duration is text and is passed on unparsed.
  Q_INVOKABLE void toolSaveFinish(bool is_save_status, const std::string& reason_string,
                                  std::string save_duration_total, repair::RepairedMedias repaired_media);
};

}  // namespace repair
