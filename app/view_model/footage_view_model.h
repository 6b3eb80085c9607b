// The model behind the window's two file lists: one row per repair unit of the
// application's unit list, in its order, and the operations QML calls to add,
// repair and remove files.
#pragma once

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <vector>

#include "model/global_enums.h"
#include "model/repair_unit/base_repair_unit.h"
#include "module/file_analyzer/file_analyzer.h"

namespace repair {

class FileRepair;
class FileRepairDebugInfo;
class GlobalSettings;
class RepairSuccessProxyModel;
class RepairUnitList;
class Report;
class UnRepairSuccessProxyModel;
struct RepairedInfo;

class FootageViewModel : public QStandardItemModel {
  Q_OBJECT
  Q_PROPERTY(int repairingNum MEMBER repairingNum NOTIFY repairingNumChanged)
  Q_PROPERTY(int savingNum MEMBER savingNum NOTIFY savingNumChanged)
  Q_PROPERTY(int loadingTotal READ GetLoadingTotal WRITE SetLoadingTotal NOTIFY loadingTotalChanged)
  Q_PROPERTY(int loadingProgress MEMBER loadingProgress NOTIFY loadingProgressChanged)
  Q_PROPERTY(QString loadingInfo MEMBER loadingInfo NOTIFY loadingInfoChanged)
  Q_PROPERTY(QAbstractItemModel* successRepairFileList READ getSuccessRepairFileList CONSTANT)
  Q_PROPERTY(QAbstractItemModel* unSuccessRepairFileList READ getUnSuccessRepairFileList CONSTANT)
  Q_PROPERTY(bool crashBtnVisible READ GetCrashBtnVisible CONSTANT)

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,  // 257
    IdRole,
    WidthRole,
    HeightRole,
    DurationRole,
    SizeRole,
    PathRole,
    ReferPathRole,
    ThumbnailPathRole,
    DualSupportRole,
    DualNameRole,
    DualWidthRole,
    DualHeightRole,
    DualDurationRole,
    DualSizeRole,
    DualPathRole,
    DualReferPathRole,
    SelectedRole,
    EnableStabRole,
    ProgressRole,
    StatusRole,  // 277
    RepairErrorRole,
    AfterRepairFileSizeRole,
    AfterRepairFileWidthRole,
    AfterRepairFileHeightRole,
    AfterRepairFileDurationRole,
    SaveProgressRole,
    SaveStatusRole,
    SaveErrorRole,
    IsUnknownVideoRole,
    DebugInfoRole,
    RepairCompleteTimeRole,  // 288, not visible to QML
    RecoveredShareRole,
    RecoveredDurationRole,
    FailedPhaseRole,
    FailedCauseRole,
    AsksDualFileRole,
    RepairCompleteOrderRole,  // 294, not visible to QML
  };

  FootageViewModel(const std::shared_ptr<RepairUnitList>& list, const std::shared_ptr<Report>& report,
                   GlobalSettings& settings);
  ~FootageViewModel() override;

  QHash<int, QByteArray> roleNames() const override;

  QStandardItem* CreateUnitItem(const std::shared_ptr<BaseRepairUnit>& unit);
  static void SetDataWithRepairFileInfo(const std::shared_ptr<RepairFileInfo>& info, int kind, QStandardItem* item);
  static QString GetFormatDuration(double seconds);
  // The repair time the repaired list sorts by ("yyyy-MM-dd hh:mm:ss").
  static QString RepairCompleteTimeText(const QDateTime& at);
  static bool GetIsFisheyeVideo(const std::shared_ptr<BaseRepairUnit>& unit);
  // The unit asks for a second lens file: it has one, or it is one lens of a
  // two-file recording by its camera data (the file's own, else its
  // reference's: each lens in a file of its own) or by its name; a recording
  // of unknown kind without camera data may be either.
  static bool AsksDualFile(const std::shared_ptr<BaseRepairUnit>& unit);
  // The keys of the reasons the unit cannot be repaired as it should: its
  // reference, its second lens file, the second lens's reference.
  static QStringList MissingFiles(const std::shared_ptr<BaseRepairUnit>& unit);
  static QString GetRepairErrorType(RepairError error);
  static QString GetSaveErrorType(SaveError error);
  // The lens tag of a dual save from the second file's name: "1000", "0010" or "".
  static QString GetLensTag(const QString& second_name);

