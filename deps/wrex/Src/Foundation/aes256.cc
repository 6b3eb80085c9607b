/*
 * Streams an encrypted file through in fixed chunks: Decrypt checks the key, opens both files,
 * hands the length to decrypt_start, then passes each chunk to decrypt_continue and writes what
 * comes back. Bytes gather in buffer_, first for the head and then for one cipher block at a time,
 * so a block may straddle two chunks. A failed cipher step stays in ok_ until the next
 * decrypt_start, and Decrypt tests it before it writes.
 */
#include "aes256.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "llog.h"

namespace wrex {

namespace {
constexpr size_t kKeyBytes = 32;
constexpr size_t kBlock = 16;
constexpr size_t kChunk = 1048576;
}  // namespace

// One AES-256 block step through OpenSSL, keyed by key + salt once the head is read.
struct Aes256::Cipher {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~Cipher() { EVP_CIPHER_CTX_free(ctx); }
};

// A key beyond 32 bytes is cut; a shorter one leaves the rest to the salt, so 20 key bytes mean a
// 12-byte salt. salt_ is sized from key_, which must stay declared before it.
Aes256::Aes256(const ByteArray& key)
    : key_(key.begin(), key.begin() + std::min(key.size(), kKeyBytes)),
      salt_(kKeyBytes - key_.size(), 0),
      cipher_(new Cipher) {}

// Defined here because unique_ptr can destroy Cipher only where that type is complete.
Aes256::~Aes256() = default;

void Aes256::decrypt_start(uint64_t encryptedLength) {
  std::fill(salt_.begin(), salt_.end(), 0);
  // Counts the plain bytes still owed; the head later takes off the padding byte and its count.
  // With a 32-byte key, 49 file bytes and a count of 5 leave 49 - 6 = 43.
  remaining_ = encryptedLength - salt_.size();
  bufferPos_ = 0;
  headRead_ = false;
  ok_ = true;
}

size_t Aes256::decrypt_continue(const unsigned char* data, size_t length, ByteArray& plain) {
  for (size_t i = 0; i < length; ++i) {
    buffer_[bufferPos_++] = data[i];
    check_and_decrypt_buffer(plain);
  }
  return plain.size();
}

size_t Aes256::decrypt_end(ByteArray& plain) const { return plain.size(); }

void Aes256::check_and_decrypt_buffer(ByteArray& plain) {
  if (!headRead_) {
    const size_t s = salt_.size();
    if (bufferPos_ < s + 1) return;
    std::copy(buffer_, buffer_ + s, salt_.begin());
    const uint8_t padding = buffer_[s];
    remaining_ -= static_cast<uint64_t>(padding) + 1;  // wraps when the count exceeds the data
    bufferPos_ = 0;
    headRead_ = true;
    ByteArray cipherKey = key_;
    cipherKey.insert(cipherKey.end(), salt_.begin(), salt_.end());
    // Padding is off so that each 16-byte update returns its 16 bytes at once instead of holding
    // back the last block.
    ok_ = EVP_DecryptInit_ex(cipher_->ctx, EVP_aes_256_ecb(), nullptr, cipherKey.data(), nullptr) == 1 &&
          EVP_CIPHER_CTX_set_padding(cipher_->ctx, 0) == 1;
    OPENSSL_cleanse(cipherKey.data(), cipherKey.size());
    return;
  }
  if (bufferPos_ < kBlock) return;
  decrypt();
  // The last block may be cut short: 43 owed bytes come out as 16, 16 and 11.
  for (size_t i = 0; i < kBlock && remaining_ > 0; ++i, --remaining_) plain.push_back(buffer_[i]);
  bufferPos_ = 0;
}

void Aes256::decrypt() {
  unsigned char out[kBlock * 2];
  int n = 0;
  if (!ok_ || EVP_DecryptUpdate(cipher_->ctx, out, &n, buffer_, static_cast<int>(kBlock)) != 1 ||
      n != static_cast<int>(kBlock)) {
    ok_ = false;
    return;
  }
  std::memcpy(buffer_, out, kBlock);
}

namespace aes256 {

namespace {

std::once_flag keyOnce;
std::string& ConfiguredKey() {
  static std::string key;
  return key;
}

// write may take fewer bytes than asked or be interrupted, so it repeats for the rest; a result of
// 0 counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void SetConfiguredKey(const std::string& key) {
  std::call_once(keyOnce, [&] { ConfiguredKey() = key; });
}

int Decrypt(const char* key, const char* inputPath, const char* outputPath) {
  // An empty configured key never decrypts.
  const std::string& configured = ConfiguredKey();
  // Null is tested first, since comparing a std::string with it is undefined. Refusal comes before
  // either file is opened.
  if (key == nullptr || configured.empty() || configured != key) {
    LOG(3) << "The input key is incorrect";
    return 1;
  }
  Aes256 aes(ByteArray(key, key + std::strlen(key)));
  FILE* in = std::fopen(inputPath, "rb");
  if (in == nullptr) {
    LOG(3) << "Cannot read file";
    return 1;
  }
  const int out = open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    LOG(3) << "Cannot write file";
    std::fclose(in);
    return 1;
  }
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  LOG(1) << "File bytes is: " << size;
  aes.decrypt_start(static_cast<uint64_t>(size < 0 ? 0 : size));

  bool failed = size < 0;
  std::vector<unsigned char> chunk(kChunk);
  ByteArray plain;
  while (!failed) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
    LOG(1) << "Read bytes: " << n;
    if (n == 0) break;
    plain.clear();
    aes.decrypt_continue(chunk.data(), n, plain);
    failed = !aes.ok() || !WriteAll(out, plain.data(), plain.size());
  }
  if (std::ferror(in)) failed = true;
  plain.clear();
  aes.decrypt_end(plain);
  std::fclose(in);
  // close can report a write error that was delayed until then.
  if (close(out) != 0) failed = true;
  if (failed) {
    // A truncated copy must never pass for the plain file.
    LOG(3) << "Cannot write file";
    unlink(outputPath);
    return 1;
  }
  LOG(1) << "Finish decrypt!";
  return 0;
}

}  // namespace aes256
}  // namespace wrex
