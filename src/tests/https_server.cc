/*
 * Runs a TLS listener on a thread of its own, cuts the incoming bytes into HTTP requests and
 * writes the answer that the test's handler returns. The handler, the recorded requests, the
 * answer times and the connection count lie in one state object, shared by the test and server
 * threads under its mutex. The listener is created by the test thread, moved to the server thread
 * and from then on used and deleted only there. Certificates come from the openssl tool, and a
 * small log reader lets tests search the program's log.
 */
#include "https_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <fstream>
#include <mutex>
#include <sstream>

#include "llog.h"
#include "test_home.h"

namespace repair::test {

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

namespace {

// Waits up to a minute for the tool. If it fails, both paths come back empty. The subjectAltName
// entry is needed because clients check the IP address they connect to against it.
Certificate MakeCertificate(const QString& name) {
  const QString folder = NewFolder("cert-" + name);
  Certificate made{folder + "/cert.pem", folder + "/key.pem"};
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", made.key, "-out", made.cert,
                            "-days", "3", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return Certificate{};
  return made;
}

}  // namespace

// The first call changes the default TLS configuration of the whole process. Clients that take up
// the default afterwards accept this certificate, so the call has to come before their
// connections.
const Certificate& TrustedCertificate() {
  static const Certificate certificate = [] {
    Certificate made = MakeCertificate("trusted");
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(made.cert);
    QSslConfiguration::setDefaultConfiguration(config);
    return made;
  }();
  return certificate;
}

const Certificate& UntrustedCertificate() {
  static const Certificate certificate = MakeCertificate("untrusted");
  return certificate;
}

// Held by shared_ptr, since the listener and its pending answers refer to it as well. The mutex
// guards all the other members.
struct HttpsServer::State {
  mutable std::mutex mutex;
  Handler handler = [](const HttpRequest&) { return HttpAnswer{}; };
  std::vector<HttpRequest> requests;
  std::vector<qint64> answers;
  size_t connections = 0;
};

namespace {

class Listener : public QTcpServer {
 public:
  Listener(std::shared_ptr<HttpsServer::State> state, const Certificate& certificate) : state_(std::move(state)) {
    QFile cert(certificate.cert), key(certificate.key);
    cert.open(QIODevice::ReadOnly);
    key.open(QIODevice::ReadOnly);
    cert_ = QSslCertificate(cert.readAll());
    key_ = QSslKey(key.readAll(), QSsl::Rsa);
  }

 protected:
  void incomingConnection(qintptr handle) override {
    {
      // Counted before the handshake starts, so a client that rejects the certificate is still
      // seen.
      std::lock_guard<std::mutex> lock(state_->mutex);
      ++state_->connections;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
      delete socket;
      return;
    }
    socket->setLocalCertificate(cert_);
    socket->setPrivateKey(key_);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { Read(socket); });
    // A closed socket deletes itself through its event loop, which also ends the timers that
    // belong to it.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
  }

