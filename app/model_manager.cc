/*
 * Builds and owns the long-lived objects of the program and offers them to QML under fixed names.
 * Init goes from the modules to the unit list, then to the view models that take both, and last to
 * the context and the types, so it has to run before any QML that uses them is loaded. Questions
 * about running work go through the functions in running_, filled once the footage view model
 * exists. CanShutdown combines their answers for the updater and for StopRunningWork.
 */
#include "model_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QThread>
#include <QUrl>

#include "aes256.h"
#include "build_info.h"
#include "file_dialog_completion.h"
#include "llog.h"
#include "model/global_enums.h"
#include "model/global_settings.h"
#include "model/repair_unit/base_repair_unit.h"
#include "model/repair_unit/repair_file_info.h"
#include "model/repair_unit/repair_unit_list.h"
#include "module/data_report/event_tracker.h"
#include "module/data_report/report.h"
#include "module/file_repair/file_repair.h"
#include "module/fov_table/fov_table.h"
#include "module/sparkle/sparkle_helper.h"
#include "util/cache_manager.h"
#include "util/decrypt_manager.h"
#include "util/path_util.h"
#include "view_model/about_repair.h"
#include "view_model/footage_view_model.h"
#include "view_model/qml_helper.h"
#include "view_model/qml_resource.h"
#include "view_model/setting_view_model.h"


