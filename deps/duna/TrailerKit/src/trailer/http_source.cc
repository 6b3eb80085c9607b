/*
 * Reads byte ranges of a remote file over HTTP with libcurl; Write and Truncate refuse with -1.
 * GetSize asks for the headers only, while Read requests one range, which WriteToRange copies into
 * the caller's buffer through a RangeSink. Each request gets its own handle from NewHandle, so no
 * connection state is kept between calls. Results share one int: 0 for success, otherwise a curl
 * code, an HTTP status or -1.
 */
#include "trailer/http_source.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace extra_info {

namespace {

constexpr long kSizeTimeoutSeconds = 7;
constexpr long kConnectTimeoutSeconds = 7;
// A read that moves less than one byte a second for this long is abandoned.
constexpr long kStallSeconds = 30;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

CurlHandle NewHandle(const std::string& url) {
  static std::once_flag once;
  // Global setup has to finish before handles are used, and call_once makes concurrent first
  // callers wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle curl(curl_easy_init());
  if (!curl) return curl;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Without this option libcurl may use signals for its timeouts, which causes trouble in
  // multi-threaded programs.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  return curl;
}

int StatusFailure(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // A missing status is reported as 0, which would read as success here, so it becomes
  // CURLE_GOT_NOTHING. Redirects aren't followed, so a 302 is returned as the failure 302.
  if (status < 200 || status > 299) return status > 0 ? static_cast<int>(status) : CURLE_GOT_NOTHING;
  return 0;
}

// State that one Read shares with its write callback. filled never exceeds capacity, and buffer
// belongs to the caller of Read.
struct RangeSink {
  CURL* curl = nullptr;
  uint8_t* buffer = nullptr;
  size_t capacity = 0;
  size_t filled = 0;
  bool refused = false;  // the answer was not the partial content asked for
};

size_t WriteToRange(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<RangeSink*>(user);
  size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 206) {
    // Whole files and error pages are not read into the buffer.
    sink->refused = true;
    // Taking fewer bytes than offered makes curl_easy_perform stop with a write error; Read looks
    // at refused first so that it can report the actual cause.
    return 0;
  }
  size_t room = sink->capacity - sink->filled;
  size_t take = bytes < room ? bytes : room;
  if (take > 0) memcpy(sink->buffer + sink->filled, data, take);
  sink->filled += take;
  // Surplus bytes are dropped but still reported as taken, so an overlong answer doesn't abort the
  // transfer.
  return bytes;
}

}  // namespace

HttpSource::HttpSource(const std::string& url, int64_t network_id) : url_(url), network_id_(network_id) {}

int HttpSource::GetSize(int64_t* size) {
  CurlHandle curl = NewHandle(url_);
  if (!curl) return CURLE_FAILED_INIT;
  curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kSizeTimeoutSeconds);
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return code;
  if (int failure = StatusFailure(curl.get())) return failure;
  curl_off_t length = -1;
  code = curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (code != CURLE_OK) return code;
  // A server that does not say the length gives no usable size.
  if (length < 0) return CURLE_GOT_NOTHING;
  *size = length;
  return 0;
}

int HttpSource::Read(void* buffer, int length, int64_t position) {
  if (length < 0 || position < 0) return -1;
  if (length == 0) return 0;
  CurlHandle curl = NewHandle(url_);
  if (!curl) return CURLE_FAILED_INIT;
  // Both ends of an HTTP range are inclusive: position 100 with length 50 asks for bytes=100-149.
  // A length of 0 can't be written this way and has returned earlier.
  std::string range = "Range: bytes=" + std::to_string(position) + "-" + std::to_string(position + length - 1);
  // libcurl doesn't copy this list, so it has to stay alive until the transfer is done.
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, range.c_str()));
  if (!headers) return CURLE_OUT_OF_MEMORY;
  RangeSink sink;
  sink.curl = curl.get();
  sink.buffer = static_cast<uint8_t*>(buffer);
  sink.capacity = static_cast<size_t>(length);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToRange);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  // A stall limit takes the place of a total timeout, so a large range may take as long as it
  // needs while data keeps arriving.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  CURLcode code = curl_easy_perform(curl.get());
  if (sink.refused) {
    int failure = StatusFailure(curl.get());
    return failure ? failure : CURLE_RANGE_ERROR;
  }
  if (code != CURLE_OK) return code;
  if (int failure = StatusFailure(curl.get())) return failure;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // An answer with an empty body never reaches WriteToRange, so the status has to be checked here
  // as well.
  if (status != 206) return CURLE_RANGE_ERROR;
  // A range that runs past the end of the file can come back short; the caller gets an error
  // although part of the buffer has been written.
  if (sink.filled != sink.capacity) return CURLE_PARTIAL_FILE;
  return 0;
}

int HttpSource::Write(const void*, int, int64_t) { return -1; }

int HttpSource::Truncate(int64_t) { return -1; }

}  // namespace extra_info
