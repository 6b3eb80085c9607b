#include "view_model/footage_view_model.h"

#include <QDir>
#include <QFileInfo>
#include <QTime>

#include "llog.h"
#include "model/global_settings.h"
#include "model/repair_unit/repair_unit_list.h"
#include "module/data_report/report.h"
#include "module/file_analyzer/file_analyzer.h"
#include "module/thumbail/async_thumbnail_service.h"
#include "util/path_util.h"
#include "view_model/file_repair_debug_info.h"
#include "view_model/object_standard_item.h"
#include "view_model/repair_list_filters.h"

namespace repair {

static_assert(FootageViewModel::StatusRole == kStatusRole, "the filters read the status role");
static_assert(FootageViewModel::RepairCompleteTimeRole == kCompleteTimeRole, "the sort reads the time role");
static_assert(FootageViewModel::RepairCompleteOrderRole == kCompleteOrderRole, "the sort reads the order role");

const QHash<int, QByteArray> FootageViewModel::role_names_ = {
    {NameRole, "name"},
    {IdRole, "id"},
    {WidthRole, "width"},
    {HeightRole, "height"},
    {DurationRole, "duration"},
    {SizeRole, "size"},
    {PathRole, "path"},
    {ReferPathRole, "referPath"},
    {ThumbnailPathRole, "thumbnailPath"},
    {DualSupportRole, "dualSupport"},
    {DualNameRole, "dualName"},
    {DualWidthRole, "dualWidth"},
    {DualHeightRole, "dualHeight"},
    {DualDurationRole, "dualDuration"},
    {DualSizeRole, "dualSize"},
    {DualPathRole, "dualPath"},
    {DualReferPathRole, "dualReferPath"},
    {SelectedRole, "selected"},
    {EnableStabRole, "enableStab"},
    {ProgressRole, "progress"},
    {StatusRole, "status"},
    {RepairErrorRole, "repairError"},
    {AfterRepairFileSizeRole, "afterRepairFileSize"},
    {AfterRepairFileWidthRole, "afterRepairFileWidth"},
    {AfterRepairFileHeightRole, "afterRepairFileHeight"},
    {AfterRepairFileDurationRole, "afterRepairFileDuration"},
    {SaveProgressRole, "saveProgress"},
    {SaveStatusRole, "saveStatus"},
    {SaveErrorRole, "saveError"},
    {IsUnknownVideoRole, "isUnknownVideo"},
    {DebugInfoRole, "debugInfo"},
    {RecoveredShareRole, "recoveredShare"},
    {RecoveredDurationRole, "recoveredDuration"},
    {FailedPhaseRole, "failedPhase"},
    {FailedCauseRole, "failedCause"},
    {AsksDualFileRole, "asksDualFile"},
};

QString FootageViewModel::temp_dir_;

FootageViewModel::FootageViewModel(const std::shared_ptr<RepairUnitList>& list, const std::shared_ptr<Report>& report,
                                   GlobalSettings& settings)
    : QStandardItemModel(nullptr), repair_unit_list_(list), report_(report), settings_(settings) {
  CHECK(repair_unit_list_ != nullptr);
  CHECK(report_ != nullptr);
  // Sent across threads by the analyser, the repair runs and the saves.
  qRegisterMetaType<std::shared_ptr<repair::RepairFileInfo>>("std::shared_ptr<repair::RepairFileInfo>");
  qRegisterMetaType<repair::RepairError>("repair::RepairError");
  qRegisterMetaType<repair::SaveError>("repair::SaveError");
  file_analyzer_ = std::make_shared<FileAnalyzer>();
  InitConnect();
  for (const auto& unit : repair_unit_list_->GetUnits()) {
    QStandardItem* item = CreateUnitItem(unit);
    if (item == nullptr) {
      LOG(3) << "create item failed";
      continue;
    }
    appendRow(item);
  }
  success_proxy_ = new RepairSuccessProxyModel(this);
  success_proxy_->setSourceModel(this);
  success_proxy_->sort(0, Qt::DescendingOrder);
  unsuccess_proxy_ = new UnRepairSuccessProxyModel(this);
  unsuccess_proxy_->setSourceModel(this);
  unsuccess_proxy_->sort(0, Qt::AscendingOrder);
}

FootageViewModel::~FootageViewModel() {
  is_loading_ = false;
  if (loading_task_.valid()) loading_task_.wait();
  footage_set_.clear();
  for (auto& entry : debug_infos_) delete entry.second;
  debug_infos_.clear();
}

QHash<int, QByteArray> FootageViewModel::roleNames() const { return role_names_; }

void FootageViewModel::InitConnect() {
  connect(repair_unit_list_.get(), &RepairUnitList::unitAdded, this, &FootageViewModel::onUnitAdded);
  connect(repair_unit_list_.get(), &RepairUnitList::beforeUnitRemove, this, &FootageViewModel::onBeforeUnitRemove);
  connect(file_analyzer_.get(), &FileAnalyzer::LoadingComplete, this, &FootageViewModel::onLoadingComplete);
  connect(file_analyzer_.get(), &FileAnalyzer::LoadingCompleteBurialPoint, this,
          &FootageViewModel::onLoadingCompleteBurialPoint);
  connect(file_analyzer_.get(), &FileAnalyzer::FileRefused, this, &FootageViewModel::onFileRefused);
  connect(this, &FootageViewModel::loadingFinish, this, &FootageViewModel::LoadingCallBackFunction);
  // A count raised while units wait starts as many of them as it now admits.
  connect(&settings_, &GlobalSettings::concurrencyCountChanged, this, [this] { ServeWaitList(); });
}

QString FootageViewModel::GetFormatDuration(double seconds) {
  const qint64 whole = static_cast<qint64>(seconds);  // toward zero
  return QTime(0, 0).addSecs(static_cast<int>(whole % 86400)).toString("hh:mm:ss");
}

// In UTC: local texts repeat an hour when the clocks go back, and so sort against time.
QString FootageViewModel::RepairCompleteTimeText(const QDateTime& at) {
  return at.toUTC().toString("yyyy-MM-dd hh:mm:ss");
}

bool FootageViewModel::GetIsFisheyeVideo(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (unit == nullptr || unit->GetType() != BaseRepairUnit::Type::DualFileVideo) return false;
  const auto info = unit->GetRepairInfo();
  return info != nullptr && PathUtil::IsPanoVideo(info->GetFileName());
}

void FootageViewModel::SetDataWithRepairFileInfo(const std::shared_ptr<RepairFileInfo>& info, int kind,
                                                 QStandardItem* item) {
  if (item == nullptr || (kind != 0 && kind != 1)) return;
  const bool main = kind == 0;
  const int name = main ? NameRole : DualNameRole;
  const int width = main ? WidthRole : DualWidthRole;
  const int height = main ? HeightRole : DualHeightRole;
  const int duration = main ? DurationRole : DualDurationRole;
  const int size = main ? SizeRole : DualSizeRole;
  const int path = main ? PathRole : DualPathRole;
  const int refer = main ? ReferPathRole : DualReferPathRole;
  if (info == nullptr) {
    item->setData(QString(), name);
    item->setData(0, width);
    item->setData(0, height);
    item->setData(0, duration);
    item->setData(0, size);
    item->setData(QString(), path);
    item->setData(QString(), refer);
    if (main) item->setData(QString(), IdRole);
    return;
  }
  item->setData(info->GetFileName(), name);
  item->setData(info->GetWidth(), width);
  item->setData(info->GetHeight(), height);
  item->setData(GetFormatDuration(info->GetDuration()), duration);
  item->setData(static_cast<qint64>(info->GetFileSize()), size);
  item->setData(info->GetFilePath(), path);
  item->setData(info->GetReferFile(), refer);
  if (main) item->setData(info->GetThumbnailId(), IdRole);
  auto* context = dynamic_cast<ObjectStandardItem*>(item);
  if (context != nullptr) {
    QObject::connect(info.get(), &RepairFileInfo::referFileChanged, context,
                     [item, refer](const QString& value) { item->setData(value, refer); });
  }
}

QStandardItem* FootageViewModel::CreateUnitItem(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (unit == nullptr) return nullptr;
  auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  auto* item = new ObjectStandardItem();
  SetDataWithRepairFileInfo(unit->GetRepairInfo(), 0, item);
  SetDataWithRepairFileInfo(dual ? dual->GetDualRepairInfo() : nullptr, 1, item);

  item->setData(dual != nullptr, DualSupportRole);
  item->setData(false, SelectedRole);
  item->setData(unit->GetEnableStab(), EnableStabRole);
  item->setData(unit->GetRepairProgress(), ProgressRole);
  item->setData(unit->GetRepairCompleteTime(), RepairCompleteTimeRole);
  item->setData(static_cast<int>(unit->GetStatus()), StatusRole);
  item->setData(static_cast<int>(unit->GetRepairError()), RepairErrorRole);
  item->setData(unit->GetSaveProgress(), SaveProgressRole);
  item->setData(static_cast<int>(unit->GetSaveStatus()), SaveStatusRole);
  item->setData(static_cast<int>(unit->GetSaveError()), SaveErrorRole);
  item->setData(dual != nullptr && !GetIsFisheyeVideo(unit), IsUnknownVideoRole);
  item->setData(unit->GetRecoveredShare(), RecoveredShareRole);
  item->setData(GetFormatDuration(unit->GetRecoveredDuration()), RecoveredDurationRole);
  item->setData(static_cast<int>(unit->GetFailedPhase()), FailedPhaseRole);
  item->setData(static_cast<int>(unit->GetFailedCause()), FailedCauseRole);
  if (settings_.DebugMode()) {
    item->setData(QVariant::fromValue<QObject*>(new FileRepairDebugInfo()), DebugInfoRole);
  }

  BaseRepairUnit* u = unit.get();
  connect(u, &BaseRepairUnit::repairCompleteTimeChanged, item, [this, item](const QString& v) {
    item->setData(++completed_repairs_, RepairCompleteOrderRole);
    item->setData(v, RepairCompleteTimeRole);
  });
  connect(u, &BaseRepairUnit::outputFileSizeChanged, item,
          [item](quint64 v) { item->setData(static_cast<qint64>(v), AfterRepairFileSizeRole); });
  connect(u, &BaseRepairUnit::outputFileWidthChanged, item,
          [item](int v) { item->setData(v, AfterRepairFileWidthRole); });
  connect(u, &BaseRepairUnit::outputFileHeightChanged, item,
          [item](int v) { item->setData(v, AfterRepairFileHeightRole); });
  connect(u, &BaseRepairUnit::outputFileDurationChanged, item,
          [item](double v) { item->setData(GetFormatDuration(v), AfterRepairFileDurationRole); });
  connect(u, &BaseRepairUnit::recoveredShareChanged, item, [item](double v) { item->setData(v, RecoveredShareRole); });
  connect(u, &BaseRepairUnit::recoveredDurationChanged, item,
          [item](double v) { item->setData(GetFormatDuration(v), RecoveredDurationRole); });
  connect(u, &BaseRepairUnit::failedPhaseChanged, item,
          [item](BaseRepairUnit::Phase v) { item->setData(static_cast<int>(v), FailedPhaseRole); });
  connect(u, &BaseRepairUnit::failedCauseChanged, item,
          [item](BaseRepairUnit::PhaseCause v) { item->setData(static_cast<int>(v), FailedCauseRole); });
  connect(u, &BaseRepairUnit::enableStabChanged, item, [item](bool v) { item->setData(v, EnableStabRole); });
  connect(u, &BaseRepairUnit::repairProgressChanged, item, [item](int v) { item->setData(v, ProgressRole); });
  connect(u, &BaseRepairUnit::statusChanged, item,
          [item](BaseRepairUnit::Status v) { item->setData(static_cast<int>(v), StatusRole); });
  connect(u, &BaseRepairUnit::repairErrorChanged, item,
          [item](RepairError v) { item->setData(static_cast<int>(v), RepairErrorRole); });
  connect(u, &BaseRepairUnit::saveProgressChanged, item, [item](int v) { item->setData(v, SaveProgressRole); });
  connect(u, &BaseRepairUnit::saveStatusChanged, item,
          [item](BaseRepairUnit::SaveStatus v) { item->setData(static_cast<int>(v), SaveStatusRole); });
  connect(u, &BaseRepairUnit::saveErrorChanged, item,
          [item](SaveError v) { item->setData(static_cast<int>(v), SaveErrorRole); });

  connect(AsyncThumbnailService::GetInstance(), &AsyncThumbnailService::coverReady, item,
          [item](const QString& file_path, const QString& thumbnail_id) {
            if (thumbnail_id == item->data(IdRole).toString()) item->setData(file_path, ThumbnailPathRole);
          });
  // Whether the row asks for a second lens follows its second file and the camera data of its reference.
  item->setData(AsksDualFile(unit), AsksDualFileRole);
  std::weak_ptr<BaseRepairUnit> weak = unit;
  auto asks = [item, weak] { item->setData(AsksDualFile(weak.lock()), AsksDualFileRole); };
  if (unit->GetRepairInfo() != nullptr) {
    connect(unit->GetRepairInfo().get(), &RepairFileInfo::repairReferMetaChanged, item, asks);
  }
  if (dual != nullptr) {
    connect(dual.get(), &DualFileVideoRepairUnit::dualRepairInfoChanged, item,
            [item, asks](const std::shared_ptr<RepairFileInfo>& info) {
              SetDataWithRepairFileInfo(info, 1, item);
              asks();
            });
  }
  connect(item, &ObjectStandardItem::dataChanged, this,
          [this](const QModelIndex& tl, const QModelIndex& br, const QVector<int>& roles) {
            emit dataChanged(tl, br, roles);
          });
  return item;
}

void FootageViewModel::onUnitAdded(int index) {
  const auto unit = repair_unit_list_->GetUnit(index);
  QStandardItem* item = CreateUnitItem(unit);
  if (item == nullptr) return;
  insertRow(index, item);
  auto* info = qobject_cast<FileRepairDebugInfo*>(item->data(DebugInfoRole).value<QObject*>());
  auto found = debug_infos_.find(unit);
  if (found != debug_infos_.end() && found->second != info) delete found->second;
  debug_infos_[unit] = info;
}

void FootageViewModel::onBeforeUnitRemove(int index) {
  removeRow(index);
  const auto unit = repair_unit_list_->GetUnit(index);
  // The row's covers go with it: nothing shows them any more.
  if (unit != nullptr && unit->GetRepairInfo() != nullptr) RemoveTempDir(unit->GetRepairInfo()->GetThumbnailId());
  auto found = debug_infos_.find(unit);
  if (found == debug_infos_.end()) return;
  delete found->second;
  debug_infos_.erase(found);
}

void FootageViewModel::SetTempDirPath(const QString& path) { temp_dir_ = path; }

QString FootageViewModel::CreateTempDirPath(const QString& name) {
  const QString base = temp_dir_.isEmpty() ? PathUtil::GetTempDirPath() + "/FileRepair" : temp_dir_;
  const QString path = base + "/" + name;
  QDir().mkpath(path);
  return path;
}

void FootageViewModel::RemoveTempDir(const QString& name) {
  // A name that is no single entry of the folder (empty, ".", "..", a path) is never removed.
  if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) return;
  const QString base = temp_dir_.isEmpty() ? PathUtil::GetTempDirPath() + "/FileRepair" : temp_dir_;
  const QString path = base + "/" + name;
  const QFileInfo info(path);
  if (info.isDir() && !info.isSymLink()) QDir(path).removeRecursively();
}

