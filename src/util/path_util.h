// Paths, folders and camera file names. Stateless; every function is static.
// Folder walks never enter a symbolic link: deletes remove the link itself,
// listings, sizes and copies leave it out.
#pragma once

#include <QRegExp>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

namespace repair {

class PathUtil {
 public:
  static std::string ToStdString(const QString& text);
  static QString ToQString(const std::string& text);  // UTF-8 up to the first NUL

  static QString GetAppLocalDataDirPath();
  static QString appDataLocation();
  // The usage-event and log folders, made of this user only (0700).
  static QString getEventDataPath();
  static QString GetLogDirPath();
  // A folder of this user only (0700) under the temporary location.
  static QString GetTempDirPath();
  static QString GetAppDataDirPath();
  static QString GetNormalPath(const QString& url);
  static QString GetFileSystemPath(const QString& path);
  static QString GetDirPath(const QString& path);
  static QString GetFileName(const QString& path);
  static int64_t GetFileSize(const QString& path);

  static bool IsVideo(const QString& path);
  static bool Is00File(const QString& path);
  static bool Is10File(const QString& path);
  static bool LikeDualFile(const QString& path);
  static bool IsSingleFileVideo(const QString& name);
  static bool IsLRVVideo(const QString& name);
  static bool IsPanoVideo(const QString& name);
  static bool IsWritableDirectory(const QString& dir);
  // Unlike IsWritableDirectory it creates and writes nothing.
  static bool IsExistingWritableFolder(const QString& dir);

  // Whole-name matches of the camera's file names.
  static bool IsCameraDualFileName(const QString& name);
  static bool IsSavedRepairedFileName(const QString& name);

  static QString GetMatchDualFilePath(const QString& path);
  static void GetFilePathsInDirPathRecursive(const QString& dir, QStringList& out, const QRegExp& filter);
  static int64_t GetDirSize(const QString& dir, const QStringList& excluded);
  static bool CopyDirectory(const QString& from, const QString& to, bool overwrite);
  static bool DelDirectory(const QString& dir);
  static void RemoveDirPath(const QString& dir, const QStringList& excluded);
  static bool CheckContain(const QString& a, const QString& b);
};

class FileUtil {
 public:
  static QString GetSuffix(const QString& path);
};

}  // namespace repair
