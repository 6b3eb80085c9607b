/*
 * Turns a recording's metadata into table keys, looks them up and converts the matched text into
 * field-of-view kinds and angles. The first table gives the default kind and the list of kinds for
 * a recording; the second gives three angles and three distances for one kind. Until Init has run,
 * the queries log an error and return what a missing entry gives. Each query takes its own shared
 * pointer to the pair of tables, so a later Init can swap them while the query runs. The part
 * texts must match the tables' spelling exactly, since lookups compare strings.
 */
#include "module/fov_table/fov_table.h"

#include <atomic>
#include <cmath>
#include <memory>

#include "llog.h"
#include "model/meta_data/base_meta_data.h"
#include "model/meta_data/meta_data_helper.h"
#include "util/qstring_stream.h"
#include "zorva_camera.h"

namespace repair {

// Null until Init. Access it only through std::atomic_load and std::atomic_store: a plain read
// beside a running Init would be a data race.
std::shared_ptr<const FovTable::Tables> FovTable::fov_table_;

namespace {

struct KindKey {
  FovType type;
  const char* key;
};

// Read in both directions: table text to kind, and kind to the leading part of a second-table key.
// The spelling, capitals and underscores included, is therefore part of the table format.
const KindKey kKindKeys[] = {
    {Wide, "Wide"},
    {Linear, "Linear"},
    {Narrow, "Narrow"},
    {SuperPlus, "SuperPlus"},
    {LinearHorizon, "LinearHorizon"},
    {Fpv, "Fpv"},
    {Super, "Super"},
    {LinearHorizonWider, "LinearHorizonWider"},
    {MaxView, "MaxView"},
    {Wide_perspective, "Wide_perspective"},
    {Super_perspective, "Super_perspective"},
};

const char kNotLoaded[] = "field-of-view tables are not loaded";

// Without a camera the text is "Unknown", so the shortened keys arrive at the tables' fallback
// entries by themselves. The prefix is removed before the spaces because it contains one.
QString CameraText(const BaseMetaData& meta) {
  const kovrender::ZorvaCamera* camera = meta.GetCamType();
  QString text = camera ? QString::fromUtf8(camera->Name().c_str()) : QStringLiteral("Unknown");
  text.remove(QStringLiteral("Zorvalen "));
  text.remove(QLatin1Char(' '));
  text.replace(QStringLiteral("TARN"), QStringLiteral("Tarn"));
  text.replace(QStringLiteral("Veko"), QStringLiteral("VEKO"));
  return text;
}

// The first matching lens wins. No match gives an empty text, which cuts the merged key right
// after the camera.
QString LensText(const FovTable::MetaPtr& meta) {
  if (MetaDataHelper::Is283Len(meta)) return QStringLiteral("283");
  if (MetaDataHelper::Is577Len(meta)) return QStringLiteral("577");
  if (MetaDataHelper::Is586Len(meta)) return QStringLiteral("586");
  if (MetaDataHelper::IsOV13870Len(meta)) return QStringLiteral("OV13870");
  return QString();
}

QString ModeText(const FovTable::MetaPtr& meta) {
  if (MetaDataHelper::IsWideAngle(meta)) return QStringLiteral("WideAngle");
  if (MetaDataHelper::IsSingleFishEye(meta)) return QStringLiteral("FishEye");
  return QStringLiteral("Sphere");
}

// The ratio may be off by 0.01, except for 2:1 and 1:1, which must be exact. 1920x1080 gives
// "16:9"; 4096x2160 is about 1.896, matches nothing and gives "4096:2160".
QString SizeToRatioName(int w, int h) {
  const double q = static_cast<double>(w) / static_cast<double>(h);
  auto near = [q](double c) { return std::fabs(q - c) < 0.01; };
  QString name;
  if (near(4.0 / 3.0)) name = "4_3";
  else if (near(0.75)) name = "3_4";
  else if (near(16.0 / 9.0)) name = "16_9";
  else if (near(0.5625)) name = "9_16";
  else if (near(1.5)) name = "3_2";
  else if (w == 2 * h) name = "2_1";
  else if (w == h) name = "1_1";
  else if (near(2.35)) name = "235_100";
  else if (near(4.0)) name = "4_1";
  else if (near(2.7)) name = "xpan";
  else name = QString::number(w) + "_" + QString::number(h);
  name.replace(QLatin1Char('_'), QLatin1Char(':'));
  if (name == "xpan") name = "27:10";
  return name;
}

QString RatioKeyText(AspectRatioType type) {
  QString text = ZorvaAspectRatio::ToString(type);
  text.replace(QLatin1Char('_'), QLatin1Char(':'));
  if (text == "XPAN") text = "27:10";
  return text;
}

// `camera` must come from CameraText, as the names compared here have no spaces. For these two
// cameras a tall ratio is looked up as its wide counterpart.
QString DisplayRatioText(const QString& camera, AspectRatioType type) {
  const AspectRatioType wide = ZorvaAspectRatio::ToWideRatio(type);
  const bool tarnWide = (camera == "TarnVosk" || camera == "TarnVo") && wide != type;
  return RatioKeyText(tarnWide ? wide : type);
}

// Rounds up, so 29.97 gives "30fps" and 23.976 gives "24fps".
QString FrameRateText(double fps) { return QString::number(std::ceil(fps), 'g', 6) + "fps"; }

// Only rotations near 0 or 180 degrees count as horizontal; everything else, not just 90 and 270,
// is vertical.
QString HorizontalText(const BaseMetaData& meta) {
  const Angle rotation = meta.GetRotateAngle();
  const bool level = rotation.Near(Angle::Degree(0)) || rotation.Near(Angle::Degree(180));
  return level ? QStringLiteral("Horizontal") : QStringLiteral("Vertical");
}

QString StillWakeText(bool stillWake) {
  return stillWake ? QStringLiteral("stillWakeOn") : QStringLiteral("stillWakeOff");
}

double RatioOf(AspectRatioType type) {
  const std::pair<int, int> wh = ZorvaAspectRatio::GetAspectRatio(type);
  return static_cast<double>(wh.first) / static_cast<double>(wh.second);
}

// A decimal number of the table; anything else (also "nan", "inf" or an overflow) reads as 0.
double TableNumber(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok && std::isfinite(value) ? value : 0.0;
}

// The angle across the other side of a frame of ratio k.
Angle Across(const Angle& angle, double k) { return Angle::Radians(2 * std::atan(std::tan(angle.getRadians() / 2) / k)); }

}  // namespace

// Both tables are built before the single store, so a reader sees either the old pair or the new
// one. An unreadable file gives an empty table, not a null pointer.
void FovTable::Init(const QString& listPath, const QString& paramPath) {
  std::atomic_store(&fov_table_, std::shared_ptr<const Tables>(std::make_shared<Tables>(listPath, paramPath)));
}

// Null metadata gives no parts, so the key is empty and the lookup goes straight to the "Unknown"
// entry.
FovKeyParts FovTable::CreateKey1(const MetaPtr& meta, AspectRatioType ratio, bool stillWake) {
  FovKeyParts parts;
  if (!meta) return parts;
  const QString camera = CameraText(*meta);
  parts[FovJsonInfo::k1KeyCameraType] = camera;
  parts[FovJsonInfo::k1KeyLensType] = LensText(meta);
  parts[FovJsonInfo::k1KeyVideoOrPhoto] = QStringLiteral("Video");
  parts[FovJsonInfo::k1KeyMode] = ModeText(meta);
  parts[FovJsonInfo::k1KeyOriginalScale] = "OriginalScale" + SizeToRatioName(meta->GetWidth(), meta->GetHeight());
  parts[FovJsonInfo::k1KeyDisplayScale] = "DisplayScale" + DisplayRatioText(camera, ratio);
  parts[FovJsonInfo::k1KeyHorizontal] = HorizontalText(*meta);
  parts[FovJsonInfo::k1KeyStillWake] = StillWakeText(stillWake);
  parts[FovJsonInfo::k1KeyFPS] = FrameRateText(meta->GetFrameRate());
  const int source = meta->GetSourceType();
  // An empty text ends the merged key, so for sources other than 17 and 18 it stops at the frame
  // rate and the part set next does not enter it.
  parts[FovJsonInfo::k1KeyFileType] = source == 18 ? "Selfie" : source == 17 ? "Slowmotion" : "";
  const int fov = meta->GetFovType();
  parts[FovJsonInfo::k1KeyFovType] = fov == 2 ? "Linear" : fov == 3 ? "Super" : "";
  return parts;
}

// Null metadata leaves out the angle too, so not even the per-angle fallback applies and the
// lookup gives null.
FovKeyParts FovTable::CreateKey2(const MetaPtr& meta, FovType type, AspectRatioType ratio, bool stillWake) {
  FovKeyParts parts;
  if (!meta) return parts;
  parts[FovJsonInfo::k2KeyAngle] = GetKeyFromFovType(type);
  parts[FovJsonInfo::k2KeyCameraType] = CameraText(*meta);
  parts[FovJsonInfo::k2KeyLensType] = LensText(meta);
  parts[FovJsonInfo::k2KeyVideoOrPhoto] = QStringLiteral("Video");
  parts[FovJsonInfo::k2KeyMode] = ModeText(meta);
  // Here the wide ratio is used for every camera, so a tall and a wide frame share one entry;
  // ConvertToFovTypeParam accounts for the difference.
  parts[FovJsonInfo::k2KeyScreenRatio] = RatioKeyText(ZorvaAspectRatio::ToWideRatio(ratio));
  parts[FovJsonInfo::k2KeyFrameRate] = FrameRateText(meta->GetFrameRate());
  parts[FovJsonInfo::k2KeyStillWake] = StillWakeText(stillWake);
  const int source = meta->GetSourceType();
  parts[FovJsonInfo::k2KeyFileType] = (source == 6 || source == 4) ? "HDR" : source == 18 ? "Selfie" : "";
  return parts;
}

FovTypeList FovTable::GetFovTypeList(const MetaPtr& meta, AspectRatioType ratio, bool stillWake) {
  // This local pointer keeps the tables alive until the query returns, even if Init replaces them
  // meanwhile.
  const std::shared_ptr<const Tables> tables = std::atomic_load(&fov_table_);
  if (!tables) {
    LOG(3) << kNotLoaded;
    return ConvertToFovTypeList(nullptr);
  }
  return ConvertToFovTypeList(tables->listTable.GetValueFromJson1(CreateKey1(meta, ratio, stillWake)));
}

FovTypeParam FovTable::GetFovTypeParam(const MetaPtr& meta, FovType type, AspectRatioType ratio, bool stillWake) {
  const std::shared_ptr<const Tables> tables = std::atomic_load(&fov_table_);
  if (!tables) {
    LOG(3) << kNotLoaded;
    return ConvertToFovTypeParam(nullptr, ratio);
  }
  return ConvertToFovTypeParam(tables->paramTable.GetValueFromJson2(CreateKey2(meta, type, ratio, stillWake)), ratio);
}

// Keeps the order and the duplicates of the table's keys, and adds an unknown key as Linear
// instead of dropping it.
FovTypeList FovTable::ConvertToFovTypeList(const std::shared_ptr<FovJson1Value>& value) {
  FovTypeList list;
  if (!value) return list;  // Linear, as unknown keys read
  list.defaultType = GetFovTypeFromKey(value->defaultKey);
  for (const QString& key : value->keys) list.types.push_back(GetFovTypeFromKey(key));
  return list;
}

// A null value returns early with the four angles at zero.
FovTypeParam FovTable::ConvertToFovTypeParam(const std::shared_ptr<FovJson2Value>& value, AspectRatioType ratio) {
  FovTypeParam param;
  param.vFov3 = param.vFov2 = param.vFov1 = param.hFov1 = Angle::Degree(0);
  if (!value) return param;
  const double f1 = TableNumber(value->fov1Text), d1 = TableNumber(value->distance1Text);
  const double f2 = TableNumber(value->fov2Text), d2 = TableNumber(value->distance2Text);
  const double f3 = TableNumber(value->fov3Text), d3 = TableNumber(value->distance3Text);
  const AspectRatioType wide = ZorvaAspectRatio::ToWideRatio(ratio);
  const double k = RatioOf(ratio);
  // The table's angles span the long side of the frame. In a wide frame that is the width, so the
  // first angle is horizontal as it stands and the other two are converted to vertical ones. In a
  // tall frame it is the height, so the conversion falls on the first angle instead.
  if (wide == ratio) {
    param.hFov1 = Angle::Degree(f1);
    param.vFov3 = Across(Angle::Degree(f3), k);
    param.vFov2 = Across(Angle::Degree(f2), k);
  } else {
    param.hFov1 = Across(Angle::Degree(f1), RatioOf(wide));
    param.vFov3 = Angle::Degree(f3);
    param.vFov2 = Angle::Degree(f2);
  }
  // Uses hFov1, so it must follow both branches. At 16:9 a table angle of 90 degrees stays
  // horizontal and gives about 58.7 vertical; at 9:16, with 16:9 as its wide ratio, hFov1 is about
  // 58.7 and this line leads back to 90.
  param.vFov1 = Across(param.hFov1, k);
  param.distance1 = d1 / 800;
  param.distance2 = d2 / 800;
  param.distance3 = d3 / 800;
  // Says that an entry was found, not that its numbers were readable: unreadable ones count as 0
  // and still come this far.
  param.valid = true;
  return param;
}

// The match is case-sensitive, so "wide" reads as Linear, as does the empty default key of an
// entry that did not parse.
FovType FovTable::GetFovTypeFromKey(const QString& key) {
  for (const KindKey& kind : kKindKeys) {
    if (key == QLatin1String(kind.key)) return kind.type;
  }
  LOG(3) << "not known key : " << key;
  return Linear;
}

// A kind outside the list gives an empty text. As the angle leads the second table's key, the
// merged key is then empty as well.
QString FovTable::GetKeyFromFovType(FovType type) {
  for (const KindKey& kind : kKindKeys) {
    if (kind.type == type) return QString::fromLatin1(kind.key);
  }
  LOG(3) << "unsupported type " << static_cast<int>(type);
  return QString();
}

}  // namespace repair
