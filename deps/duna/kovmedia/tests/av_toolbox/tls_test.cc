// https sources verify their peer: an untrusted certificate, or a trusted one issued for
// another host, is refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/iosource/avio_source.h"
#include "fixture.h"
#include "media_fixtures.h"

namespace zor {
namespace {

// Binds to port 0 so that the kernel picks a port, reads the number back and closes the socket,
// which leaves the port for openssl to bind.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Makes a plain TCP connection with no TLS handshake, so it shows that something is listening, not
// that the certificate works.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

// openssl's test server with a fresh self-signed certificate for `name` (an IP:... or DNS:...
// subject alternative name), serving the files of a folder.
class SelfSignedHttpsServer {
 public:
  SelfSignedHttpsServer(const fftest::TempDir& dir, const std::string& name) : dir_(dir) {
    const std::string tag = name.substr(name.find(':') + 1);
    cert_ = dir.Path("cert-" + tag + ".pem");
    const std::string key = dir.Path("key-" + tag + ".pem");
    // The key is left unencrypted (-nodes) so that the server can start without asking for a
    // passphrase. The full name, with its IP: or DNS: prefix, goes into the subject alternative
    // name.
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                             "-subj /CN=" + tag + " -addext subjectAltName=" + name + " -keyout '" + key +
                             "' -out '" + cert_ + "' >/dev/null 2>&1";
    // Leaving here keeps ready_ false and pid_ at -1, so the destructor has no process to stop.
    if (std::system(make.c_str()) != 0) return;
    port_ = FreePort();
    pid_ = fork();
    if (pid_ == 0) {
      // With -WWW openssl serves paths relative to its working directory, so the child moves into
      // the folder first.
      if (chdir(dir.Path("").c_str()) != 0) _exit(127);
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(), "-cert", cert_.c_str(),
             "-key", key.c_str(), static_cast<char*>(nullptr));
      // Reached only when exec failed; the child must not go on running the test program.
      _exit(127);
    }
    // Wait for the listening socket (bounded; the server normally needs milliseconds).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts(port_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asked once more, because the loop also ends when the deadline passes.
    ready_ = Accepts(port_);
  }
  ~SelfSignedHttpsServer() {
    // The check matters: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child and makes sure it is gone before the test's TempDir, declared earlier and
      // so destroyed later, goes away.
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  std::string Url(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  const std::string& cert() const { return cert_; }

 private:
  const fftest::TempDir& dir_;
  std::string cert_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(TlsTest, UntrustedPeerIsRefusedAndATrustedOneRead) {
  fftest::TempDir dir;
  ASSERT_TRUE(fftest::WriteAll(dir.Path("raw.h264"), fftest::ReadAll(test::Fixtures().raw_h264)));
  // The certificate names the very address in the URL, so the refusals below come from missing
  // trust and not from a wrong host.
  SelfSignedHttpsServer server(dir, "IP:127.0.0.1");
  ASSERT_TRUE(server.ready()) << "openssl test server did not start";

  AVIOSource untrusted(server.Url("raw.h264"), true);
  uint8_t buf[64];
  // The refusal shows as a negative result of the first read.
  EXPECT_LT(untrusted.Read(buf, sizeof(buf)), 0);

  AVDemuxer refused(server.Url("raw.h264"));
  EXPECT_LT(refused.Open(nullptr, nullptr), 0);

  // The same server is read once its certificate is the trusted one.
  std::map<std::string, std::string> options = {{"ca_file", server.cert()}};
  AVDemuxer trusted(server.Url("raw.h264"));
  ASSERT_EQ(trusted.Open(&options, nullptr), 0);
  std::shared_ptr<KOVPacket> pkt;
  // Fetching a packet shows that media data arrives, beyond a completed handshake.
  EXPECT_EQ(trusted.NextPacket(pkt), 0);
}

TEST(TlsTest, TrustedCertificateForAnotherHostIsRefused) {
  fftest::TempDir dir;
  ASSERT_TRUE(fftest::WriteAll(dir.Path("raw.h264"), fftest::ReadAll(test::Fixtures().raw_h264)));
  SelfSignedHttpsServer server(dir, "DNS:elsewhere.invalid");
  ASSERT_TRUE(server.ready()) << "openssl test server did not start";

  std::map<std::string, std::string> options = {{"ca_file", server.cert()}};
  AVDemuxer wrongHost(server.Url("raw.h264"));
  EXPECT_LT(wrongHost.Open(&options, nullptr), 0);
}

}  // namespace
}  // namespace zor
