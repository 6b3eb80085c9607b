/*
 * Pads the text with zeros to whole AES blocks, encrypts it with AES-256-ECB and puts the padding
 * count in front as one byte.
 */
#include "encrypted_config.h"

#include <openssl/evp.h>

namespace repair::test {

QByteArray EncryptConfig(const QByteArray& plain, const QByteArray& key) {
  QByteArray padded = plain;
  // 20 bytes get 12 of padding; the outer modulo turns 16 into 0 for 32 bytes.
  const int padding = (16 - padded.size() % 16) % 16;
  padded.append(padding, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                     nullptr);
  // The blocks are already full, and OpenSSL's own padding stays off.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  QByteArray cipher(padded.size() + 16, '\0');
  int n = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                    reinterpret_cast<const unsigned char*>(padded.constData()), padded.size());
  EVP_CIPHER_CTX_free(ctx);
  cipher.truncate(n);
  return QByteArray(1, static_cast<char>(padding)) + cipher;
}

}  // namespace repair::test
