#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_home.h"
#include "util/path_util.h"

namespace repair {
namespace {

using test::NewFolder;
using test::WriteBytes;

QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

QString Touch(const QString& path, int64_t size = 3) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  EXPECT_TRUE(WriteBytes(path, size));
  return QFileInfo(path).absoluteFilePath();
}

TEST(PathUtilTest, CameraNamePartners) {
  const QString dir = NewFolder("names");
  for (const char* name : {"VID_20220101_123456_00_001.zorv", "VID_20220101_123456_10_001.zorv",
                           "PRO_VID_20220101_123456_10_002.mp4", "VID_20220101_123456_00_003-repaired.mp4",
                           "VID_20220101_123456_10_003-repaired.mp4", "xVID_20220101_123456_00_004.mp4",
                           "xVID_20220101_123456_10_004.mp4", "VID_20220101_123456_00_005.MP4",
                           "VID_20220101_123456_10_005.MP4", "VID_20220101_123456_00_006.ZORV",
                           "VID_20220101_123456_10_006.ZORV"})
    Touch(dir + "/" + name);
  const struct {
    const char* name;
    const char* partner;  // "" : none
  } table[] = {
      {"VID_20220101_123456_00_001.zorv", "VID_20220101_123456_10_001.zorv"},
      {"VID_20220101_123456_10_001.zorv", "VID_20220101_123456_00_001.zorv"},
      {"PRO_VID_20220101_123456_10_002.mp4", ""},        // partner not on disk
      {"VID_20220101_123456_00_003-repaired.mp4", ""},   // saved names are not camera names
      {"xVID_20220101_123456_00_004.mp4", ""},           // the pattern covers the whole name
      {"VID_20220101_123456_00_005.MP4", ""},            // case-sensitive extension
      {"VID_20220101_123456_10_006.ZORV", "VID_20220101_123456_00_006.ZORV"},  // lens files as a card lists them
      {"VID_20220101_123456_00_009.mp4", ""},            // the file itself is missing
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const QString expected = *row.partner ? dir + "/" + row.partner : QString();
    EXPECT_EQ(PathUtil::GetMatchDualFilePath(dir + "/" + row.name), expected);
  }
}

TEST(PathUtilTest, FileNameTests) {
  const struct {
    const char* path;
    bool video, is00, is10, single, lrv, pano, saved;
  } table[] = {
      {"VID_20220101_123456_00_001.ZORV", true, true, false, false, false, true, false},
      {"/cards/VID_20220101_123456_00_001.ZORV", true, true, false, false, false, false, false},
      {"LRV_20220101_123456_01_001.lrv", true, false, false, true, true, false, false},
      {"PRO_LRV_20220101_123456_01_001.mp4", true, false, false, true, true, false, false},
      {"beach.lrv", true, false, false, true, true, false, false},  // a preview renamed by hand
      {"LRV_20220101_123456_01_001.Lrv", true, false, false, true, true, false, false},
      {"clip.Mp4", true, false, false, false, false, false, false},
      {"/cards/VID_20220101_123456_00_001.LRV", true, true, false, true, true, false, false},
      {"VID_20220101_123456_10_001.mp4", true, false, true, true, false, false, false},
      {"/a_10_/clip.mov", true, false, true, false, false, false, false},
      {"_00_x.mp4", true, false, false, false, false, false, false},  // nothing before "_00_"
      {"clip.json", true, false, false, false, false, false, false},
      {"clip.mp4.txt", false, false, false, false, false, false, false},
      {"VID_20220101_123456_10_001-repaired.zorv", true, false, true, false, false, true, true},
      {"PRO_VID_20220101_123456_00_001-repaired.mp4", true, true, false, true, false, false, true},
      {"VID_20220101_123456_20_001-repaired.mp4", true, false, false, true, false, false, false},
      // Line breaks in a folder's or a file's name (they were no video, no lens file, no preview).
      {"/day\n2/VID_20220101_123456_00_001.zorv", true, true, false, false, false, false, false},
      {"VID_take\n1_10_\r2.zorv", true, false, true, false, false, true, false},
      {"VID\n.mp4", true, false, false, true, false, false, false},
      {"PRO_LRV\n.MP4", true, false, false, true, true, false, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(PathUtil::IsVideo(row.path), row.video);
    EXPECT_EQ(PathUtil::Is00File(row.path), row.is00);
    EXPECT_EQ(PathUtil::Is10File(row.path), row.is10);
    EXPECT_EQ(PathUtil::LikeDualFile(row.path), row.video && (row.is00 || row.is10));
    EXPECT_EQ(PathUtil::IsSingleFileVideo(row.path), row.single);
    EXPECT_EQ(PathUtil::IsLRVVideo(row.path), row.lrv);
    EXPECT_EQ(PathUtil::IsPanoVideo(row.path), row.pano);
    EXPECT_EQ(PathUtil::IsSavedRepairedFileName(row.path), row.saved);
  }
}

TEST(PathUtilTest, ConversionsAndFolders) {
  const std::string withNul("ab\0cd", 5);
  EXPECT_EQ(PathUtil::ToQString(withNul), "ab");
  EXPECT_EQ(PathUtil::ToStdString(QString::fromUtf8("Füße")), "F\xc3\xbc\xc3\x9f" "e");
  EXPECT_EQ(PathUtil::GetFileSystemPath("/a b/c.mp4"), "file:///a b/c.mp4");
  EXPECT_EQ(PathUtil::GetNormalPath("file:///a%20b/c.mp4"), "/a b/c.mp4");

  const QString dir = NewFolder("folders");
  const QString file = Touch(dir + "/f.mp4", 10);
  EXPECT_EQ(PathUtil::GetDirPath(dir), dir);
  EXPECT_EQ(PathUtil::GetDirPath(file), dir);
  EXPECT_EQ(PathUtil::GetDirPath(dir + "/missing"), "");
  EXPECT_EQ(PathUtil::GetFileName(file), "f.mp4");
  EXPECT_EQ(PathUtil::GetFileName(dir), "");
  EXPECT_EQ(PathUtil::GetFileSize(file), 10);
  EXPECT_EQ(PathUtil::GetFileSize(dir + "/missing"), 0);
  EXPECT_EQ(FileUtil::GetSuffix("/x.y/a.b.mp4"), "mp4");

  EXPECT_TRUE(PathUtil::appDataLocation().startsWith(test::TestHome()));
  EXPECT_EQ(PathUtil::GetAppLocalDataDirPath(), PathUtil::appDataLocation());
  EXPECT_TRUE(QFileInfo(PathUtil::getEventDataPath()).isDir());
  EXPECT_TRUE(PathUtil::GetAppDataDirPath().endsWith("/../data/"));
}

// A ".." after a link steps up from where the link leads, as the system reads the path: the
// folder of the file and its lens partner are found there, not where the text would lead with the
// link and ".." struck out (a file of the same name there was taken for it).
TEST(PathUtilTest, ParentStepsAfterALinkLeadWhereTheLinkLeads) {
  const QString base = NewFolder("parent-steps");
  const QString real = Touch(base + "/cards/day/VID_20220101_123456_00_001.zorv", 10);
  const QString partner = Touch(base + "/cards/day/VID_20220101_123456_10_001.zorv", 10);
  Touch(base + "/cards/day/a/b/x", 1);
  Touch(base + "/VID_20220101_123456_00_001.zorv", 20);  // where the text leads
  Touch(base + "/VID_20220101_123456_10_001.zorv", 20);
  ASSERT_TRUE(QDir().mkpath(base + "/other"));
  ASSERT_TRUE(QFile::link(base + "/cards/day/a/b", base + "/other/link"));
  const QString canonicalDay = QFileInfo(QFileInfo(real).absolutePath()).canonicalFilePath();
  const struct {
    const char* name;
    QString path;
  } cases[] = {
      {"through a link", base + "/other/link/../../VID_20220101_123456_00_001.zorv"},
      {"plain steps", base + "/cards/day/a/../VID_20220101_123456_00_001.zorv"},
      {"relative, through a link", QDir::current().relativeFilePath(base) +
                                       "/other/link/../../VID_20220101_123456_00_001.zorv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(QFileInfo(c.path).size(), 10);
    const QString dir = PathUtil::GetDirPath(c.path);
    EXPECT_EQ(QFileInfo(dir).canonicalFilePath().toStdString(), canonicalDay.toStdString());
    EXPECT_TRUE(QFileInfo(dir).isAbsolute());
    EXPECT_EQ(QFileInfo(dir + "/" + PathUtil::GetFileName(c.path)).size(), 10);
    EXPECT_EQ(QFileInfo(PathUtil::GetMatchDualFilePath(c.path)).canonicalFilePath().toStdString(),
              QFileInfo(partner).canonicalFilePath().toStdString());
  }
}

// A ".." that leads where its text does keeps the folder as written, links before it unresolved:
// the file has the folder it has when named without the "..".
TEST(PathUtilTest, ParentStepsThatLeadWhereTheTextDoesKeepTheFolderAsWritten) {
  const QString base = NewFolder("parent-steps-text");
  Touch(base + "/real/VID_20220101_123456_00_001.zorv", 10);
  Touch(base + "/real/sub/x", 1);
  ASSERT_TRUE(QFile::link(base + "/real", base + "/alias"));
  const QString plain = PathUtil::GetDirPath(base + "/alias/VID_20220101_123456_00_001.zorv");
  EXPECT_EQ(plain.toStdString(), (base + "/alias").toStdString());
  EXPECT_EQ(PathUtil::GetDirPath(base + "/alias/sub/../VID_20220101_123456_00_001.zorv").toStdString(),
            plain.toStdString());
}

// Logs and usage events are the user's own, also where the folder was left open.
TEST(PathUtilTest, LogAndEventFoldersAreOwnerOnly) {
  const struct {
    const char* what;
    QString (*folder)();
    QString path;
  } cases[] = {
      {"log", &PathUtil::GetLogDirPath, PathUtil::GetAppLocalDataDirPath() + "/log"},
      {"event", &PathUtil::getEventDataPath, PathUtil::appDataLocation() + "/event"},
  };
  for (const auto& c : cases) {
    for (bool leftOpen : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (leftOpen ? " left open" : " made"));
      QDir(c.path).removeRecursively();
      if (leftOpen) {
        ASSERT_TRUE(QDir().mkpath(c.path));
        ASSERT_EQ(chmod(c.path.toUtf8().constData(), 0755), 0);
      }
      EXPECT_EQ(c.folder(), c.path);
      struct stat st {};
      ASSERT_EQ(lstat(c.path.toUtf8().constData(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
  }
}

TEST(PathUtilTest, TempFolderIsPrivate) {
  const QString temp = PathUtil::GetTempDirPath();
  ASSERT_FALSE(temp.isEmpty());
  EXPECT_TRUE(temp.startsWith(test::TestHome()));
  struct stat st {};
  ASSERT_EQ(lstat(temp.toUtf8().constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_EQ(PathUtil::GetTempDirPath(), temp);
}

// A temporary location that names no folder (TMPDIR set to a missing one) or takes no folder of
// this user, not even of root ("/proc"): the private folder is made in the system's, where it went
// into the root folder ("/repair_test-0") or was empty before, and every temporary file (decrypted
// configuration copies, repair runs) then went into "/".
TEST(PathUtilTest, TempFolderWhereTheTemporaryLocationIsMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the folder is made once
  for (const QString& location : {test::TestHome() + "/missing/tmp", QStringLiteral("/proc")}) {
    SCOPED_TRACE(location.toStdString());
    EXPECT_EXIT(
        {
          qputenv("TMPDIR", QFile::encodeName(location));
          const QStringList before = QDir("/tmp").entryList(QDir::Dirs | QDir::Hidden);
          const QString temp = PathUtil::GetTempDirPath();
          struct stat st {};
          int failures = temp.isEmpty() ? 1 : 0;
          if (!temp.isEmpty()) {
            if (QFileInfo(temp).absolutePath() != "/tmp") failures |= 2;
            if (lstat(temp.toUtf8().constData(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0777) != 0700)
              failures |= 4;
            if (!before.contains(QFileInfo(temp).fileName())) QDir().rmdir(temp);  // another's stays
          }
          std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(PathUtilTest, TempFolderNameTakenByALink) {
  // Someone placed a link where the private folder would go.
  const QString outside = NewFolder("elsewhere");
  const QString wanted = qEnvironmentVariable("TMPDIR") + "/repair_test-" + QString::number(getuid());
  if (QFileInfo::exists(wanted)) GTEST_SKIP() << "the folder was made earlier in this process";
  ASSERT_TRUE(QFile::link(outside, wanted));
  const QString temp = PathUtil::GetTempDirPath();
  ASSERT_FALSE(temp.isEmpty());
  EXPECT_NE(temp, wanted);
  EXPECT_NE(QFileInfo(temp).canonicalFilePath(), QFileInfo(outside).canonicalFilePath());
  struct stat st {};
  ASSERT_EQ(lstat(temp.toUtf8().constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PathUtilTest, WritableDirectory) {
  const QString base = NewFolder("writable");
  const QString fresh = base + "/a/b";
  EXPECT_TRUE(PathUtil::IsWritableDirectory(fresh));
  EXPECT_TRUE(QFileInfo(fresh).isDir());
  EXPECT_TRUE(QDir(fresh).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(PathUtil::IsWritableDirectory(base + "/"));
  EXPECT_EQ(QDir(base).entryList(QDir::Files | QDir::Hidden).size(), 0);

  const QString regular = Touch(base + "/regular");
  EXPECT_FALSE(PathUtil::IsWritableDirectory(regular + "/below"));
  EXPECT_FALSE(PathUtil::IsWritableDirectory(regular));
  EXPECT_FALSE(PathUtil::IsWritableDirectory(""));
}

// A folder named in bytes that are no UTF-8, as a folder dialog hands it over (U+FFFD in their place):
// the folder it names is missing, and none is made (a fresh folder was made under the changed name and
// Save all wrote there, told as a success).
TEST(PathUtilTest, AFolderWhoseNameLostItsBytesIsNotMade) {
  const QString base = NewFolder("lost-bytes");
  const QByteArray latin = QFile::encodeName(base) + "/Vid\xe9os";
  ASSERT_EQ(mkdir(latin.constData(), 0700), 0);
  const QString shown = QFile::decodeName(latin);
  ASSERT_TRUE(shown.contains(QChar::ReplacementCharacter));
  for (const QString& dir : {shown, shown + "/day 2"}) {
    SCOPED_TRACE(dir.toStdString());
    EXPECT_FALSE(PathUtil::IsWritableDirectory(dir));
  }
  const std::filesystem::path folder(QFile::encodeName(base).toStdString());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  // A folder really named with U+FFFD is one.
  EXPECT_TRUE(QDir().mkdir(base + QString::fromUtf8("/Vid\xef\xbf\xbdos 2")));
  EXPECT_TRUE(PathUtil::IsWritableDirectory(base + QString::fromUtf8("/Vid\xef\xbf\xbdos 2")));
}

TEST(PathUtilTest, RemoveDirPathKeepsExcludedFiles) {
  const QString log = NewFolder("log");
  const QString current = Touch(log + "/2024_03_05.log");
  Touch(log + "/2024_03_04.log");
  Touch(log + "/old/2024_01_01.log");
  const QString keptDeep = Touch(log + "/keep/deeper/k.log");
  Touch(log + "/keep/other.log");
  PathUtil::RemoveDirPath(log, {current, keptDeep});
  QStringList left;
  PathUtil::GetFilePathsInDirPathRecursive(log, left, QRegExp());
  EXPECT_EQ(Sorted(left), Sorted({current, keptDeep}));
  EXPECT_TRUE(QFileInfo(log).isDir());
  EXPECT_FALSE(QFileInfo(log + "/old").exists());

  PathUtil::RemoveDirPath("", {});  // nothing happens
}

TEST(PathUtilTest, WalksNeverEnterLinks) {
  const QString outside = NewFolder("outside");
  const QString precious = Touch(outside + "/precious.bin", 100);
  Touch(outside + "/sub/more.bin", 50);

  const QString dir = NewFolder("walked");
  Touch(dir + "/own.bin", 7);
  ASSERT_TRUE(QFile::link(outside, dir + "/to_outside"));
  ASSERT_TRUE(QFile::link(dir, dir + "/loop"));  // a link loop
  ASSERT_TRUE(QFile::link(precious, dir + "/file_link"));
  ASSERT_TRUE(QFile::link(dir + "/gone", dir + "/dangling"));

  QStringList files;
  PathUtil::GetFilePathsInDirPathRecursive(dir, files, QRegExp());
  EXPECT_EQ(files, QStringList{QFileInfo(dir + "/own.bin").absoluteFilePath()});
  EXPECT_EQ(PathUtil::GetDirSize(dir, {}), 7);

  const QString copy = NewFolder("copy") + "/c";
  EXPECT_TRUE(PathUtil::CopyDirectory(dir, copy, true));
  EXPECT_EQ(QDir(copy).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList{"own.bin"});

  PathUtil::RemoveDirPath(dir, {});
  EXPECT_TRUE(QFileInfo(dir).isDir());
  EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_EQ(PathUtil::GetDirSize(outside, {}), 150);

  ASSERT_TRUE(QFile::link(outside, dir + "/again"));
  EXPECT_TRUE(PathUtil::DelDirectory(dir));
  EXPECT_FALSE(QFileInfo(dir).exists());
  EXPECT_EQ(PathUtil::GetDirSize(outside, {}), 150);
  EXPECT_TRUE(QFileInfo(precious).isFile());
}

// The folder named is itself a link (a data folder's tmp/ replaced by one):
// the link goes, what it points at stays whole.
TEST(PathUtilTest, LinkAtTheTopIsRemovedNotEntered) {
  const struct {
    const char* what;
    std::function<void(const QString&)> remove;
  } cases[] = {
      {"DelDirectory", [](const QString& path) { EXPECT_TRUE(PathUtil::DelDirectory(path)); }},
      {"DelDirectory with a slash", [](const QString& path) { EXPECT_TRUE(PathUtil::DelDirectory(path + "/")); }},
      {"RemoveDirPath with a slash", [](const QString& path) { PathUtil::RemoveDirPath(path + "//", {}); }},
      {"RemoveDirPath", [](const QString& path) { PathUtil::RemoveDirPath(path, {}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString target = NewFolder("target");
    Touch(target + "/precious.bin", 100);
    Touch(target + "/sub/more.bin", 50);
    const QString link = NewFolder("data") + "/tmp";
    ASSERT_TRUE(QFile::link(target, link));
    c.remove(link);
    EXPECT_EQ(PathUtil::GetDirSize(target, {}), 150);
    EXPECT_TRUE(QFileInfo(target + "/sub").isDir());
    EXPECT_FALSE(QFileInfo(link).isSymLink());
  }
}

TEST(PathUtilTest, CopyDirSizeAndDelete) {
  const QString from = NewFolder("from");
  Touch(from + "/a.bin", 10);
  const QString deep = Touch(from + "/x/y/b.bin", 20);
  const QString to = NewFolder("to") + "/tree";
  EXPECT_TRUE(PathUtil::CopyDirectory(from, to, false));
  EXPECT_EQ(PathUtil::GetDirSize(to, {}), 30);
  EXPECT_EQ(PathUtil::GetDirSize(from, {deep}), 10);
  EXPECT_EQ(PathUtil::GetDirSize(from, {deep.toUpper()}), 30);  // exact comparison
  // Without overwrite an existing file makes the copy fail; with it the copy succeeds.
  EXPECT_FALSE(PathUtil::CopyDirectory(from, to, false));
  EXPECT_TRUE(PathUtil::CopyDirectory(from, to, true));

  QStringList filtered;
  PathUtil::GetFilePathsInDirPathRecursive(from, filtered, QRegExp("b\\.bin$"));
  EXPECT_EQ(filtered, QStringList{deep});

  EXPECT_FALSE(PathUtil::DelDirectory(""));
  EXPECT_TRUE(PathUtil::DelDirectory(from + "/missing"));
  Touch(to + "/.hidden");
  EXPECT_FALSE(PathUtil::DelDirectory(to));  // hidden entries are not listed
  EXPECT_TRUE(QFileInfo(to + "/.hidden").exists());
  EXPECT_FALSE(QFileInfo(to + "/a.bin").exists());
}

TEST(PathUtilTest, CheckContain) {
  const QString dir = NewFolder("contain");
  const QString file = Touch(dir + "/sub/f.bin");
  const struct {
    QString a, b;
    bool expected;
  } table[] = {
      {dir, file, true},
      {file, dir, true},
      {dir, dir, true},
      {"", dir, false},
      {dir + "/sub", dir + "/subway/x", false},
      {file, file + "/x", false},  // the shorter one is not a folder
      {dir + "/missing", dir + "/missing/x", false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE((row.a + " | " + row.b).toStdString());
    EXPECT_EQ(PathUtil::CheckContain(row.a, row.b), row.expected);
  }
}

}  // namespace
}  // namespace repair
