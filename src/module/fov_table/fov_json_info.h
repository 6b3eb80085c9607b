// One field-of-view table file: merged keys of the parts of a recording kind,
// looked up from the longest prefix down to the table's fallback entry.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

namespace repair {

// Part name -> part text.
using FovKeyParts = std::map<QString, QString>;

struct FovJson1Value {
  QString defaultKey;
  QStringList keys;
};

struct FovJson2Value {
  QString fov1Text, distance1Text;
  QString fov2Text, distance2Text;
  QString fov3Text, distance3Text;
};

class FovJsonInfo {
 public:
  // Never fails outwardly: a missing or broken file leaves the instance empty.
  explicit FovJsonInfo(const QString& path);

  std::shared_ptr<FovJson1Value> GetValueFromJson1(const FovKeyParts& parts) const;
  std::shared_ptr<FovJson2Value> GetValueFromJson2(const FovKeyParts& parts) const;

  static QString CreateMergeKey(const FovKeyParts& parts, const QStringList& order);
  static void GetKeyRemoveLast(QString& key);
  static std::shared_ptr<FovJson1Value> ParseValue1Str(const QString& text);
  static std::shared_ptr<FovJson2Value> ParseValue2Str(const QString& text);

  static const QString k1KeyCameraType;
  static const QString k1KeyLensType;
  static const QString k1KeyVideoOrPhoto;
  static const QString k1KeyMode;
  static const QString k1KeyOriginalScale;
  static const QString k1KeyDisplayScale;
  static const QString k1KeyHorizontal;
  static const QString k1KeyStillWake;
  static const QString k1KeyFPS;
  static const QString k1KeyFileType;
  static const QString k1KeyFovType;
  static const QString k2KeyAngle;
  static const QString k2KeyCameraType;
  static const QString k2KeyLensType;
  static const QString k2KeyVideoOrPhoto;
  static const QString k2KeyMode;
  static const QString k2KeyScreenRatio;
  static const QString k2KeyFrameRate;
  static const QString k2KeyStillWake;
  static const QString k2KeyFileType;
  static const QStringList k1KeysOrder;
  static const QStringList k2KeysOrder;

  QString version;
  QString lastUpdate;
  QString format;
  std::map<QString, QJsonValue> entries;

 private:
  // The longest prefix of `key` with an entry; empty when none.
  QString FindPrefix(QString key) const;
  QString EntryText(const QString& key) const;
};

}  // namespace repair