  static void SetTempDirPath(const QString& path);
  static QString CreateTempDirPath(const QString& name);
  // Removes the folder CreateTempDirPath made for the name, with all in it.
  static void RemoveTempDir(const QString& name);
  void AddFootageRepeat(const std::shared_ptr<BaseRepairUnit>& unit);
  void RemoveFootageSet(const std::shared_ptr<BaseRepairUnit>& unit);
  int GetRepairUnitPathCount(const QString& path) const;

  QAbstractItemModel* getSuccessRepairFileList() const;
  QAbstractItemModel* getUnSuccessRepairFileList() const;
  bool GetCrashBtnVisible() const;
  int GetLoadingTotal() const { return loadingTotal.load(); }
  void SetLoadingTotal(int value);

  // Loading
  Q_INVOKABLE bool getIsLoading() const { return is_loading_.load(); }
  Q_INVOKABLE void addUnits(const QStringList& paths);
  Q_INVOKABLE void stopLoadingUnits();
  Q_INVOKABLE void removeAllUnRepairSuccessUnits();
  Q_INVOKABLE void removeAllRepairSuccessUnits();
  Q_INVOKABLE void removeUnRepairSuccessUnit(int index);
  Q_INVOKABLE void removeRepairSuccessUnit(int index);
  Q_INVOKABLE void removeSelectedUnits() {}

  // Second-lens and reference files
  Q_INVOKABLE void addDualFile(int index, const QString& path);
  Q_INVOKABLE void addReferFile(int index, const QString& path);
  Q_INVOKABLE void removeReferFile(int index, const QString& path);
  Q_INVOKABLE void removeDualReferFile(int index, const QString& path);
  Q_INVOKABLE void dualFileEmpty(int index);
  Q_INVOKABLE void changeReferFile(int index, const QString& path);
  Q_INVOKABLE void changeDualReferFile(int index, const QString& path);
  Q_INVOKABLE int checkRepairNecessaryFile() const;
  // What the row at `index` lacks, or every row of the list for -1: one
  // entry {name, reason} for each file it lacks, reason a text key.
  Q_INVOKABLE QVariantList missingNecessaryFiles(int index) const;

  // Repair control
  Q_INVOKABLE void changedEnableStab(int index, bool enable);
  Q_INVOKABLE void startRepair(int index);
  Q_INVOKABLE void startAllRepair();
  Q_INVOKABLE void closeRepair(int index);
  Q_INVOKABLE void closeRepairAll();
  Q_INVOKABLE QString getRepairErrorText(int error_index) const;
  // The key of a failed phase's cause (BaseRepairUnit::PhaseCause); empty for none.
  Q_INVOKABLE QString getPhaseCauseText(int cause) const;
  Q_INVOKABLE QString getSaveErrorText(int error_index) const;
  Q_INVOKABLE bool checkRepairErrorCancel(int error_index) const;

  // Saving
  Q_INVOKABLE bool isSaving() const;
  // Repaired rows whose result is not saved (it goes with the temporary folder).
  int UnsavedResultCount() const;
  Q_INVOKABLE void saveRes(int index, const QString& output_dir);
  Q_INVOKABLE void saveAll(const QString& output_folder);
  Q_INVOKABLE QString saveDefaultName(int index, const QString& output) const;
  Q_INVOKABLE void closeSaveAll();
  Q_INVOKABLE void closeSaveRes(int index);
  Q_INVOKABLE bool checkWriteAuthority(const QString& file_path);

