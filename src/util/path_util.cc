#include "util/path_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "PrivateFolder.h"
#include "llog.h"
#include "util/qstring_stream.h"
#include "util/useful_tool.h"

namespace repair {

namespace {

const QRegExp& CameraPattern() {
  // A card may list a lens file's extension in capitals; an ".MP4" stays a file of its own.
  static const QRegExp pattern("(VID|PRO_VID)_\\d{8}_\\d{6}_(00|10)_\\d{3}\\.(mp4|zorv|ZORV)", Qt::CaseSensitive);
  return pattern;
}

const QRegExp& SavedPattern() {
  static const QRegExp pattern("(VID|PRO_VID)_\\d{8}_\\d{6}_(00|10)_\\d{3}-repaired\\.(mp4|zorv)", Qt::CaseSensitive);
  return pattern;
}

bool WholeMatch(const QRegExp& pattern, const QString& text) {
  QRegExp copy(pattern);  // exactMatch keeps state in the object
  return copy.exactMatch(text);
}

// Entries of a folder without "." and "..", hidden entries left out;
// broken links are listed (System) so that deletes can remove them.
QFileInfoList Entries(const QString& dir, QDir::Filters extra = QDir::Filters()) {
  return QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | extra);
}

std::string TempFolderName() {
  QString app = QCoreApplication::applicationName();
  if (app.isEmpty()) app = "zorva-repair";
  return PathUtil::ToStdString(app) + "-" + std::to_string(getuid());
}

QString MakeTempDir() {
  QString location = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  // A location that names no folder (TMPDIR set to a missing one) gives the system's, never "/".
  if (location.isEmpty() || !QFileInfo(location).isDir()) location = QStringLiteral("/tmp");
  const std::string root = PathUtil::ToStdString(location);
  // A name that is a link, a file or another user's gives a fresh private folder.
  std::string folder = brenk::MakePrivateFolder(root + "/" + TempFolderName());
  // A location that takes no folder (one this user may not write) gives the system's as well.
  if (folder.empty() && root != "/tmp") folder = brenk::MakePrivateFolder("/tmp/" + TempFolderName());
  if (folder.empty()) LOG(3) << "cannot create a private temporary folder under " << root;
  return PathUtil::ToQString(folder);
}

}  // namespace

