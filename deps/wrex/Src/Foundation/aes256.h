// Decryption of the stabiliser's encrypted configuration files: a salt that
// completes the key to 32 bytes, a padding count, then AES-256 blocks each
// encrypted on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wrex {

using ByteArray = std::vector<unsigned char>;

class Aes256 {
 public:
  explicit Aes256(const ByteArray& key);
  ~Aes256();
  Aes256(const Aes256&) = delete;
  Aes256& operator=(const Aes256&) = delete;

  void decrypt_start(uint64_t encryptedLength);
  // Appends the plain bytes that become available; returns the list's size.
  size_t decrypt_continue(const unsigned char* data, size_t length, ByteArray& plain);
  // A trailing partial block is dropped: appends nothing.
  size_t decrypt_end(ByteArray& plain) const;
  // False once a block could not be decrypted.
  bool ok() const { return ok_; }

 private:
  void check_and_decrypt_buffer(ByteArray& plain);
  void decrypt();

  ByteArray key_;
  ByteArray salt_;
  unsigned char buffer_[48] = {};
  uint8_t bufferPos_ = 0;
  uint64_t remaining_ = 0;
  bool headRead_ = false;
  bool ok_ = true;
  struct Cipher;
  std::unique_ptr<Cipher> cipher_;
};

namespace aes256 {

// The key the configuration files were encrypted with; taken from the
// application's settings once at start-up. Later calls change nothing.
void SetConfiguredKey(const std::string& key);

// 0 when the plain file was written; 1 when the key is refused, a file cannot
// be opened or the output cannot be written (no output is left then).
int Decrypt(const char* key, const char* inputPath, const char* outputPath);

}  // namespace aes256
}  // namespace wrex
