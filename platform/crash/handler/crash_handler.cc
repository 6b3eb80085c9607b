// The crash handler process. It takes the reports that crashing processes
// leave in the database's pending folder, annotates them, and uploads the
// completed reports when uploads are on and an upload address is given.
//   crash_handler --database=DIR [--metrics-dir=DIR] [--url=URL]
//                 [--annotation=KEY=VALUE]... [--ca-bundle=FILE]
//                 [--handshake-fd=N] [--annotations-fd=N] [--no-rate-limit]
// --annotations-fd names a pipe of "KEY=VALUE" records, each ended by a NUL,
// read to its end at start: annotations that must not show on a command line.
// On the channel each line "crash <id>" names a pending report; the answer
// "done" comes once the report is complete. The handler ends when the
// channel closes.
#include <QMap>
#include <QString>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "crash_report_database.h"
#include "report_uploader.h"

namespace {

struct Options {
  QString database;
  QString url;
  QString ca_bundle;
  QMap<QString, QString> annotations;
  int channel = -1;
};

// Bounds what a pipe of annotations may hold.
constexpr size_t kMaxAnnotationBytes = 1 << 20;

bool ReadAnnotations(int fd, QMap<QString, QString>* annotations) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, size_t(n));
    if (bytes.size() > kMaxAnnotationBytes) return false;
  }
  close(fd);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    const QString record = QString::fromUtf8(bytes.data() + start, int(end - start));
    const int eq = record.indexOf('=');
    if (eq > 0) (*annotations)[record.left(eq)] = record.mid(eq + 1);
    start = end + 1;
  }
  return true;
}

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    auto value = [&](const char* prefix, QString* out) {
      if (!arg.startsWith(QLatin1String(prefix))) return false;
      *out = arg.mid(static_cast<int>(strlen(prefix)));
      return true;
    };
    QString text;
    if (value("--database=", &options->database) || value("--url=", &options->url) ||
        value("--ca-bundle=", &options->ca_bundle) || value("--metrics-dir=", &text) ||
        value("--attachment=", &text) || arg == "--no-rate-limit") {
      continue;
    }
    if (value("--annotation=", &text)) {
      const int eq = text.indexOf('=');
      if (eq <= 0) return false;
      options->annotations[text.left(eq)] = text.mid(eq + 1);
    } else if (value("--handshake-fd=", &text)) {
      bool ok = false;
      options->channel = text.toInt(&ok);
      if (!ok) return false;
    } else if (value("--annotations-fd=", &text)) {
      bool ok = false;
      const int fd = text.toInt(&ok);
      if (!ok || !ReadAnnotations(fd, &options->annotations)) return false;
    } else {
      fprintf(stderr, "crash_handler: unknown argument %s\n", argv[i]);
      return false;
    }
  }
  return !options->database.isEmpty();
}

void UploadWaiting(crashreport::CrashReportDatabase& db, const Options& options, const QUuid& only = QUuid()) {
  if (options.url.isEmpty() || !db.UploadsEnabled()) return;
  std::vector<crashreport::Report> reports;
  if (!db.ListCompleted(&reports)) return;
  for (const crashreport::Report& report : reports) {
    if (report.uploaded || (!only.isNull() && report.id != only)) continue;
    QString error;
    if (crashreport::UploadReport(options.url, report, options.ca_bundle, &error)) {
      db.MarkUploaded(report.id);
    } else {
      fprintf(stderr, "crash_handler: upload of %s failed: %s\n", crashreport::IdText(report.id).toUtf8().constData(),
              error.toUtf8().constData());
    }
  }
}

bool ReadLine(int fd, std::string* line) {
  line->clear();
  char c = 0;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    if (line->size() < 256) line->push_back(c);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A logout's signals must not end a report in progress; the closed channel ends the handler.
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  Options options;
  if (!Parse(argc, argv, &options)) return 2;
  auto db = crashreport::CrashReportDatabase::Open(options.database);
  if (!db) {
    fprintf(stderr, "crash_handler: database not usable: %s\n", options.database.toUtf8().constData());
    return 1;
  }
  // Reports left by processes that crashed while no handler ran.
  for (const QUuid& id : db->PendingIds()) db->CompletePending(id, options.annotations);
  UploadWaiting(*db, options);

  if (options.channel < 0) return 0;
  std::string line;
  while (ReadLine(options.channel, &line)) {
    if (line.rfind("crash ", 0) != 0) continue;
    const QUuid id = QUuid::fromString(QString::fromStdString(line.substr(6)));
    if (!id.isNull()) db->CompletePending(id, options.annotations);
    (void)!write(options.channel, "done\n", 5);
    if (!id.isNull()) UploadWaiting(*db, options, id);
  }
  return 0;
}