std::string PathUtil::ToStdString(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString PathUtil::ToQString(const std::string& text) {
  return QString::fromUtf8(text.c_str(), static_cast<int>(strnlen(text.c_str(), text.size())));
}

QString PathUtil::GetAppLocalDataDirPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString PathUtil::appDataLocation() {
  const QStringList all = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
  return all.isEmpty() ? QString() : all.first();
}

namespace {

// A folder of this user only: made when missing, its mode set to 0700.
QString OwnerOnlyFolder(const QString& path) {
  QDir().mkpath(path);
  chmod(QFile::encodeName(path).constData(), 0700);
  return path;
}

}  // namespace

QString PathUtil::getEventDataPath() { return OwnerOnlyFolder(appDataLocation() + "/event"); }

QString PathUtil::GetLogDirPath() { return OwnerOnlyFolder(GetAppLocalDataDirPath() + "/log"); }

QString PathUtil::GetTempDirPath() {
  static std::once_flag once;
  static QString path;
  std::call_once(once, [] { path = MakeTempDir(); });
  return path;
}

QString PathUtil::GetAppDataDirPath() { return QCoreApplication::applicationDirPath() + "/../data/"; }

QString PathUtil::GetNormalPath(const QString& url) { return QUrl(url).toLocalFile(); }

QString PathUtil::GetFileSystemPath(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

QString PathUtil::GetDirPath(const QString& path) {
  QFileInfo info(path);
  if (info.isDir()) return path;
  if (info.isFile()) {
    const QString folder = info.absolutePath();
    // "link/.." is the folder above the link's target: struck out as text it may name another
    // folder, and only then the resolved one is given.
    if (path.split('/').contains("..")) {
      const QString resolved = QFileInfo(info.path()).canonicalFilePath();
      if (QFileInfo(folder).canonicalFilePath() != resolved) return resolved;
    }
    return folder;
  }
  LOG(3) << path << " is not dir or file";
  return QString();
}

QString PathUtil::GetFileName(const QString& path) {
  QFileInfo info(path);
  if (info.isFile()) return info.fileName();
  LOG(3) << path << " is not file";
  return QString();
}

int64_t PathUtil::GetFileSize(const QString& path) {
  QFileInfo info(path);
  return info.exists() ? info.size() : 0;
}

// "[\\s\\S]" is any character: names and folders may hold line breaks, which "." never matches.

bool PathUtil::IsVideo(const QString& path) {
  // Of any case, as the file analyzer takes them.
  static const std::regex pattern("[\\s\\S]*\\.(mp4|zorv|mov|json|lrv)$", std::regex::icase);
  return std::regex_match(ToStdString(path), pattern);
}

bool PathUtil::Is00File(const QString& path) {
  static const std::regex pattern("([\\s\\S]+)_00_([\\s\\S]+)");
  return std::regex_match(ToStdString(path), pattern);
}

bool PathUtil::Is10File(const QString& path) {
  static const std::regex pattern("([\\s\\S]+)_10_([\\s\\S]+)");
  return std::regex_match(ToStdString(path), pattern);
}

bool PathUtil::LikeDualFile(const QString& path) { return IsVideo(path) && (Is00File(path) || Is10File(path)); }

bool PathUtil::IsSingleFileVideo(const QString& name) {
  const std::regex pattern("^(PRO|VID)[\\s\\S]*\\.(mp4|MP4)$");
  return std::regex_match(ToStdString(name), pattern) || IsLRVVideo(name);
}

bool PathUtil::IsLRVVideo(const QString& name) {
  // The camera's names, or any name of the preview's own extension (a copy renamed by hand).
  const std::regex pattern("^(PRO_LRV|LRV)[\\s\\S]*\\.(lrv|LRV|MP4|mp4|zorv|ZORV)$");
  return std::regex_match(ToStdString(name), pattern) ||
         FileUtil::GetSuffix(name).compare("lrv", Qt::CaseInsensitive) == 0;
}

bool PathUtil::IsPanoVideo(const QString& name) {
  const std::regex pattern("^VID[\\s\\S]*\\.(zorv|ZORV)$");
  return std::regex_match(ToStdString(name), pattern);
}

bool PathUtil::IsCameraDualFileName(const QString& name) { return WholeMatch(CameraPattern(), name); }

bool PathUtil::IsSavedRepairedFileName(const QString& name) { return WholeMatch(SavedPattern(), name); }

bool PathUtil::IsExistingWritableFolder(const QString& dir) {
  const QFileInfo info(dir);
  return !dir.isEmpty() && info.isDir() && info.isWritable();
}

bool PathUtil::IsWritableDirectory(const QString& dir) {
  if (dir.isEmpty()) return false;
  // A name whose bytes were no UTF-8 reaches here with U+FFFD in their place: it names no folder
  // of the user's, and none is made under it.
  if (!QDir(dir).exists() && dir.contains(QChar::ReplacementCharacter)) return false;
  if (!QDir(dir).exists() && !QDir().mkpath(dir)) return false;
  QString probe = dir;
  if (!probe.endsWith('/') && !probe.endsWith('\\')) probe += '/';
  probe += UsefulTool::NewUuid();
  QFile file(probe);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const bool written = file.write("probe", 5) == 5 && file.flush();
  // No space left (ENOSPC) is no lack of permission: the save itself then says the disk is full.
  const bool full = !written && file.error() == QFileDevice::ResourceError;
  file.close();
  QFile::remove(probe);
  if (!written && !full) return false;
  LOG(1) << "succeed to create temp file, we have permission to write file on this directory~";
  return true;
}

QString PathUtil::GetMatchDualFilePath(const QString& path) {
  const QString name = GetFileName(path);
  if (name.isEmpty()) return QString();
  if (!IsCameraDualFileName(name)) {
    LOG(0) << "cannot found matched dual file";
    return QString();
  }
  QString partner = name;
  if (partner.contains("_00_"))
    partner.replace("_00_", "_10_");
  else
    partner.replace("_10_", "_00_");
  const QString partnerPath = GetDirPath(path) + "/" + partner;
  if (QFileInfo(partnerPath).isFile()) return partnerPath;
  LOG(0) << "cannot found matched dual file";
  return QString();
}

void PathUtil::GetFilePathsInDirPathRecursive(const QString& dir, QStringList& out, const QRegExp& filter) {
  if (dir.isEmpty()) return;
  for (const QFileInfo& entry : Entries(dir)) {
    if (entry.isSymLink()) continue;
    if (entry.isDir()) {
      GetFilePathsInDirPathRecursive(entry.absoluteFilePath(), out, filter);
    } else if (entry.isFile()) {
      const QString path = entry.absoluteFilePath();
      QRegExp search(filter);
      if (search.isEmpty() || search.indexIn(path) >= 0) out.append(path);
    }
  }
}

int64_t PathUtil::GetDirSize(const QString& dir, const QStringList& excluded) {
  static const QRegExp everyFile;
  QStringList files;
  GetFilePathsInDirPathRecursive(dir, files, everyFile);
  int64_t total = 0;
  for (const QString& file : files) {
    if (!excluded.contains(file, Qt::CaseSensitive)) total += GetFileSize(file);
  }
  return total;
}

bool PathUtil::CopyDirectory(const QString& from, const QString& to, bool overwrite) {
  QDir target(to);
  if (!target.exists() && !QDir().mkdir(target.absolutePath())) return false;
  const QFileInfoList entries = QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink()) continue;
    const QString dest = target.absoluteFilePath(entry.fileName());
    if (entry.isDir()) {
      if (!CopyDirectory(entry.absoluteFilePath(), dest, overwrite)) return false;
    } else {
      if (overwrite && QFileInfo(dest).isFile()) QFile::remove(dest);
      if (!QFile::copy(entry.absoluteFilePath(), dest)) return false;
    }
  }
  return true;
}