  Q_INVOKABLE void openAnotherFileTipPopup() { emit openAnotherFileTipPopupSignal(); }
  Q_INVOKABLE void openPlaneFileTipPopup() { emit openPlaneFileTipPopupSignal(); }
  Q_INVOKABLE void openFileTipPopup() { emit openFileTipPopupSignal(); }
  Q_INVOKABLE void openUnknownFilePopup();
  Q_INVOKABLE void openUnSuppourTypeEndPopup() { emit openUnSuppourTypeEndPopupSignal(); }
  Q_INVOKABLE void openRemoveAllUnRepairPopup() { emit openRemoveAllUnRepairPopupSignal(); }
  Q_INVOKABLE void openCloseAllRepairPopup() { emit openCloseAllRepairPopupSignal(); }
  Q_INVOKABLE void openMissingNecessaryFilePopup() { emit openMissingNecessaryFilePopupSignal(); }
  Q_INVOKABLE void openSingleMissNecessaryFilePopup(int index) { emit openSingleMissNecessaryFilePopupSignal(index); }
  Q_INVOKABLE void openRemoveAllRepairComPopup() { emit openRemoveAllRepairComPopupSignal(); }
  Q_INVOKABLE void openCloseAllSavePopup() { emit openCloseAllSavePopupSignal(); }
  Q_INVOKABLE void remindMissingFileEndPopup();
  Q_INVOKABLE void notRemindMissingFileEndPopup();
  Q_INVOKABLE void testCrashEscalation();

  // The unit shown at a row of one of the two lists, or null.
  std::shared_ptr<BaseRepairUnit> UnitAtUnrepairedRow(int row) const;
  std::shared_ptr<BaseRepairUnit> UnitAtRepairedRow(int row) const;
  const std::vector<std::shared_ptr<BaseRepairUnit>>& WaitList() const { return wait_repair_units_; }

 signals:
  void repairingNumChanged(int value);
  void savingNumChanged(int value);
  void loadingTotalChanged(int value);
  void loadingProgressChanged(int value);
  void loadingInfoChanged(QString value);
  void repeatUnitCount(int count);
  void openAnotherFileTipPopupSignal();
  void openPlaneFileTipPopupSignal();
  void openFileTipPopupSignal();
  void openUnknownFileSignal();
  void openUnSuppourTypeEndPopupSignal();
  // Files of a supported type refused for their content, by name, each with
  // the key of its reason.
  void openRefusedFilePopupSignal(QStringList names, QStringList reasons);
  void openRemoveAllUnRepairPopupSignal();
  void openCloseAllRepairPopupSignal();
  void openMissingNecessaryFilePopupSignal();
  void openRemoveAllRepairComPopupSignal();
  void openCloseAllSavePopupSignal();
  void openSingleMissNecessaryFilePopupSignal(int index);
  void openLoadingProgressPopupSignal();
  void loadingFinish();

 private slots:
  void onUnitAdded(int index);
  void onBeforeUnitRemove(int index);
  void onLoadingComplete(const QString& path);
  void onLoadingCompleteBurialPoint(std::shared_ptr<repair::RepairFileInfo> fileinfo);
  void onFileRefused(const QString& path, repair::FileRefusal refusal);

 private:
  void InitConnect();
  std::shared_ptr<BaseRepairUnit> UnitAtProxyRow(const QSortFilterProxyModel* proxy, int row) const;

  // Loading
  // `listed`: the paths already listed when the load began.
  static void LoadUnitsTask(FootageViewModel* model, QStringList list, QSet<QString> listed);
  void LoadingCallBackFunction();
  void AddRepairThumbTask(const std::shared_ptr<BaseRepairUnit>& unit);
  void SetLoadingProgress(int value);
  void SetLoadingInfo(const QString& value);
  // Tells of the files refused since it last did.
  void ShowRefusedFiles();

  // Second-lens and reference files
  static void UpdateReferFile(const std::shared_ptr<RepairFileInfo>& info, const QString& path);
  std::shared_ptr<RepairFileInfo> GetDualRepairFileInfo(int row) const;
  void ForgetPathIfUnused(const std::shared_ptr<BaseRepairUnit>& unit, const QString& path);
  // A row that failed for want of a reference is a row to repair again once
  // every file of it has one.
  static void ClearReferenceErrorIfComplete(const std::shared_ptr<BaseRepairUnit>& unit);

