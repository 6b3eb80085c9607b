// One input file of a repair unit, with its reference file and metadata.
#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>

#include "model/base_model.h"
#include "model/meta_data/base_meta_data.h"

namespace repair {

// A QObject whose state can be reached in two ways: through typed getters and setters, and by
// property name through Qt's meta-object. The names in the Q_PROPERTY lines must match the members
// below exactly, since moc builds its calls from them; renaming a getter, setter or signal means
// changing both places. The metadata types carry their full namespace because moc keeps type names
// as text.
class RepairFileInfo : public BaseModel {
  Q_OBJECT
  Q_PROPERTY(Type type READ GetType WRITE SetType NOTIFY typeChanged)
  Q_PROPERTY(QString dir READ GetDir WRITE SetDir NOTIFY dirChanged)
  Q_PROPERTY(QString fileName READ GetFileName WRITE SetFileName NOTIFY fileNameChanged)
  Q_PROPERTY(int width READ GetWidth WRITE SetWidth NOTIFY widthChanged)
  Q_PROPERTY(int height READ GetHeight WRITE SetHeight NOTIFY heightChanged)
  Q_PROPERTY(quint64 fileSize READ GetFileSize WRITE SetFileSize NOTIFY fileSizeChanged)
  Q_PROPERTY(double duration READ GetDuration WRITE SetDuration NOTIFY durationChanged)
  Q_PROPERTY(QString referFile READ GetReferFile WRITE SetReferFile NOTIFY referFileChanged)
  Q_PROPERTY(QString outputFile READ GetOutputFile WRITE SetOutputFile NOTIFY outputFileChanged)
  Q_PROPERTY(std::shared_ptr<repair::BaseMetaData> repairMeta READ GetRepairMeta WRITE SetRepairMeta NOTIFY repairMetaChanged)
  Q_PROPERTY(std::shared_ptr<repair::BaseMetaData> repairReferMeta READ GetRepairReferMeta WRITE SetRepairReferMeta NOTIFY repairReferMetaChanged)
  Q_PROPERTY(std::shared_ptr<repair::BaseMetaData> repairFinishMeta READ GetRepairFinishMeta WRITE SetRepairFinishMeta NOTIFY repairFinishMetaChanged)
  Q_PROPERTY(QString thumbnailId READ GetThumbnailId WRITE SetThumbnailId NOTIFY thumbnailIdChanged)

 public:
  // Explicit numbers keep their meaning if the names are reordered.
  enum class Type : int32_t { Image = 0, Video = 1 };
  // Has to follow the enum; it lets Qt turn Type::Video into the text "Video" and back through
  // QMetaEnum.
  Q_ENUM(Type)

  RepairFileInfo();

  // dir + "/" + fileName; empty when both are empty.
  QString GetFilePath() const;

  Type GetType() const { return type_; }
  QString GetDir() const { return dir_; }
  QString GetFileName() const { return fileName_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  quint64 GetFileSize() const { return fileSize_; }
  double GetDuration() const { return duration_; }
  QString GetReferFile() const { return referFile_; }
  QString GetOutputFile() const { return outputFile_; }
  // The caller gets shared ownership and must expect null. Changing the object behind the pointer
  // bypasses SetRepairMeta, so it does not by itself raise repairMetaChanged.
  std::shared_ptr<repair::BaseMetaData> GetRepairMeta() const { return repairMeta_; }
  std::shared_ptr<repair::BaseMetaData> GetRepairReferMeta() const { return repairReferMeta_; }
  std::shared_ptr<repair::BaseMetaData> GetRepairFinishMeta() const { return repairFinishMeta_; }
  QString GetThumbnailId() const { return thumbnailId_; }

  void SetType(Type value);
  void SetDir(const QString& value);
  void SetFileName(const QString& value);
  // Also reached by name: setProperty("width", 1920) ends in SetWidth(1920).
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  void SetFileSize(quint64 value);
  void SetDuration(double value);
  void SetReferFile(const QString& value);
  void SetOutputFile(const QString& value);
  void SetRepairMeta(const std::shared_ptr<repair::BaseMetaData>& value);
  void SetRepairReferMeta(const std::shared_ptr<repair::BaseMetaData>& value);
  void SetRepairFinishMeta(const std::shared_ptr<repair::BaseMetaData>& value);
  void SetThumbnailId(const QString& value);

 signals:
  void typeChanged(Type value);
  void dirChanged(QString value);
  void fileNameChanged(QString value);
  void widthChanged(int value);
  void heightChanged(int value);
  void fileSizeChanged(quint64 value);
  void durationChanged(double value);
  void referFileChanged(QString value);
  void outputFileChanged(QString value);
  // The pointer travels by value, so a queued receiver still holds the metadata if the field has
  // been replaced meanwhile.
  void repairMetaChanged(std::shared_ptr<repair::BaseMetaData> value);
  void repairReferMetaChanged(std::shared_ptr<repair::BaseMetaData> value);
  void repairFinishMetaChanged(std::shared_ptr<repair::BaseMetaData> value);
  void thumbnailIdChanged(QString value);

 private:
  // The initialiser is Video although the enum's zero is Image.
  Type type_ = Type::Video;
  QString dir_;
  QString fileName_;
  // Can be 0, so check before dividing by it, as for an aspect ratio.
  int32_t width_ = 0;
  int32_t height_ = 0;
  // 64 bits wide: 5000000000 fits, where 32 bits would wrap to 705032704.
  quint64 fileSize_ = 0;
  double duration_ = 0;
  QString referFile_;
  QString outputFile_;
  std::shared_ptr<repair::BaseMetaData> repairMeta_;
  std::shared_ptr<repair::BaseMetaData> repairReferMeta_;
  std::shared_ptr<repair::BaseMetaData> repairFinishMeta_;
  QString thumbnailId_;
};

}  // namespace repair

// Lets a QVariant carry the shared pointer. The macro specialises a Qt template, so it must stand
// at global scope, after the namespace is closed.
Q_DECLARE_METATYPE(std::shared_ptr<repair::RepairFileInfo>)
