/*
 * Loads one JSON table into a map from merged keys to values and answers lookups from it. A lookup
 * joins the part texts with "##" in a fixed order, then drops parts from the end until an entry
 * matches. Failing that it tries a fallback entry, and returns null when that is absent too. The
 * matched entry's text is split into fields that stay strings; turning them into numbers or kinds
 * is left to the caller.
 */
#include "module/fov_table/fov_json_info.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include "llog.h"
#include "util/qstring_stream.h"

namespace repair {

const QString FovJsonInfo::k1KeyCameraType = QStringLiteral("CameraType");
const QString FovJsonInfo::k1KeyLensType = QStringLiteral("LensType");
const QString FovJsonInfo::k1KeyVideoOrPhoto = QStringLiteral("VideoOrPhoto");
const QString FovJsonInfo::k1KeyMode = QStringLiteral("Mode");
const QString FovJsonInfo::k1KeyOriginalScale = QStringLiteral("OriginalScale");
const QString FovJsonInfo::k1KeyDisplayScale = QStringLiteral("DisplayScale");
const QString FovJsonInfo::k1KeyHorizontal = QStringLiteral("Horizontal");
const QString FovJsonInfo::k1KeyStillWake = QStringLiteral("StillWake");
const QString FovJsonInfo::k1KeyFPS = QStringLiteral("FPS");
const QString FovJsonInfo::k1KeyFileType = QStringLiteral("FileType");
const QString FovJsonInfo::k1KeyFovType = QStringLiteral("FovType");
const QString FovJsonInfo::k2KeyAngle = QStringLiteral("Angle");
const QString FovJsonInfo::k2KeyCameraType = QStringLiteral("CameraType");
const QString FovJsonInfo::k2KeyLensType = QStringLiteral("LensType");
const QString FovJsonInfo::k2KeyVideoOrPhoto = QStringLiteral("VideoOrPhoto");
const QString FovJsonInfo::k2KeyMode = QStringLiteral("Mode");
const QString FovJsonInfo::k2KeyScreenRatio = QStringLiteral("ScreenRatio");
const QString FovJsonInfo::k2KeyFrameRate = QStringLiteral("FrameRate");
const QString FovJsonInfo::k2KeyStillWake = QStringLiteral("StillWake");
const QString FovJsonInfo::k2KeyFileType = QStringLiteral("FileType");

// The order decides which part a lookup gives up first: the last one. The list copies the strings
// above, so it must stay below them, as statics of one file are initialised in the order of their
// definitions.
const QStringList FovJsonInfo::k1KeysOrder = {
    k1KeyCameraType, k1KeyLensType,  k1KeyVideoOrPhoto, k1KeyMode, k1KeyOriginalScale, k1KeyDisplayScale,
    k1KeyHorizontal, k1KeyStillWake, k1KeyFPS,          k1KeyFileType, k1KeyFovType};
const QStringList FovJsonInfo::k2KeysOrder = {k2KeyAngle,       k2KeyCameraType, k2KeyLensType,
                                              k2KeyVideoOrPhoto, k2KeyMode,       k2KeyScreenRatio,
                                              k2KeyFrameRate,    k2KeyStillWake,  k2KeyFileType};

namespace {

const char kNoValue[] = "can not get a valid value from json, something wrong!!!";

// Removes the member even when it is not a string, so a malformed header field cannot end up among
// the lookup entries.
QString TakeString(QJsonObject& root, const QString& name) {
  if (!root.contains(name)) return QString();
  const QJsonValue value = root.take(name);
  return value.isString() ? value.toString() : QString();
}

}  // namespace

FovJsonInfo::FovJsonInfo(const QString& path) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
    LOG(3) << "can not open file";
    return;
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError) {
    LOG(3) << "Parse Json Return Error Code : " << static_cast<int>(error.error);
    return;
  }
  QJsonObject root = doc.isObject() ? doc.object() : QJsonObject();
  if (root.isEmpty()) {
    LOG(3) << "parse json return nothing, check if file is valid";
    return;
  }
  // The three header fields have to be taken out before the loop, which turns whatever is left in
  // the object into an entry.
  version = TakeString(root, QStringLiteral("version"));
  lastUpdate = TakeString(root, QStringLiteral("lastUpdate"));
  format = TakeString(root, QStringLiteral("format"));
  for (auto it = root.constBegin(); it != root.constEnd(); ++it) entries.emplace(it.key(), it.value());
}

// The key must exist, since `at` throws otherwise; the callers check with `count` first. Null,
// arrays and objects give an empty text, which the parsers answer with a value whose fields are
// empty.
QString FovJsonInfo::EntryText(const QString& key) const {
  const QJsonValue& value = entries.at(key);
  if (value.isString()) return value.toString();
  if (value.isDouble()) return value.toVariant().toString();  // shortest form
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return QString();
}

