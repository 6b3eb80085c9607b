// A small HTTPS server on 127.0.0.1 for tests: it runs on its own thread,
// records every request and answers as the test tells it.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace repair::test {

struct HttpRequest {
  QByteArray method;
  QByteArray path;
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
  qint64 receivedMs = 0;
};

struct HttpAnswer {
  int status = 200;
  QByteArray body = "{}";
  int delayMs = 0;
  bool silent = false;  // never answer
  bool noLength = false;  // no Content-Length: the body ends as the connection closes
  bool endless = false;   // no Content-Length, and the body goes on until the client closes
  bool truncated = false; // twice the body's length announced, the body sent, then the connection closed
};

struct Certificate {
  QString cert;
  QString key;
};

// Self-signed for 127.0.0.1, made once per process with `openssl req`.
// The trusted one is added to the process's default TLS configuration.
const Certificate& TrustedCertificate();
const Certificate& UntrustedCertificate();

class HttpsServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;
  explicit HttpsServer(const Certificate& certificate = TrustedCertificate());
  ~HttpsServer();

  // "127.0.0.1:<port>"
  QString host() const;
  void setHandler(Handler handler);
  std::vector<HttpRequest> requests() const;
  // Connections accepted, also those whose TLS handshake then failed.
  size_t connections() const;
  // Times at which answers were written, in the order written.
  std::vector<qint64> answerTimes() const;
  // Runs the calling thread's events until the count is reached or the time is up.
  bool waitForRequests(size_t count, int timeout_ms) const;

  struct State;
  struct Runner;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<Runner> runner_;
};

qint64 NowMs();

// Reads the program log written from now on (duplicated into a file).
class LogCapture {
 public:
  LogCapture();
  std::string text() const;
  size_t count(const std::string& needle) const;

 private:
  std::string path_;
};

}  // namespace repair::test
