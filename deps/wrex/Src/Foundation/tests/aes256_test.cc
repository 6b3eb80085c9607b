/*
 * Builds encrypted files from seeded noise, runs them through the library and compares the result
 * with what the openssl command makes of the same blocks. The test key fills all 32 bytes, so the
 * files carry no salt and begin with the padding count. The configured key and the file size limit
 * belong to the whole process, so tests that need their own state fork a child and read its exit
 * status.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "aes256.h"
#include "temp_dir.h"

extern char** environ;

namespace wrex {
namespace {

// Exactly 32 characters; a shorter key would make the library expect salt bytes that these tests
// don't write.
const char kKey[] = "0123456789abcdefghijklmnopqrstuv";
using Bytes = std::vector<unsigned char>;

// The process's own folder (ending in "/"), removed at its exit; the forked children leave by _exit.
std::string TestDir() {
  static const fftest::TempDir dir;
  return dir.Path("");
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(gen());
  return bytes;
}

// Encrypts whole blocks as the encryptor of the configuration files does.
Bytes EncryptBlocks(const Bytes& plainBlocks) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(kKey), nullptr);
  // Without padding the output is as long as the input, and whole blocks leave nothing for a final
  // call to flush.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(plainBlocks.size() + 16);
  int n = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, plainBlocks.data(), static_cast<int>(plainBlocks.size()));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Decrypts the cipher blocks with Debian's openssl command, independently of the library.
Bytes OpensslDecrypt(const Bytes& blocks) {
  const std::string in = TestDir() + "blocks", out = TestDir() + "openssl-plain";
  WriteFile(in, blocks);
  std::string hex;
  // The command takes its key as hex digits, so the character '0' becomes "30".
  for (const char* c = kKey; *c; ++c) {
    char buf[3];
    snprintf(buf, sizeof(buf), "%02x", static_cast<unsigned char>(*c));
    hex += buf;
  }
  const char* argv[] = {"openssl", "enc", "-d", "-aes-256-ecb", "-nopad", "-K", hex.c_str(),
                        "-in", in.c_str(), "-out", out.c_str(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawnp(&pid, "openssl", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int status = 0;
  // The output file is complete only once the command has ended, so the wait must come before the
  // read.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return ReadFile(out);
}

// First in the file, so that a direct run reaches it before any test sets the key.
TEST(Aes256KeyTest, WithoutConfiguredKeyEveryCallIsRefused) {
  const std::string in = TestDir() + "nokey-in", out = TestDir() + "nokey-out";
  // A lone padding count of 0 is a valid file that decrypts to nothing, so a refusal here can come
  // only from the key.
  WriteFile(in, Bytes{0});
  const pid_t child = fork();  // a process that never set the key
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool refused = aes256::Decrypt(kKey, in.c_str(), out.c_str()) == 1 &&
                         aes256::Decrypt("", in.c_str(), out.c_str()) == 1 && !Exists(out);
    // Even an empty key uses up the one setting, so the real key set next has no effect and
    // Decrypt still refuses it.
    aes256::SetConfiguredKey("");
    aes256::SetConfiguredKey(kKey);  // the first setting stays
    // The result travels as the exit status, because a failed expectation inside the child would
    // not be recorded in the parent.
    _exit(refused && aes256::Decrypt(kKey, in.c_str(), out.c_str()) == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Sets the key for the whole process before the first test of this suite; the test without a key
// stays outside this fixture for that reason.
class Aes256Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { aes256::SetConfiguredKey(kKey); }
};

TEST_F(Aes256Test, DecryptsAgainstOpenssl) {
  // The last row holds 196625 blocks, or 3146000 bytes, so it needs several reads of 1 MiB. The
  // one-byte head shifts the blocks, and each full read ends inside one.
  const struct {
    const char* name;
    size_t blocks;
    unsigned padding;
    size_t trailing;  // bytes of a partial block after the last whole one
    bool emptyFile;
  } table[] = {
      {"empty file", 0, 0, 0, true},
      {"head only", 0, 0, 0, false},
      {"one block, P 0", 1, 0, 0, false},
      {"several blocks, P 0", 7, 0, 0, false},
      {"P 5", 3, 5, 0, false},
      {"P 15", 2, 15, 0, false},
      {"partial last block dropped", 4, 3, 9, false},
      {"P beyond the data wraps", 2, 200, 0, false},
      {"several MiB, many chunks", 3 * 65536 + 17, 7, 0, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const Bytes blocks = EncryptBlocks(Noise(row.blocks * 16, static_cast<uint32_t>(row.blocks + row.padding)));
    Bytes file;
    // The empty file lacks even the padding count; Decrypt still returns 0 and leaves an empty
    // output.
    if (!row.emptyFile) {
      file.push_back(static_cast<unsigned char>(row.padding));
      file.insert(file.end(), blocks.begin(), blocks.end());
      const Bytes tail = Noise(row.trailing, 99);
      file.insert(file.end(), tail.begin(), tail.end());
    }
    // Rows share both paths, so a shorter result must replace a longer one: 112 bytes from seven
    // blocks are followed by 43 from "P 5".
    const std::string in = TestDir() + "enc", out = TestDir() + "plain";
    WriteFile(in, file);
    ASSERT_EQ(aes256::Decrypt(kKey, in.c_str(), out.c_str()), 0);

    Bytes expected = row.blocks ? OpensslDecrypt(blocks) : Bytes();
    ASSERT_EQ(expected.size(), row.blocks * 16);
    // Plain length is file length − 1 − P, unless P exceeds the data (then every block).
    const size_t declared = file.size() >= 1 + row.padding ? file.size() - 1 - row.padding : SIZE_MAX;
    // With 4 blocks, P 3 and 9 trailing bytes the file has 74 bytes and declares 70, but whole
    // blocks give only 64, so nothing is cut.
    if (declared < expected.size()) expected.resize(declared);
    EXPECT_EQ(ReadFile(out), expected);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// The file is 1 + 320 bytes with a count of 4, so 316 plain bytes are due. Pieces of 7 bytes don't
// line up with 16-byte blocks, which makes blocks span several calls.
TEST_F(Aes256Test, StreamingInPiecesGivesTheSameBytes) {
  const Bytes blocks = EncryptBlocks(Noise(16 * 20, 3));
  Bytes file{4};
  file.insert(file.end(), blocks.begin(), blocks.end());
  Aes256 aes(Bytes(kKey, kKey + 32));
  Bytes whole, pieces;
  aes.decrypt_start(file.size());
  aes.decrypt_continue(file.data(), file.size(), whole);
  aes.decrypt_start(file.size());  // forgets the head and any partial block
  for (size_t i = 0; i < file.size(); i += 7) {
    Bytes part;
    aes.decrypt_continue(file.data() + i, std::min<size_t>(7, file.size() - i), part);
    pieces.insert(pieces.end(), part.begin(), part.end());
  }
  EXPECT_EQ(aes.decrypt_end(pieces), pieces.size());
  EXPECT_EQ(whole, pieces);
  Bytes expected = OpensslDecrypt(blocks);
  expected.resize(file.size() - 1 - 4);
  EXPECT_EQ(whole, expected);
}

// The key with an extra character matters because Aes256 would use just its first 32 bytes and
// decrypt normally; the comparison of the full strings is what refuses it. The last row fails in
// open, since a regular file can't act as a folder.
TEST_F(Aes256Test, RefusedKeysAndFilesCreateNoOutput) {
  const std::string in = TestDir() + "refuse-in";
  WriteFile(in, Bytes{0});
  const struct {
    const char* name;
    const char* key;
    std::string input, output;
  } table[] = {
      {"upper case", "0123456789ABCDEFGHIJKLMNOPQRSTUV", in, TestDir() + "r1"},
      {"extra character", "0123456789abcdefghijklmnopqrstuvw", in, TestDir() + "r2"},
      {"shorter", "0123456789abcdefghijklmnopqrstu", in, TestDir() + "r3"},
      {"empty", "", in, TestDir() + "r4"},
      {"null", nullptr, in, TestDir() + "r5"},
      {"missing input", kKey, TestDir() + "none", TestDir() + "r6"},
      {"output below a regular file", kKey, in, in + "/below"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(aes256::Decrypt(row.key, row.input.c_str(), row.output.c_str()), 1);
    EXPECT_FALSE(Exists(row.output));
  }
  // A refused call must leave the input as it was, including when the output path lies below it.
  EXPECT_EQ(ReadFile(in), Bytes{0});
}

// A child with a small file size limit: the write fails, nothing is left.
TEST_F(Aes256Test, WriteFailureLeavesNoFile) {
  const Bytes blocks = EncryptBlocks(Noise(16 * 8192, 5));
  Bytes file{0};
  file.insert(file.end(), blocks.begin(), blocks.end());
  const std::string in = TestDir() + "big", out = TestDir() + "big-plain";
  WriteFile(in, file);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring the signal makes a write past the limit fail with an error instead of ending the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    // The plain data is 131072 bytes, twice the limit, so part of it reaches the file before a
    // write fails; that part is what Decrypt has to remove.
    rlimit limit{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(aes256::Decrypt(kKey, in.c_str(), out.c_str()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(Exists(out));
}

}  // namespace
}  // namespace wrex