void FootageViewModel::AddFootageRepeat(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (unit == nullptr) {
    LOG(3) << "unit is null";
    return;
  }
  for (const auto& info : unit->GetAllRepairInfos()) {
    if (info != nullptr) footage_set_.insert(info->GetFilePath());
  }
}

int FootageViewModel::GetRepairUnitPathCount(const QString& path) const {
  int count = 0;
  for (const auto& unit : repair_unit_list_->GetUnits()) {
    if (unit == nullptr || unit->GetStatus() == BaseRepairUnit::Status::RepairSuccess) continue;
    for (const auto& info : unit->GetAllRepairInfos()) {
      if (info != nullptr && info->GetFilePath() == path) ++count;
    }
  }
  return count;
}

void FootageViewModel::RemoveFootageSet(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (unit == nullptr) {
    LOG(3) << "unit is null";
    return;
  }
  for (const auto& info : unit->GetAllRepairInfos()) {
    if (info == nullptr) continue;
    if (GetRepairUnitPathCount(info->GetFilePath()) == 0) footage_set_.remove(info->GetFilePath());
  }
}

QAbstractItemModel* FootageViewModel::getSuccessRepairFileList() const { return success_proxy_; }
QAbstractItemModel* FootageViewModel::getUnSuccessRepairFileList() const { return unsuccess_proxy_; }
bool FootageViewModel::GetCrashBtnVisible() const { return settings_.GetCrashTest(); }

std::shared_ptr<BaseRepairUnit> FootageViewModel::UnitAtProxyRow(const QSortFilterProxyModel* proxy, int row) const {
  const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
  if (!source.isValid()) return nullptr;
  return repair_unit_list_->GetUnit(source.row());
}

std::shared_ptr<BaseRepairUnit> FootageViewModel::UnitAtUnrepairedRow(int row) const {
  return UnitAtProxyRow(unsuccess_proxy_, row);
}

std::shared_ptr<BaseRepairUnit> FootageViewModel::UnitAtRepairedRow(int row) const {
  return UnitAtProxyRow(success_proxy_, row);
}

void FootageViewModel::openUnknownFilePopup() {
  if (settings_.GetNotRemindUnknownFilePopup()) emit openUnknownFileSignal();
}

void FootageViewModel::remindMissingFileEndPopup() { settings_.SetNotRemindUnknownFilePopup(true); }
void FootageViewModel::notRemindMissingFileEndPopup() { settings_.SetNotRemindUnknownFilePopup(false); }

}  // namespace repair