 private:
  void Read(QSslSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // One read may bring part of a request or several at once. An incomplete request stays in the
    // buffer until the next readyRead, and the loop goes on while whole requests remain.
    for (;;) {
      const int end = buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QList<QByteArray> lines = buffer.left(end).split('\n');
      HttpRequest request;
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.path = first.value(1);
      for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
      }
      const int length = request.headers.value("content-length", "0").toInt();
      // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes with a content length of 20
      // needs 124 bytes in the buffer.
      if (buffer.size() < end + 4 + length) return;
      request.body = buffer.mid(end + 4, length);
      buffer.remove(0, end + 4 + length);
      request.receivedMs = NowMs();
      HttpAnswer answer;
      {
        // The handler runs with the mutex held, and the mutex is not recursive. A handler that
        // calls requests(), setHandler() or another locking method of the same server would block
        // forever.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->requests.push_back(request);
        answer = state_->handler(request);
      }
      if (answer.silent) continue;
      // Captures the state and the answer by value because a delayed call runs after this loop has
      // moved on.
      auto write = [state = state_, socket, answer] {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\nContent-Type: application/json\r\n";
        if (answer.noLength || answer.endless)
          head += "Connection: close\r\n\r\n";
        else
          head += "Content-Length: " + QByteArray::number(answer.body.size() * (answer.truncated ? 2 : 1)) +
                  "\r\nConnection: keep-alive\r\n\r\n";
        socket->write(head + answer.body);
        // The head announced twice the body, so "{}" promises 4 bytes and sends 2.
        // disconnectFromHost() still sends what is queued before it closes.
        if (answer.truncated) socket->disconnectFromHost();
        if (answer.endless) {
          // More spaces whenever the last have gone out, until the client closes.
          auto* more = new QTimer(socket);
          connect(more, &QTimer::timeout, socket, [socket] {
            // Counts both encrypted and plain bytes waiting, and adds 64 KiB only while less than
            // 1 MiB is queued, so a slow client does not make memory grow without end.
            const qint64 queued = socket->encryptedBytesToWrite() + socket->bytesToWrite();
            if (socket->state() == QAbstractSocket::ConnectedState && queued < (1 << 20))
              socket->write(QByteArray(64 << 10, ' '));
          });
          more->start(1);
        }
        if (answer.noLength) socket->disconnectFromHost();
        std::lock_guard<std::mutex> lock(state->mutex);
        // Marks when the answer was handed to the socket, not when the client received it.
        state->answers.push_back(NowMs());
      };
      if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, socket, write);
      else
        write();
    }
  }

  std::shared_ptr<HttpsServer::State> state_;
  QSslCertificate cert_;
  QSslKey key_;
  QHash<QSslSocket*, QByteArray> buffers_;
};

}  // namespace

struct HttpsServer::Runner {
  QThread thread;
  // The listener's base: its own class is this file's alone.
  QTcpServer* listener = nullptr;
  quint16 port = 0;
};

HttpsServer::HttpsServer(const Certificate& certificate)
    : state_(std::make_shared<State>()), runner_(new Runner) {
  Runner* runner = runner_.get();
  // The thread must run before the blocking call below, which waits for its event loop.
  runner->thread.start();
  auto* listener = new Listener(state_, certificate);
  // Only an object without a parent can be moved to another thread, so the listener is created
  // without one.
  listener->moveToThread(&runner->thread);
  QMetaObject::invokeMethod(
      listener, [listener, runner] {
        // Port 0 lets the system pick a free port. The blocking call returns after the port is
        // stored, so host() can read it without a lock.
        listener->listen(QHostAddress::LocalHost, 0);
        runner->port = listener->serverPort();
      },
      Qt::BlockingQueuedConnection);
  runner->listener = listener;
}

HttpsServer::~HttpsServer() {
  Runner* runner = runner_.get();
  // Sockets and timers are children of the listener and must be destroyed on their own thread, so
  // this comes before the thread's event loop is told to quit.
  QMetaObject::invokeMethod(runner->listener, [runner] { delete runner->listener; }, Qt::BlockingQueuedConnection);
  runner->thread.quit();
  runner->thread.wait(10000);
}

QString HttpsServer::host() const {
  return "127.0.0.1:" + QString::number(runner_->port);
}

void HttpsServer::setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->handler = std::move(handler);
}

std::vector<HttpRequest> HttpsServer::requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

size_t HttpsServer::connections() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->connections;
}

std::vector<qint64> HttpsServer::answerTimes() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->answers;
}

bool HttpsServer::waitForRequests(size_t count, int timeout_ms) const {
  return QTest::qWaitFor([&] { return requests().size() >= count; }, timeout_ms);
}

LogCapture::LogCapture() {
  static int counter = 0;
  // The counter gives each capture in the process a file name of its own.
  path_ = NewFolder("log").toStdString() + "/capture-" + std::to_string(++counter) + ".log";
  zor::LLog::Instance().DupLogToFile(path_, false);
}

std::string LogCapture::text() const {
  std::ifstream in(path_);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

size_t LogCapture::count(const std::string& needle) const {
  const std::string all = text();
  size_t n = 0;
  // Matches do not overlap: "aa" is found twice in "aaaa". The needle must not be empty, as the
  // search moves on by its length.
  for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace repair::test
