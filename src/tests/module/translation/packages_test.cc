/*
 * Runs complete translation checks of TranslationFileDownloader against a local HTTPS server:
 * version query, package download, unpacking and installation into the translations folder. Answer
 * sets what the server offers, Check runs one pass to its finished signal, and the tests then
 * compare the log, the stored version and the files on disk. Each test starts at version 11
 * without installed translations, while packages are offered as version 12, so the stored version
 * tells whether an installation was completed. The settings and the home folder outlive a single
 * test, which is why SetUp resets them.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "https_server.h"
#include "make_zip.h"
#include "model/global_settings.h"
#include "module/translation/translation_file_downloader.h"
#include "test_home.h"
#include "util/path_util.h"

namespace repair {
namespace {

using test::HttpAnswer;
using test::HttpRequest;

// Besides the package address, this is the one path the handler answers; other requests get a 404.
const char kQuery[] = "/app/v1/common/translation/repairtool";

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file below the folder, relative to it.
QStringList Tree(const QString& folder) {
  QStringList files;
  // A lambda cannot name itself unless it is held in a variable it captures, hence std::function
  // and the capture by reference.
  std::function<void(const QString&)> walk = [&](const QString& dir) {
    // Hidden entries are included so that leftovers starting with a dot are noticed too. Folders
    // are walked but not listed, so an empty folder leaves no trace in the result.
    for (const QFileInfo& entry : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
      if (entry.isDir()) walk(entry.absoluteFilePath());
      else files << QDir(folder).relativeFilePath(entry.absoluteFilePath());
    }
  };
  walk(folder);
  // Sorting makes the result comparable with a fixed list, whatever order the walk took.
  files.sort();
  return files;
}

class PackagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = PathUtil::appDataLocation();
    // The data folder itself has to exist, since FailedCopyStoresNoVersion creates a file directly
    // in it.
    QDir().mkpath(data_);
    PathUtil::DelDirectory(data_ + "/translations");
    PathUtil::DelDirectory(TranslationFileDownloader::StagingFolder());
    GlobalSettings::Singleton()->SetTranslationHost(server_.host());
    GlobalSettings::Singleton()->SetOnlineTranslationVersion("11");
    // The handler reads the members at request time, so a test can change the offer between two
    // checks without installing a new handler.
    server_.setHandler([this](const HttpRequest& request) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (request.path == kQuery) return HttpAnswer{200, answer_};
      if (request.path == "/files/pkg-12.zip") return HttpAnswer{200, package_, 0, false, no_length_};
      return HttpAnswer{404, ""};
    });
  }
  // Takes the same lock as the handler, so a request cannot read an array while it is being
  // replaced. Leaving out the package empties the one set earlier.
  void Answer(const QByteArray& answer, const QByteArray& package = QByteArray()) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
    package_ = package;
  }
  // The values are pasted in without JSON escaping, so they must not contain quotes or
  // backslashes. The url may be any text, which lets tests offer unusable addresses.
  QByteArray Offer(const QString& version, const QString& url) {
    return ("{\"code\":0,\"data\":{\"translation\":{\"version\":\"" + version + "\",\"url\":\"" + url + "\"}}}")
        .toUtf8();
  }
  // The archive's base name matters: entries are accepted under the folder "pkg-12", and the same
  // file under "pkg-13" is refused in a test below.
  QString PackageUrl() const { return "https://" + server_.host() + "/files/pkg-12.zip"; }
  // Runs one check to its end.
  void Check() {
    // The downloader lives only as long as this call, so callers look at the disk after it has
    // been destroyed.
    TranslationFileDownloader downloader;
    QSignalSpy spy(&downloader, &TranslationFileDownloader::downloadFinished);
    downloader.DownloadFile();
    // A check can end inside DownloadFile, as with no service configured; its signal is then
    // already recorded and waiting would time out. A failed assertion here leaves only this
    // helper, and the calling test goes on.
    ASSERT_TRUE(spy.size() == 1 || spy.wait(10000));
    // Keeps the event loop running a little longer so that a second finished signal would be
    // counted; a check must report its end exactly once.
    QTest::qWait(50);
    EXPECT_EQ(spy.size(), 1);
  }
  // Paths in the order the requests were recorded, so a test can check the sequence as well as the
  // number.
  std::vector<QByteArray> Paths() const {
    std::vector<QByteArray> paths;
    for (const auto& r : server_.requests()) paths.push_back(r.path);
    return paths;
  }
  QByteArray Zip(const std::vector<zipper::test::Item>& items) {
    return QByteArray::fromStdString(zipper::test::MakeZip(items, PathUtil::ToStdString(test::NewFolder("zip")) + "/p.zip"));
  }

  // A package whose second entry's bytes no longer match its CRC.
  QByteArray Damaged() {
    QByteArray zip = Zip({{"pkg-12/en-US.json", "{\"k\":\"English\"}"},
                          {"pkg-12/de-DE.json", "{\"k\":\"Deutsch\"}", false}});
    // The text can be found in the raw archive only if the entry's bytes are not compressed. If
    // the search fails, the empty result is caught by the isEmpty assertion in
    // RefusedPackagesLeaveNothingBehind.
    const int at = zip.indexOf("Deutsch");
    if (at < 0) return QByteArray();
    // Changing one letter's case keeps the length and leaves the content valid JSON, so the
    // checksum is the only thing that disagrees.
    zip[at] = 'd';
    return zip;
  }
  // The same, with headers that declare more bytes than the entry holds: the
  // reader checks a CRC only once it has read the declared size.
  QByteArray DamagedWithLyingSize() {
    std::string zip = Damaged().toStdString();
    // The entry's text has 15 bytes, so the headers are given 15 and 23.
    const uint32_t size = static_cast<uint32_t>(std::string("{\"k\":\"Deutsch\"}").size());
    zipper::test::SetSizes(zip, "pkg-12/de-DE.json", size, size + 8);
    return QByteArray::fromStdString(zip);
  }
  // Nothing new below the home but the log and the settings.
  void ExpectNothingLeft(const QStringList& before) {
    // The list must have been taken before the check. The names are relative to the home, so the
    // log exemption covers files at its top level only, while startup.ini is exempt in any folder.
    // Files that existed before are not compared by content.
    for (const QString& file : Tree(test::TestHome())) {
      if (before.contains(file) || file.startsWith("log-") || file.endsWith("startup.ini")) continue;
      ADD_FAILURE() << "left behind: " << file.toStdString();
    }
    // Asked separately because an empty staging folder would not appear in the file list.
    EXPECT_FALSE(QFileInfo::exists(TranslationFileDownloader::StagingFolder()));
  }

  test::HttpsServer server_;
  QString data_;
  std::mutex mutex_;
  QByteArray answer_, package_;
  bool no_length_ = false;
};

TEST_F(PackagesTest, AnswersThatEndTheCheckWithoutADownload) {
  // A null line means that no log text is required. The error row carries a complete translation
  // object, so the code alone must stop it. In the oversize row, mid(1) drops the offer's opening
  // brace, which joins padding and offer into one valid object: the 1048576 spaces alone reach the
  // limit and the rest goes over it, so size is the only reason to refuse it.
  const struct {
    const char* what;
    QByteArray answer;
    const char* line;
  } cases[] = {
      {"same version", Offer("11", PackageUrl()), "same version"},
      {"error code", "{\"code\":1,\"data\":{\"translation\":{\"version\":\"12\",\"url\":\"x\"}}}", "error code:1"},
      {"no data", "{\"code\":0}", nullptr},
      {"no translation", "{\"code\":0,\"data\":{}}", nullptr},
      {"not json", "<html>", "failed to parse json data"},
      {"empty url", Offer("12", ""), "download url is empty"},
      {"plain http", Offer("12", "http://" + server_.host() + "/files/pkg-12.zip"), "download url is not https"},
      {"file url", Offer("12", "file:///etc/passwd.zip"), "download url is not https"},
      {"qrc url", Offer("12", "qrc:/pkg-12.zip"), "download url is not https"},
      {"no file name", Offer("12", "https://" + server_.host() + "/files/"), "can not find file name from download url"},
      {"no extension", Offer("12", "https://" + server_.host() + "/files/pkg"), "can not find file name from download url"},
      {"dot dot", Offer("12", "https://" + server_.host() + "/files/..%2F..%2Fx.zip"),
       "can not find file name from download url"},
      {"only an extension", Offer("12", "https://" + server_.host() + "/files/.zip"),
       "can not find file name from download url"},
      {"dots before the extension", Offer("12", "https://" + server_.host() + "/files/...zip"),
       "can not find file name from download url"},
      {"answer over 1 MiB", "{\"pad\":\"" + QByteArray(1 << 20, ' ') + "\"," + Offer("12", PackageUrl()).mid(1),
       "request error : answer larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Answer(c.answer);
    test::LogCapture log;
    const size_t before = server_.requests().size();
    Check();
    // Exactly one more request proves that the version query went out and that no download
    // followed it.
    ASSERT_EQ(server_.requests().size(), before + 1) << "only the version query";
    if (c.line) EXPECT_EQ(log.count(c.line), 1u) << log.text();
    EXPECT_EQ(GlobalSettings::Singleton()->OnlineTranslationVersion(), "11");
    EXPECT_FALSE(QFileInfo::exists(data_ + "/translations"));
  }
}

TEST_F(PackagesTest, UnreachableServiceKeepsWhatIsInstalled) {
  // Replaces the host set by SetUp with a local port where nothing is expected to listen, so the
  // query itself fails.
  GlobalSettings::Singleton()->SetTranslationHost("127.0.0.1:1");
  test::LogCapture log;
  Check();
  EXPECT_EQ(log.count("request error : Connection refused"), 1u) << log.text();
  EXPECT_EQ(GlobalSettings::Singleton()->OnlineTranslationVersion(), "11");
}

TEST_F(PackagesTest, NoServiceConfiguredMakesNoRequest) {
  // Without a host no request is possible, yet the finished signal must still come, or Check would
  // fail.
  GlobalSettings::Singleton()->SetTranslationHost("");
  test::LogCapture log;
  Check();
  EXPECT_EQ(log.count("translation service not configured"), 1u);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(PackagesTest, NewPackageIsInstalledWithoutLeftovers) {
  QDir().mkpath(data_ + "/translations");
  QFile old(data_ + "/translations/en-US.json");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // The old text differs from the packaged one, so the comparison below shows that the installed
  // file was really replaced.
  old.write("{\"old\":\"1\"}");
  old.close();
  // The German entry holds a two-byte UTF-8 character, and the file is compared byte for byte
  // after installation.
  Answer(Offer("12", PackageUrl()), Zip({{"pkg-12/en-US.json", "{\"k\":\"English\"}"},
                                          {"pkg-12/de-DE.json", "{\"k\":\"Deutsch \xc3\xa4\"}", false}}));
  Check();
  // One query and one download, in this order and with no repeats.
  EXPECT_EQ(Paths(), (std::vector<QByteArray>{kQuery, "/files/pkg-12.zip"}));
  EXPECT_EQ(ReadFile(data_ + "/translations/en-US.json"), "{\"k\":\"English\"}");
  EXPECT_EQ(ReadFile(data_ + "/translations/de-DE.json"), "{\"k\":\"Deutsch \xc3\xa4\"}");
  EXPECT_EQ(GlobalSettings::Singleton()->OnlineTranslationVersion(), "12");
  EXPECT_FALSE(QFileInfo::exists(TranslationFileDownloader::StagingFolder()));
  EXPECT_EQ(Tree(data_ + "/translations"), (QStringList{"de-DE.json", "en-US.json"}));
}

TEST_F(PackagesTest, EntriesOutsideThePackageFolderInstallNothing) {
  const QString outside = test::TestHome() + "/evil.json";
  // Where a row has two entries, the first is acceptable, so the second must cause the whole
  // package to be refused and not merely be skipped itself. The last two rows have a single entry
  // that is not in the package's own folder.
  const struct {
    const char* what;
    std::vector<zipper::test::Item> items;
  } cases[] = {
      {"directory entry", {{"pkg-12/en-US.json", "{}"}, {"pkg-12/sub/", ""}}},
      {"deeper folder", {{"pkg-12/en-US.json", "{}"}, {"pkg-12/sub/de-DE.json", "{}"}}},
      {"parent steps", {{"pkg-12/en-US.json", "{}"}, {"pkg-12/../../../evil.json", "x"}}},
      {"absolute", {{"pkg-12/en-US.json", "{}"}, {PathUtil::ToStdString(outside), "x"}}},
      {"backslashes", {{"pkg-12/en-US.json", "{}"}, {"pkg-12\\..\\..\\evil.json", "x"}}},
      {"top level", {{"en-US.json", "{}"}}},
      {"another folder", {{"pkg-13/en-US.json", "{}"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PathUtil::DelDirectory(TranslationFileDownloader::StagingFolder());
    // Taken after the staging folder is cleared and before the check, so that only files from this
    // row count as new.
    const QStringList before = Tree(test::TestHome());
    Answer(Offer("12", PackageUrl()), Zip(c.items));
    test::LogCapture log;
    Check();
    EXPECT_EQ(log.count("failed to open file : "), 1u) << log.text();
    EXPECT_EQ(GlobalSettings::Singleton()->OnlineTranslationVersion(), "11");
    EXPECT_FALSE(QFileInfo::exists(data_ + "/translations"));
    // The absolute row names exactly this path, so its absence shows that the entry's name was not
    // used as a target.
    EXPECT_FALSE(QFileInfo(outside).exists());
    ExpectNothingLeft(before);
  }
}

// Packages refused whole: over a cap, a hidden entry, a damaged entry.
TEST_F(PackagesTest, RefusedPackagesLeaveNothingBehind) {
  // A whole package behind 16 MiB of other bytes: the archive is found from its end.
  const QByteArray oversize = QByteArray(16 << 20, 'x') + Zip({{"pkg-12/en-US.json", "{}"}});
  const char* const kOversize = "fetch translation finished: 0, error code: 5, desc: answer larger than 16777216 bytes";
  // The same list serves two rows: all 5000 entries, and the first 65, which is one more than the
  // limit of 64.
  std::vector<zipper::test::Item> many;
  for (int i = 0; i < 5000; ++i) many.push_back({"pkg-12/f" + std::to_string(i) + ".json", "{}"});
  // Each entry has exactly 1048576 bytes and so does not exceed the limit for a single one; the
  // nine together do exceed what is allowed. Even uncompressed they stay below the 16 MiB download
  // limit, so the refusal comes from the unpacking side.
  std::vector<zipper::test::Item> bulky;
  for (int i = 0; i < 9; ++i) bulky.push_back({"pkg-12/b" + std::to_string(i) + ".json", std::string(1 << 20, ' ')});
  // Rows that leave out no_length get false. The file big.json has 1048577 bytes, one over the
  // entry limit. Both damaged rows expect the same log line, so a wrong declared size must not get
  // an entry past the checksum.
  const struct {
    const char* what;
    QByteArray package;
    const char* line;
    bool no_length;
  } cases[] = {
      {"5000 entries", Zip(many), "translation package refused: more than 64 entries"},
      {"65 entries", Zip(std::vector<zipper::test::Item>(many.begin(), many.begin() + 65)),
       "translation package refused: more than 64 entries"},
      {"an entry of 1 MiB and a byte", Zip({{"pkg-12/en-US.json", "{}"}, {"pkg-12/big.json", std::string((1 << 20) + 1, 0)}}),
       "translation package refused: an entry over 1048576 bytes"},
      {"9 MiB in all", Zip(bulky), "translation package refused: an entry over"},
      {"hidden entry", Zip({{"pkg-12/en-US.json", "{}"}, {"pkg-12/.hidden", "x"}}), "failed to open file : "},
      {"damaged entry", Damaged(), "failed to unzipper pkg-12/de-DE.json"},
      {"damaged entry, its size a lie", DamagedWithLyingSize(), "failed to unzipper pkg-12/de-DE.json"},
      {"a string file that is not JSON", Zip({{"pkg-12/en-US.json", "{}"}, {"pkg-12/de-DE.json", "../../de-DE.json"}}),
       "translation package refused: de-DE.json is not a string table"},
      {"a string file that is no object", Zip({{"pkg-12/en-US.json", "[\"k\"]"}}),
       "translation package refused: en-US.json is not a string table"},
      {"download over 16 MiB", oversize, kOversize},
      {"download over 16 MiB, no length given", oversize, kOversize, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Stops the test if a package could not be built, since an empty body would be refused for a
    // different reason.
    ASSERT_FALSE(c.package.isEmpty());
    const QStringList before = Tree(test::TestHome());
    Answer(Offer("12", PackageUrl()), c.package);
    // Set for each row, so the last row's setting does not depend on the order of the table.
    no_length_ = c.no_length;
    test::LogCapture log;
    Check();
    EXPECT_EQ(log.count(c.line), 1u) << log.text();
    EXPECT_EQ(GlobalSettings::Singleton()->OnlineTranslationVersion(), "11");
    EXPECT_FALSE(QFileInfo::exists(data_ + "/translations"));
    ExpectNothingLeft(before);
  }
}

// A package whose entry failed its check installs nothing, and none of it
// comes in with the next package of the same name.
TEST_F(PackagesTest, DamagedEntryNeverComesInWithALaterPackage) {
  Answer(Offer("12", PackageUrl()), Damaged());
  Check();
  EXPECT_EQ(GlobalSettings::Singleton()->OnlineTranslationVersion(), "11");
  // This package has the same address and folder name but lacks de-DE.json, so that file could
  // only come from the damaged one.
  Answer(Offer("12", PackageUrl()), Zip({{"pkg-12/en-US.json", "{\"k\":\"English\"}"}}));
  Check();
  EXPECT_EQ(GlobalSettings::Singleton()->OnlineTranslationVersion(), "12");
  EXPECT_EQ(Tree(data_ + "/translations"), QStringList{"en-US.json"});
  EXPECT_FALSE(QFileInfo::exists(TranslationFileDownloader::StagingFolder()));
}

TEST_F(PackagesTest, UnreadablePackageInstallsNothing) {
  // The download itself succeeds and the name ends in .zip, so the failure has to come from
  // opening the archive.
  Answer(Offer("12", PackageUrl()), "this is not a zip archive");
  test::LogCapture log;
  Check();
  EXPECT_EQ(log.count("failed to open zip archive : "), 1u) << log.text();
  EXPECT_EQ(GlobalSettings::Singleton()->OnlineTranslationVersion(), "11");
  EXPECT_FALSE(QFileInfo::exists(data_ + "/translations"));
}

TEST_F(PackagesTest, FailedCopyStoresNoVersion) {
  QFile blocker(data_ + "/translations");  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The package is sound and unpacks, which leaves the copy as the step that fails. Were the
  // version stored before that step, the next check would see "same version" and never install the
  // package.
  Answer(Offer("12", PackageUrl()), Zip({{"pkg-12/en-US.json", "{}"}}));
  test::LogCapture log;
  Check();
  EXPECT_EQ(log.count("failed to copy file"), 1u) << log.text();
  EXPECT_EQ(GlobalSettings::Singleton()->OnlineTranslationVersion(), "11");
  // The blocker is a plain file, so it is removed here and not left to the folder deletion in
  // SetUp.
  QFile::remove(data_ + "/translations");
}

}  // namespace
}  // namespace repair
