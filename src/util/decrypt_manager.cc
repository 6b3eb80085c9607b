#include "util/decrypt_manager.h"

#include <QFile>
#include <QFileInfo>

#include "aes256.h"
#include "util/path_util.h"
#include "util/useful_tool.h"

namespace repair {

DecryptManager::DecryptManager(const QString& encryptFilePath, const QString& key)
    : key_(key), encrypt_file_path_(encryptFilePath) {}

DecryptManager::~DecryptManager() {
  if (ownsCopy_ && !decrypt_file_path_.isEmpty() && decrypt_file_path_ != encrypt_file_path_)
    QFile::remove(decrypt_file_path_);
}

QString DecryptManager::GetDecryptFilePath() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (decrypt_file_path_.isEmpty() || !QFileInfo::exists(decrypt_file_path_)) DoDecrypt();
  return decrypt_file_path_;
}

void DecryptManager::DoDecrypt() {
  if (key_.isEmpty() || encrypt_file_path_.isEmpty()) {
    decrypt_file_path_ = encrypt_file_path_;  // used as it is
    ownsCopy_ = false;
    return;
  }
  const QByteArray key = key_.toUtf8();
  const QByteArray input = encrypt_file_path_.toLocal8Bit();
  decrypt_file_path_ = PathUtil::GetTempDirPath() + "/" + UsefulTool::NewUuid();
  ownsCopy_ = true;
  const QByteArray output = decrypt_file_path_.toLocal8Bit();
  // A failed decryption leaves no file at the planned path, so the next call tries again.
  if (wrex::aes256::Decrypt(key.constData(), input.constData(), output.constData()) != 0)
    QFile::remove(decrypt_file_path_);
}

}  // namespace repair
