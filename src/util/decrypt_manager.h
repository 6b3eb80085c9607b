// Hands out a plain temporary copy of one encrypted configuration file,
// decrypted on first demand and deleted with the manager.
#pragma once

#include <QString>
#include <mutex>

namespace repair {

class DecryptManager {
 public:
  DecryptManager(const QString& encryptFilePath, const QString& key);
  ~DecryptManager();  // deletes only a copy this manager made
  DecryptManager(const DecryptManager&) = delete;
  DecryptManager& operator=(const DecryptManager&) = delete;

  QString GetDecryptFilePath();
  void DoDecrypt();

 private:
  QString key_;
  QString encrypt_file_path_;
  QString decrypt_file_path_;
  bool ownsCopy_ = false;
  std::mutex mutex_;
};

}  // namespace repair