namespace repair {

// Built on the first call and destroyed after main has returned, when the view and the application
// object are already gone.
ModelManager& ModelManager::GetInstance() {
  static ModelManager manager;
  return manager;
}

ModelManager::~ModelManager() {
  // These functions hold a plain pointer to the footage view model, so they are dropped before it
  // goes. From then on the queries below answer as if nothing were running.
  running_ = RunningWork();
  setting_.reset();
  footage_.reset();
  cache_manager_.reset();
  qml_helper_.reset();
  sparkle_.reset();
  about_.reset();
  unit_list_.reset();
  report_.reset();
}

QString ModelManager::UpdateFeedUrl(const QString& host) {
  // An empty host gives an empty URL instead of an address without a host.
  if (host.isEmpty()) return QString();
  return "https://" + host + "/app/v1/corvel/upgrade/mudrel_mac";
}

void ModelManager::Init(QQmlContext* context, const QString& tmp_dir, const QString& app_data_dir,
                        const QString& log_path) {
  context_ = context;
  tmp_dir_ = tmp_dir;
  app_data_dir_ = app_data_dir;
  log_path_ = log_path;
  EventTracker::SetDbPath(PathUtil::getEventDataPath() + "/cache.db");
  report_ = std::make_shared<Report>();
  InitModule();
  // Made before InitViewModel, which hands the list and the report to the footage view model.
  unit_list_ = std::make_shared<RepairUnitList>();
  InitViewModel();
  InitContext();
  InitQtType();
}

void ModelManager::InitModule() {
  GlobalSettings* settings = GlobalSettings::Singleton();
  FileRepair::SetTempDirPath(tmp_dir_);
  // These overrides apply in debug mode only, and an empty path makes no call.
  if (settings->DebugMode()) {
    if (!settings->GetTmpFileExtraSavePath().isEmpty()) {
      FileRepair::SetExtraOutputPath(settings->GetTmpFileExtraSavePath());
    }
    if (!settings->GetCustomRepairDir().isEmpty()) FileRepair::SetCustomRepairDir(settings->GetCustomRepairDir());
    FileRepair::SetForceSkipStab(settings->GetForceSkipStab());
  }
  const QString key = settings->GetStabConfigKey();
  // The decrypter takes the key once, before any manager asks it for a file.
  wrex::aes256::SetConfiguredKey(key.toStdString());
  auto config = std::make_shared<DecryptManager>(app_data_dir_ + "/019e11ca", key);
  auto vocab = std::make_shared<DecryptManager>(app_data_dir_ + "/9496ed45", key);
  // Both arguments have the same type, so swapping them would still compile; the vocabulary goes
  // first although it is made second.
  FileRepair::SetStabConfigFile(vocab, config);
  FovTable::Init(app_data_dir_ + "/fov_distance_table1.json", app_data_dir_ + "/fov_distance_table2.json");

  qml_helper_ = std::make_shared<QmlHelper>();
  CloseCompletionWithFileDialogs();

  SparkleHelper::Setting setting;
  setting.url = UpdateFeedUrl(settings->UpdateHost());
  setting.test_url = UpdateFeedUrl(settings->UpdateTestHost());
  setting.user_id = settings->GetUserId();
  setting.version = kAppVersion;
  setting.app_name = kAppName;
  QFile key_file(":/win_dsa_pub.pem");
  // If the resource cannot be opened, the key keeps its initial value and the updater is still
  // created.
  if (key_file.open(QIODevice::ReadOnly)) setting.public_key = key_file.readAll();
  sparkle_ = std::make_shared<SparkleHelper>(setting, settings);
  sparkle_->InitSparkle();
  // The first function answers false while something is being saved or repaired; the second asks
  // the QML side to close the application.
  sparkle_->RegisterCallback([this] { return CanShutdown(); }, [this] { qml_helper_->tryCloseApp(); });

  cache_manager_ = std::make_shared<CacheManager>();
  cache_manager_->AddCachePaths({PathUtil::GetAppLocalDataDirPath() + "/log"});
  // The log of this run is still being written, so it is kept out of the cached files.
  cache_manager_->ExcludeFiles({log_path_});
}

void ModelManager::InitViewModel() {
  Info info;
  info.commit = QString("Commit: ") + kBuildRevision;
  info.version = kAppVersion;
  info.copyright = kCopyright;
  info.app_name = kAppName;
  info.app_dir = QCoreApplication::applicationDirPath();
  info.build_time = kBuildTime;
  info.build_number = kBuildNumber;
  about_ = std::make_shared<AboutRepair>(info, sparkle_, nullptr);
  // Passes the folder, not the file: ".../log/2023_12_08.log" gives ".../log".
  about_->SetLogPath(QFileInfo(log_path_).absolutePath());
  // The update notices are the main window's.
  if (SparkleAutoUpdater* updater = sparkle_ ? sparkle_->Updater() : nullptr) {
    // A QPointer turns null when its object is deleted, so a notice that comes late is dropped
    // instead of reaching a dead object.
    QPointer<AboutRepair> about = about_.get();
    updater->SetPresenter([about](const UpdateNotice& notice) {
      if (about) about->ShowUpdateNotice(notice);
    });
  }

  GlobalSettings* settings = GlobalSettings::Singleton();
  FootageViewModel::SetTempDirPath(tmp_dir_);
  footage_ = std::make_shared<FootageViewModel>(unit_list_, report_, *settings);
  FootageViewModel* footage = footage_.get();
  running_.isSaving = [footage] { return footage->isSaving(); };
  // Read by property name, which the compiler does not check: a renamed property would give 0, and
  // CanShutdown would take running repairs for finished.
  running_.repairingNum = [footage] { return footage->property("repairingNum").toInt(); };
  running_.unsavedNum = [footage] { return footage->UnsavedResultCount(); };
  running_.stopAll = [footage] {
    footage->closeRepairAll();
    footage->closeSaveAll();
  };
  setting_ = std::make_shared<SettingViewModel>(*settings, cache_manager_);
}

void ModelManager::InitContext() {
  // Without a context the models still exist but are not offered to QML. The context does not own
  // what it is given, so the shared pointers here must outlive its use.
  if (!context_) return;
  context_->setContextProperty("AboutModel", about_.get());
  context_->setContextProperty("FootageViewModel", footage_.get());
  context_->setContextProperty("AppSetting", setting_.get());
  context_->setContextProperty("Report", report_.get());
  context_->setContextProperty("QmlHelper", qml_helper_.get());
}

void ModelManager::InitQtType() {
  for (const auto& singleton : {std::pair<const char*, const char*>{"CommonUI", "qml/control/CommonUI.qml"},
                                std::pair<const char*, const char*>{"CommonIcon", "qml/control/CommonIcon.qml"}}) {
    // Module and type share one name, so QML imports "CommonUI 1.0" and uses CommonUI.
    qmlRegisterSingletonType(QUrl(QRes(singleton.second)), singleton.first, 1, 0, singleton.first);
  }
  // Signals that cross threads are queued, and Qt can copy their arguments only if the types are
  // registered under the names used there.
  qRegisterMetaType<SaveError>("SaveError");
  qRegisterMetaType<RepairError>("RepairError");
  qRegisterMetaType<ImageAcceleration>("ImageAcceleration");
  qRegisterMetaType<std::shared_ptr<RepairFileInfo>>("std::shared_ptr<RepairFileInfo>");
  qmlRegisterUncreatableType<BaseRepairUnit>("BaseRepairUnit", 1, 0, "BaseRepairUnit", "Not BaseRepairUnit");
  // Exposes the enum values to QML; the last text is the error shown when QML tries to create such
  // an object.
  qmlRegisterUncreatableMetaObject(repair::staticMetaObject, "SaveError", 1, 0, "SaveError", "Not SaveError");
  qmlRegisterUncreatableMetaObject(repair::staticMetaObject, "RepairError", 1, 0, "RepairError", "Not RepairError");
  qmlRegisterUncreatableMetaObject(repair::staticMetaObject, "ImageAcceleration", 1, 0, "ImageAcceleration",
                                   "Not ImageAcceleration");
}

bool ModelManager::GetEnableThumbnail() const {
  // Before Init has made the view model, the stored setting answers instead.
  return setting_ ? setting_->GetEnableThumbnail() : GlobalSettings::Singleton()->GetEnableThumbnail();
}

// Calling an empty std::function throws, so each query checks first and otherwise reports idle.
bool ModelManager::IsSaving() const { return running_.isSaving && running_.isSaving(); }

int ModelManager::RepairingNum() const { return running_.repairingNum ? running_.repairingNum() : 0; }

int ModelManager::UnsavedNum() const { return running_.unsavedNum ? running_.unsavedNum() : 0; }

// Unsaved results do not count: with three of them and nothing running this is still true.
bool ModelManager::CanShutdown() const { return !IsSaving() && RepairingNum() <= 0; }

// Asks everything to stop, then waits for it on the calling thread. The limit is checked between
// rounds, so a slow event handler can carry the wait past timeout_ms.
bool ModelManager::StopRunningWork(int timeout_ms) {
  if (CanShutdown()) return true;
  LOG(2) << "stopping running repairs and saves before leaving";
  if (running_.stopAll) running_.stopAll();
  QElapsedTimer elapsed;
  elapsed.start();
  while (!CanShutdown() && elapsed.elapsed() < timeout_ms) {
    // Events have to be delivered here, because the application's own event loop has ended when
    // FinishRun calls this and queued signals would otherwise never arrive.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Outside a running event loop, processEvents leaves deleteLater requests pending, so they are
    // delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(10);
  }
  // Asked once more because the last round may have finished the work just as the time ran out.
  const bool stopped = CanShutdown();
  if (!stopped) LOG(3) << "repairs or saves still running after " << timeout_ms << " ms";
  return stopped;
}

}  // namespace repair
