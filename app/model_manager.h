// The process-wide object that wires the application: it configures the
// repair driver, points the usage-event store at its file, creates the
// modules and view models, publishes them to QML and registers the QML types.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QQmlContext;

namespace repair {

class Report;
class RepairUnitList;
class AboutRepair;
class SparkleHelper;
class QmlHelper;
class CacheManager;
class FootageViewModel;
class SettingViewModel;

// What the repair list tells of its running work; the list's view model
// provides it. Empty members count as nothing running.
struct RunningWork {
  std::function<bool()> isSaving;
  std::function<int()> repairingNum;
  std::function<int()> unsavedNum;  // repaired results not saved yet
  std::function<void()> stopAll;  // asks every running repair and save to stop
};

class ModelManager {
 public:
  static ModelManager& GetInstance();

  void Init(QQmlContext* context, const QString& tmp_dir, const QString& app_data_dir, const QString& log_path);

  std::shared_ptr<SparkleHelper> GetSparkleHelper() const { return sparkle_; }
  std::shared_ptr<QmlHelper> GetQmlHelper() const { return qml_helper_; }
  std::shared_ptr<AboutRepair> GetAboutModel() const { return about_; }
  std::shared_ptr<FootageViewModel> GetFootageViewModel() const { return footage_; }
  std::shared_ptr<SettingViewModel> GetSettingViewModel() const { return setting_; }
  // The thumbnail switch stored at shut-down: the settings page's copy.
  bool GetEnableThumbnail() const;

  void SetRunningWork(RunningWork work) { running_ = std::move(work); }
  bool IsSaving() const;
  int RepairingNum() const;
  int UnsavedNum() const;
  bool CanShutdown() const;
  // Asks running repairs and saves to stop and runs events until none runs
  // or the time is up; true when none runs.
  bool StopRunningWork(int timeout_ms);

  // The built-in update feed address for a host ("https://host/app/v1/...").
  static QString UpdateFeedUrl(const QString& host);

 private:
  ModelManager() = default;
  ~ModelManager();
  void InitModule();
  void InitViewModel();
  void InitContext();
  void InitQtType();

  QQmlContext* context_ = nullptr;
  QString tmp_dir_;
  QString app_data_dir_;
  QString log_path_;
  std::shared_ptr<Report> report_;
  std::shared_ptr<RepairUnitList> unit_list_;
  std::shared_ptr<AboutRepair> about_;
  std::shared_ptr<SparkleHelper> sparkle_;
  std::shared_ptr<QmlHelper> qml_helper_;
  std::shared_ptr<CacheManager> cache_manager_;
  std::shared_ptr<FootageViewModel> footage_;
  std::shared_ptr<SettingViewModel> setting_;
  RunningWork running_;
};

}  // namespace repair
