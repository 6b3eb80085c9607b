/*
 * Sends one report file with its annotations as a multipart POST and returns true only for a 2xx
 * answer. Checks that need no network come first: the scheme, then the file and its size. The curl
 * handle, form and header list belong to unique_ptrs, so every early return frees them. Each
 * failure sets *error, which must therefore not be null; success leaves it untouched.
 */
#include "report_uploader.h"

#include <QFile>
#include <QUrl>
#include <curl/curl.h>
#include <memory>

namespace crashreport {

namespace {

constexpr long kConnectTimeoutS = 15;
// Bounds the whole transfer, connecting included.
constexpr long kTransferTimeoutS = 120;
// 64 << 20 is 67108864 bytes; a file of exactly that size still passes.
constexpr qint64 kMaxReportBytes = 64 << 20;

// Claims every byte as consumed; a smaller count would make curl abort the transfer. Without this
// callback curl would print the answer on standard output.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

bool UploadReport(const QString& url, const Report& report, const QString& ca_file, QString* error) {
  if (QUrl(url).scheme() != "https") {
    *error = "upload address is not https";
    return false;
  }
  QFile file(report.file_path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxReportBytes) {
    *error = "report not readable";
    return false;
  }
  const QByteArray body = file.readAll();

  // Runs once per process, and the result is kept: after a failure every later call fails here
  // too.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) {
    *error = "curl not initialised";
    return false;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    *error = "curl handle not made";
    return false;
  }
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(curl.get()), curl_mime_free);
  // curl copies the name and the data, so the temporary byte arrays may end with each statement.
  auto field = [&](const QString& name, const QByteArray& value) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, name.toUtf8().constData());
    curl_mime_data(part, value.constData(), static_cast<size_t>(value.size()));
  };
  field("guid", IdText(report.id).toUtf8());
  for (auto it = report.annotations.begin(); it != report.annotations.end(); ++it) field(it.key(), it.value().toUtf8());
  curl_mimepart* part = curl_mime_addpart(mime.get());
  curl_mime_name(part, "report");
  curl_mime_filename(part, (IdText(report.id) + ".report").toUtf8().constData());
  curl_mime_type(part, "text/plain");
  curl_mime_data(part, body.constData(), static_cast<size_t>(body.size()));

  // A header name with no value removes that header, so curl does not wait for a "100 Continue"
  // before sending the body.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, "Expect:"),
                                                                        curl_slist_free_all);
  const QByteArray address = url.toUtf8();
  const QByteArray ca = ca_file.toLocal8Bit();
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
  // curl copies string options but only points to the form and the header list, so both must
  // outlive the perform call.
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kTransferTimeoutS);
  // Keeps curl's timeouts from using signals, which matters in a program with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    *error = QString::fromUtf8(curl_easy_strerror(rc));
    return false;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // curl reports CURLE_OK for HTTP errors as well, so the status decides: 204 passes, 404 fails,
  // and so does 302, as redirects are not followed.
  if (status < 200 || status >= 300) {
    *error = "upload answered HTTP " + QString::number(status);
    return false;
  }
  return true;
}

}  // namespace crashreport
