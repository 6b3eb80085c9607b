/*
 * Checks the life of the decrypted copy that DecryptManager makes from an encrypted file: made on
 * request, reused while it exists, deleted with the manager. Each test writes its own encrypted
 * file with the shared key, asks a manager for a path and looks at what is on disk. Inner scopes
 * end the manager early, so that the effects of its destructor can be checked.
 */
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

#include "aes256.h"
#include "encrypted_config.h"
#include "test_home.h"
#include "util/decrypt_manager.h"
#include "util/path_util.h"

namespace repair {
namespace {

// 32 characters, the key length of AES-256 in bytes.
const char kKey[] = "abcdefghijklmnopqrstuvwxyz012345";

// Writes a file in the encrypted layout.
QString MakeEncrypted(const QByteArray& plain) {
  const QString path = test::NewFolder("data") + "/019e11ca";
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(test::EncryptConfig(plain, kKey));
  return path;
}

// A file that can't be opened reads as empty, so comparing with non-empty text also proves that
// the file is there.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DecryptManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { wrex::aes256::SetConfiguredKey(kKey); }
  const QByteArray plain_ = "%YAML:1.0\nCamera.fps: 30\n";
};

TEST_F(DecryptManagerTest, DecryptsOnceAndDeletesTheCopy) {
  const QString encrypted = MakeEncrypted(plain_);
  QString copy;
  {
    DecryptManager manager(encrypted, kKey);
    copy = manager.GetDecryptFilePath();
    EXPECT_TRUE(copy.startsWith(PathUtil::GetTempDirPath() + "/"));
    EXPECT_EQ(Read(copy), plain_);
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // A second call finds the copy: a new decryption would take a new name.
    EXPECT_EQ(manager.GetDecryptFilePath(), copy);

    // With the copy gone, the remembered path is no longer enough: the manager has to decrypt
    // again.
    QFile::remove(copy);
    const QString again = manager.GetDecryptFilePath();
    EXPECT_NE(again, copy);
    EXPECT_EQ(Read(again), plain_);
    copy = again;
  }
  EXPECT_FALSE(QFile::exists(copy));
  EXPECT_TRUE(QFile::exists(encrypted));
}

TEST_F(DecryptManagerTest, ConcurrentCallsDecryptOnce) {
  const QString encrypted = MakeEncrypted(QByteArray(100000, 'v'));
  DecryptManager manager(encrypted, kKey);
  std::vector<QString> paths(4);
  std::vector<std::thread> threads;
  // Each thread writes its own element, so the vector needs no lock; i is captured by value
  // because the loop goes on changing it.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { paths[i] = manager.GetDecryptFilePath(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<QString>(paths.begin(), paths.end()).size(), 1u);
  EXPECT_EQ(Read(paths[0]), QByteArray(100000, 'v'));
}

TEST_F(DecryptManagerTest, EmptyKeyHandsOutTheFileItself) {
  const QString encrypted = MakeEncrypted(plain_);
  {
    DecryptManager manager(encrypted, "");
    // The path handed out is the original here, so the destructor must not delete it as it would a
    // copy.
    EXPECT_EQ(manager.GetDecryptFilePath(), encrypted);
  }
  EXPECT_TRUE(QFile::exists(encrypted));
}

TEST_F(DecryptManagerTest, FailuresLeaveNothingAndRetry) {
  const QString encrypted = MakeEncrypted(plain_);
  {
    DecryptManager wrongKey(encrypted, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    const QString first = wrongKey.GetDecryptFilePath();
    // A failed decryption still returns a path, but no file is there: callers must test for the
    // file, not for an empty string.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_NE(wrongKey.GetDecryptFilePath(), first);  // tried again under a new name
  }
  {
    DecryptManager missing(encrypted + ".none", kKey);
    EXPECT_FALSE(QFile::exists(missing.GetDecryptFilePath()));
  }
  { DecryptManager unused(encrypted, kKey); }  // never decrypted: deletes nothing
  EXPECT_TRUE(QFile::exists(encrypted));
}

}  // namespace
}  // namespace repair
