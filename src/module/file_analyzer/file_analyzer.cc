/*
 * Decides which added paths become entries of the repair list and groups them into units. AddUnits
 * sends each path through CreateRepairFileInfo, which checks the extension, then the first bytes,
 * then reads the metadata; CreatePreferRepairUnit then chooses a single-file or dual-file unit,
 * and a dual one takes its partner from the same import. After a repair, UpdateAfterRepair reads
 * the output by the same picture size rule. A damaged file that does not parse still gets a
 * record.
 */
#include "module/file_analyzer/file_analyzer.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>
#include <cerrno>
#include <sys/stat.h>

#include "asset_info.h"
#include "llog.h"
#include "model/meta_data/meta_data_helper.h"
#include "module/render/render_model/render_model_helper.h"
#include "util/path_util.h"
#include "video_asset.h"

namespace repair {

namespace {

// The whole path must match, in any letter case: "a.MP4" passes, "a.mp4.bak" does not.
bool IsSupportedVideo(const QString& path) {
  // A name or folder may hold line breaks.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(".*\\.(mp4|zorv|mov|lrv)$"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
  return pattern.match(path).hasMatch();
}

// Picture size by the record's rule: a preview file shows its stream's size,
// any other the recording size when the camera noted one.
void PictureSize(const kovrender::AssetInfo& asset, const QString& fileName, int32_t& width, int32_t& height) {
  if (PathUtil::IsLRVVideo(fileName)) {
    width = asset.width.value_or(0);
    height = asset.height.value_or(0);
    return;
  }
  // A noted 0 counts as absent, and each side falls back alone: a noted width of 5760 wins over a
  // stream width of 2880, while 0 or none gives 2880.
  width = asset.resolutionWidth.value_or(0) != 0 ? *asset.resolutionWidth : asset.width.value_or(0);
  height = asset.resolutionHeight.value_or(0) != 0 ? *asset.resolutionHeight : asset.height.value_or(0);
}

std::shared_ptr<kovrender::AssetInfo> ParsedInfo(const QString& path) {
  kovrender::VideoAsset asset(PathUtil::ToStdString(path), MetaDataHelper::kNoNetworkId);
  if (!asset.Parse(MetaDataHelper::kParseOption)) return nullptr;
  auto info = std::make_shared<kovrender::AssetInfo>();
  asset.GetAssetInfo(*info);
  return info;
}

// Top-level boxes a recording may start with that can reach past a cut end.
bool IsLeadingBox(const QByteArray& type) {
  static const char* const kTypes[] = {"ftyp", "mdat", "moov", "free", "skip", "wide", "uuid", "moof"};
  for (const char* known : kTypes)
    if (type == known) return true;
  return false;
}

}  // namespace

FileRefusal RefusalOf(const QString& path) {
  // A folder on the way without search permission, or a path longer than the system takes: the
  // file may well be there.
  struct stat st {};
  // Only these two errors leave open whether a file is there; any other, such as a dangling
  // link's, counts as missing.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return errno == EACCES || errno == ENAMETOOLONG ? FileRefusal::kUnreadable : FileRefusal::kMissing;
  // A folder, pipe, socket or device named like a recording (a pipe's read would wait for a writer).
  const QFileInfo info(path);
  if (!info.isFile()) return FileRefusal::kNotRecording;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return FileRefusal::kNone;
  const qint64 size = file.size();
  if (size == 0) return FileRefusal::kEmpty;
  // A box header is a 32-bit big-endian size and a four-character type. The test for wiped bytes
  // has to come before the one for printable types, which would refuse zeros and 0xFF.
  const QByteArray head = file.read(8);
  if (head.size() < 8) return FileRefusal::kNotRecording;
  // Wiped to zeros, or erased as flash memory reads (0xFF).
  if (head.count('\0') == head.size() || head.count('\xff') == head.size()) return FileRefusal::kNone;
  const QByteArray type = head.mid(4);
  // Bytes from 0x80 up fail whether char is signed (negative, so below 0x20) or unsigned (above
  // 0x7e).
  for (const char c : type)
    if (c < 0x20 || c > 0x7e) return FileRefusal::kNotRecording;
  // 0: the box reaches to the end; 1: a 64-bit size follows.
  const quint32 length = qFromBigEndian<quint32>(head.constData());
  if (length == 0 || length == 1) return FileRefusal::kNone;
  // The size includes the 8-byte header, so 2 to 7 cannot be right. Bytes 00 00 00 18 before
  // "ftyp" give 24 and pass in a file of 24 bytes or more.
  if (length < 8) return FileRefusal::kNotRecording;
  // A box reaching past the end may be a cut recording, but only with a known type: "mdat"
  // claiming 4000 bytes in a 1000-byte file passes, "abcd" does not.
  if (length > size && !IsLeadingBox(type)) return FileRefusal::kNotRecording;
  return FileRefusal::kNone;
}

FileAnalyzer::FileAnalyzer(QObject* parent) : QObject(parent) {
  // Refusals reach the list's model queued.
  static const int kRegistered = qRegisterMetaType<repair::FileRefusal>("repair::FileRefusal");
  (void)kRegistered;
}

std::vector<std::shared_ptr<BaseRepairUnit>> FileAnalyzer::AddUnits(const QStringList& paths) {
  std::vector<std::shared_ptr<BaseRepairUnit>> result;
  QSet<QString> seen;
  for (const QString& path : paths) {
    // Comes before the skips, so that empty, repeated, refused and already paired paths are
    // announced too.
    emit LoadingComplete(PathUtil::GetFileName(path));
    if (path.isEmpty() || seen.contains(path)) continue;
    seen.insert(path);
    auto info = CreateRepairFileInfo(path);
    if (!info) continue;
    auto unit = CreatePreferRepairUnit(info);
    if (!unit) continue;
    result.push_back(unit);
    emit LoadingCompleteBurialPoint(info);
    auto* dual = qobject_cast<DualFileVideoRepairUnit*>(unit.get());
    if (!dual) continue;
    const QString partner = PathUtil::GetMatchDualFilePath(path);
    // The partner must be part of this import; one that merely lies on disk is not pulled in.
    if (partner.isEmpty() || !paths.contains(partner, Qt::CaseSensitive)) continue;
    // Seen before: it was refused, or gave no unit (one that did would have taken this file).
    if (seen.contains(partner)) continue;
    // Marked before its record is made, so a refused partner is not tried again and the unit stays
    // with one file. For A and its partner B, B joins A's unit here and the loop later only
    // announces it.
    seen.insert(partner);
    // The partner is announced when the loop reaches it.
    if (auto second = CreateRepairFileInfo(partner)) {
      dual->SetDualRepairInfo(second);
      emit LoadingCompleteBurialPoint(second);
    }
  }
  // Waits for the loop's end, when the dual units have received their second files.
  for (const auto& unit : result) unit->SetPredictRenderType(RenderModelHelper::ResolveRenderType(unit));
  return result;
}

// Repeats are kept and refused paths dropped, so positions may not match those in paths.
std::vector<std::shared_ptr<RepairFileInfo>> FileAnalyzer::AddRepairInfo(const QStringList& paths) {
  std::vector<std::shared_ptr<RepairFileInfo>> infos;
  for (const QString& path : paths)
    if (auto info = CreateRepairFileInfo(path)) infos.push_back(info);
  return infos;
}

std::shared_ptr<RepairFileInfo> FileAnalyzer::CreateRepairFileInfo(const QString& path) {
  if (!IsSupportedVideo(path)) {
    LOG(3) << "only support zorv, mp4 now";
    return nullptr;
  }
  const FileRefusal refusal = RefusalOf(path);
  if (refusal != FileRefusal::kNone) {
    const char* why = refusal == FileRefusal::kEmpty        ? "file is empty: "
                      : refusal == FileRefusal::kMissing    ? "no file at: "
                      : refusal == FileRefusal::kUnreadable ? "path not readable: "
                                                            : "not a recording: ";
    LOG(3) << why << PathUtil::ToStdString(path);
    emit FileRefused(path, refusal);
    return nullptr;
  }
  kovrender::VideoAsset asset(PathUtil::ToStdString(path), MetaDataHelper::kNoNetworkId);
  auto info = std::make_shared<RepairFileInfo>();
  info->SetType(RepairFileInfo::Type::Video);
  info->SetDir(PathUtil::GetDirPath(path));
  info->SetFileName(PathUtil::GetFileName(path));
  info->SetFileSize(static_cast<quint64>(PathUtil::GetFileSize(path)));
  info->SetRepairMeta(MetaDataHelper::CreateMetaData(path));
  // A failed parse is no refusal: the record goes out without duration and picture size being
  // filled here.
  if (asset.Parse(MetaDataHelper::kParseOption)) {
    auto assetInfo = std::make_shared<kovrender::AssetInfo>();
    asset.GetAssetInfo(*assetInfo);
    FillRepairFileInfo(assetInfo, info);
  }
  return info;
}

std::shared_ptr<BaseRepairUnit> FileAnalyzer::CreatePreferRepairUnit(const std::shared_ptr<RepairFileInfo>& info) {
  if (!info) return nullptr;
  if (info->GetType() != RepairFileInfo::Type::Video) {
    LOG(3) << "only support video yet";
    return nullptr;
  }
  const int32_t w = info->GetWidth(), h = info->GetHeight();
  if (PathUtil::IsSingleFileVideo(info->GetFileName())) return std::make_shared<SingleFileVideoRepairUnit>(info);
  // A size with a 0 side is unknown and rules nothing out, so such a file goes on to the dual unit
  // below, whose second file stays null until AddUnits finds one.
  if (w != 0 && h != 0 && !MetaDataHelper::IsPanoResolution(w, h) && !MetaDataHelper::IsSingleEyeResolution(w, h) &&
      !PathUtil::IsPanoVideo(info->GetFileName()))
    return std::make_shared<SingleFileVideoRepairUnit>(info);
  return std::make_shared<DualFileVideoRepairUnit>(info, nullptr);
}

void FileAnalyzer::FillRepairFileInfo(const std::shared_ptr<kovrender::AssetInfo>& assetInfo,
                                      const std::shared_ptr<RepairFileInfo>& info) {
  if (!assetInfo || !info) return;
  info->SetDuration(assetInfo->durationS.value_or(0.0));
  int32_t width = 0, height = 0;
  PictureSize(*assetInfo, info->GetFileName(), width, height);
  info->SetWidth(width);
  info->SetHeight(height);
}

void FileAnalyzer::UpdateAfterRepair(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit || !unit->GetRepairInfo()) return;
  const auto info = unit->GetRepairInfo();
  const bool onlyRepaired = unit->GetIsOnlyRepairFile();
  const QString path = onlyRepaired ? info->GetOutputFile() : unit->GetOutputFile();
  // If the output does not parse, the unit keeps its former picture size and duration; the file
  // size below is still updated.
  if (const auto assetInfo = ParsedInfo(path)) {
    int32_t width = 0, height = 0;
    // The input's name, not the output's, decides whether the preview rule applies.
    PictureSize(*assetInfo, info->GetFileName(), width, height);
    unit->SetOutputFileWidth(width);
    unit->SetOutputFileHeight(height);
    unit->SetOutputFileDuration(assetInfo->durationS.value_or(0.0));
  }
  quint64 size = 0;
  if (onlyRepaired) {
    // Without an export the repaired files themselves are the result: two lens files of 300 and
    // 200 bytes count as 500.
    for (const auto& each : unit->GetAllRepairInfos())
      if (each && !each->GetOutputFile().isEmpty()) size += static_cast<quint64>(PathUtil::GetFileSize(each->GetOutputFile()));
  } else {
    size = static_cast<quint64>(PathUtil::GetFileSize(unit->GetOutputFile()));
  }
  unit->SetOutputFileSize(size);
}

}  // namespace repair
