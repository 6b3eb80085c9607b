// Turns added files into the repair list's model: one file record per usable
// video, one unit per recording (the two lens files of a dual-lens take
// paired into one unit); reads a repaired output back into its unit.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "model/repair_unit/base_repair_unit.h"
#include "model/repair_unit/repair_file_info.h"

namespace kovrender {
struct AssetInfo;
}

namespace repair {

// Why an added file is refused: what it holds, that nothing is at its path, or that this user
// may not look the path up.
enum class FileRefusal { kNone, kEmpty, kNotRecording, kMissing, kUnreadable };

// What the first bytes of the file at `path` say: nothing against what may be
// a recording, damaged or not (a box header first, or zeros or 0xFF where its start
// was wiped), and no folder. A file that is there but cannot be read is left to
// the repair to report; a path where nothing is (a name that did not survive
// the way to the application, a file gone since it was chosen) is refused, and
// so is one behind a folder this user may not enter (nothing of it is known).
FileRefusal RefusalOf(const QString& path);

class FileAnalyzer : public QObject {
  Q_OBJECT

 public:
  explicit FileAnalyzer(QObject* parent = nullptr);

  // The units of an import, in the order of the paths; each path is
  // announced once by LoadingComplete.
  std::vector<std::shared_ptr<BaseRepairUnit>> AddUnits(const QStringList& paths);
  std::vector<std::shared_ptr<RepairFileInfo>> AddRepairInfo(const QStringList& paths);
  void UpdateAfterRepair(const std::shared_ptr<BaseRepairUnit>& unit);

  // Null when the path is not a video file of a supported type, or its
  // content is refused (FileRefused).
  std::shared_ptr<RepairFileInfo> CreateRepairFileInfo(const QString& path);
  // Null when no unit fits the file.
  std::shared_ptr<BaseRepairUnit> CreatePreferRepairUnit(const std::shared_ptr<RepairFileInfo>& info);
  void FillRepairFileInfo(const std::shared_ptr<kovrender::AssetInfo>& assetInfo,
                          const std::shared_ptr<RepairFileInfo>& info);

 signals:
  void LoadingComplete(QString path);
  void LoadingCompleteBurialPoint(std::shared_ptr<repair::RepairFileInfo> fileinfo);
  // A file of a supported type refused for its content, or as nothing is at its path.
  void FileRefused(QString path, repair::FileRefusal refusal);
};

}  // namespace repair

Q_DECLARE_METATYPE(repair::FileRefusal)