// For "A##577##Video" it tries the whole key, then "A##577", then "A". Each round drops at least
// one piece, so the loop ends, at the latest with an empty key.
QString FovJsonInfo::FindPrefix(QString key) const {
  while (!key.isEmpty()) {
    if (entries.count(key)) {
      LOG(1) << "get value from " << key;
      return key;
    }
    GetKeyRemoveLast(key);
  }
  return QString();
}

// Null only when neither a prefix nor the "Unknown" entry exists. An entry whose text does not
// parse still gives an object, and the search does not go on to a shorter key.
std::shared_ptr<FovJson1Value> FovJsonInfo::GetValueFromJson1(const FovKeyParts& parts) const {
  const QString key = CreateMergeKey(parts, k1KeysOrder);
  LOG(1) << "expect full key: " << key;
  const QString found = FindPrefix(key);
  if (!found.isEmpty()) return ParseValue1Str(EntryText(found));
  const QString fallback = QStringLiteral("Unknown");
  if (entries.count(fallback)) {
    LOG(3) << "get value from t\"Unknown\"";
    return ParseValue1Str(EntryText(fallback));
  }
  LOG(3) << kNoValue;
  return nullptr;
}

std::shared_ptr<FovJson2Value> FovJsonInfo::GetValueFromJson2(const FovKeyParts& parts) const {
  const QString key = CreateMergeKey(parts, k2KeysOrder);
  LOG(1) << "expect full key: " << key;
  const QString found = FindPrefix(key);
  if (!found.isEmpty()) return ParseValue2Str(EntryText(found));
  // The fallback here is kept per angle, as in "Wide##Unknown", so parts without an angle have
  // none and the result is null.
  const auto angle = parts.find(k2KeyAngle);
  if (angle != parts.end()) {
    const QString fallback = angle->second + QStringLiteral("##Unknown");
    if (entries.count(fallback)) {
      LOG(3) << "get value from " << fallback;
      return ParseValue2Str(EntryText(fallback));
    }
  }
  LOG(3) << kNoValue;
  return nullptr;
}

// Stops at the first missing or empty part instead of skipping it, because a later part would
// otherwise move into the wrong position. With camera "A", an empty lens and "Video" set, the key
// is just "A".
QString FovJsonInfo::CreateMergeKey(const FovKeyParts& parts, const QStringList& order) {
  QStringList texts;
  for (const QString& name : order) {
    const auto it = parts.find(name);
    if (it == parts.end() || it->second.isEmpty()) break;
    texts << it->second;
  }
  return texts.join(QStringLiteral("##"));
}

// Shortens the key in place: "A##B##C" becomes "A##B", and a single piece becomes empty, which is
// what ends the loop in FindPrefix.
void FovJsonInfo::GetKeyRemoveLast(QString& key) {
  QStringList pieces = key.split(QStringLiteral("##"), Qt::SkipEmptyParts);
  if (pieces.size() > 1) {
    pieces.removeLast();
    key = pieces.join(QStringLiteral("##"));
  } else {
    key.clear();
  }
}

// "Wide|Wide,Linear" gives the default key "Wide" and the keys "Wide" and "Linear". Without
// exactly one '|' both fields stay empty.
std::shared_ptr<FovJson1Value> FovJsonInfo::ParseValue1Str(const QString& text) {
  auto value = std::make_shared<FovJson1Value>();
  const QStringList pieces = text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
  if (pieces.size() == 2) {
    value->defaultKey = pieces[0];
    value->keys = pieces[1].split(QLatin1Char(','), Qt::KeepEmptyParts);
    LOG(1) << "value 1 is " << text;
  } else {
    LOG(3) << "parse json value 1 wrong";
  }
  return value;
}

// Takes exactly six fields, an angle and a distance in turn: "100,400,80,320,60,240" puts 100 in
// fov1Text and 400 in distance1Text. An empty field still counts, so the later ones keep their
// places; any other count leaves all six empty.
std::shared_ptr<FovJson2Value> FovJsonInfo::ParseValue2Str(const QString& text) {
  auto value = std::make_shared<FovJson2Value>();
  const QStringList pieces = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
  if (pieces.size() == 6) {
    value->fov1Text = pieces[0];
    value->distance1Text = pieces[1];
    value->fov2Text = pieces[2];
    value->distance2Text = pieces[3];
    value->fov3Text = pieces[4];
    value->distance3Text = pieces[5];
    LOG(1) << "value 2 is " << text;
  } else {
    LOG(3) << "parse json value 2 wrong";
  }
  return value;
}

}  // namespace repair