  // Repair control
  void StartRepair(const std::shared_ptr<BaseRepairUnit>& unit);
  bool CheckAllowRepair(const std::shared_ptr<BaseRepairUnit>& unit) const;
  void OnRepairFinished(const std::shared_ptr<BaseRepairUnit>& unit, FileRepair* run, bool result);
  // Starts the waiting units, in order, as far as the slots admit them.
  void ServeWaitList();
  void SetRepairFinishMeta(const std::shared_ptr<BaseRepairUnit>& unit);
  void AddRepairFinishThumbTask(const std::shared_ptr<BaseRepairUnit>& unit);
  void SetRepairingNum(int value);
  // Deletes the repaired files a save of the unit would copy.
  static void RemoveRepairedFiles(const std::shared_ptr<BaseRepairUnit>& unit);

  // Saving
  // The save reports seconds; the record carries milliseconds.
  void OnSaveFinished(const std::shared_ptr<BaseRepairUnit>& unit, double duration_s, bool result);
  void FailSave(const std::shared_ptr<BaseRepairUnit>& unit, SaveError error);
  void SetSavingNum(int value);
  // True when a target is a damaged or reference file of any listed unit.
  bool TargetsListedInput(const QStringList& targets) const;
  // True when a target is a file another running save writes.
  bool TargetsRunningSave(const QStringList& targets) const;
  // The default target, numbered when it would replace a listed file, another save's target or a
  // file already there; empty when no number up to 999 is free.
  QString FreeSaveTarget(const std::shared_ptr<BaseRepairUnit>& unit, const QString& target) const;

  // Usage records
  void ImportReport(const std::shared_ptr<RepairFileInfo>& info);
  void AddReportImport(const std::shared_ptr<BaseMetaData>& meta, const char* label);
  void RemoveReportImport(const std::shared_ptr<BaseRepairUnit>& unit, bool is_remove_all);
  void RepairReportImport(const std::shared_ptr<BaseRepairUnit>& unit, bool is_repair_all);
  void RepairFinishReport(const RepairedInfo& info, const std::shared_ptr<BaseRepairUnit>& unit);
  void SaveReportImport(const std::shared_ptr<BaseRepairUnit>& unit, bool is_save_all);
  void SaveFinishReport(bool result, SaveError error, const std::string& duration,
                        const std::shared_ptr<BaseRepairUnit>& unit);

  int repairingNum = 0;
  int savingNum = 0;
  std::atomic<int> loadingTotal{0};
  int loadingProgress = 0;
  QString loadingInfo;
  bool is_repair_all_ = false;
  bool is_save_all_ = false;
  bool can_start_repair_ = true;
  qulonglong completed_repairs_ = 0;  // the order of the repair times set
  std::shared_ptr<RepairUnitList> repair_unit_list_;
  std::vector<std::shared_ptr<BaseRepairUnit>> wait_repair_units_;
  std::shared_ptr<FileAnalyzer> file_analyzer_;
  RepairSuccessProxyModel* success_proxy_ = nullptr;
  UnRepairSuccessProxyModel* unsuccess_proxy_ = nullptr;
  QSet<QString> footage_set_;
  QHash<const BaseRepairUnit*, QStringList> save_targets_;  // targets of the running saves
  std::shared_ptr<Report> report_;
  GlobalSettings& settings_;
  std::map<std::shared_ptr<BaseRepairUnit>, FileRepairDebugInfo*> debug_infos_;
  std::future<void> loading_task_;
  std::vector<std::shared_ptr<BaseRepairUnit>> loaded_units_;
  std::atomic<bool> is_loading_{true};
  bool load_delivered_ = true;  // the last load's units reached the list
  QStringList refused_names_;    // refused files not told yet
  QStringList refused_reasons_;  // the key of each one's reason

  static const QHash<int, QByteArray> role_names_;
  static QString temp_dir_;
};

}  // namespace repair