namespace {

// A link named as the folder itself (trailing slashes would follow it):
// removed as a link, its target never entered.
bool IsLinkItself(const QString& path, bool* removed) {
  QString name = path;
  while (name.size() > 1 && name.endsWith('/')) name.chop(1);
  const QByteArray bytes = QFile::encodeName(name);
  struct stat st {};
  if (lstat(bytes.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  *removed = unlink(bytes.constData()) == 0;
  return true;
}

}  // namespace

bool PathUtil::DelDirectory(const QString& dir) {
  if (dir.isEmpty()) return false;
  bool removed = false;
  if (IsLinkItself(dir, &removed)) return removed;
  QDir folder(dir);
  if (!QFileInfo(dir).isDir()) return !QFileInfo(dir).exists();
  for (const QFileInfo& entry : Entries(dir)) {
    if (entry.isDir() && !entry.isSymLink())
      DelDirectory(entry.absoluteFilePath());
    else
      QFile::remove(entry.absoluteFilePath());  // a link goes, its target stays
  }
  return QDir().rmdir(folder.absolutePath());
}

void PathUtil::RemoveDirPath(const QString& dir, const QStringList& excluded) {
  if (dir.isEmpty()) return;
  bool removed = false;
  if (IsLinkItself(dir, &removed)) return;
  QStringList keep = excluded;
  for (const QFileInfo& entry : Entries(dir)) {
    const QString path = entry.absoluteFilePath();
    if (entry.isDir() && !entry.isSymLink()) {
      bool holdsKept = false;
      for (const QString& kept : keep) {
        if (CheckContain(path, kept)) {
          holdsKept = true;
          break;
        }
      }
      if (holdsKept)
        RemoveDirPath(path, keep);
      else
        DelDirectory(path);
    } else if (keep.contains(path)) {
      keep.removeOne(path);
    } else {
      QFile::remove(path);
    }
  }
}

bool PathUtil::CheckContain(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  if (a == b) return true;
  const QString& outer = a.size() <= b.size() ? a : b;
  const QString& inner = a.size() <= b.size() ? b : a;
  if (!QFileInfo(outer).isDir()) return false;
  return !QDir(outer).relativeFilePath(inner).startsWith("..");
}

QString FileUtil::GetSuffix(const QString& path) { return QFileInfo(path).suffix(); }

}  // namespace repair
