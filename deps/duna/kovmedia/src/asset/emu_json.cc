/*
 * Turns a playlist location into an EmPlaylist. Deserialize sorts the location by type, obtains
 * the JSON text through Fetch or by cutting off the inline prefix, and hands it to
 * DeserializeContent, which runs the actual parser and turns any standard exception into an error
 * object. url_ is filled only for file playlists and serves both as the base folder for relative
 * segments and as log context. playlist_ is set only once the whole document has passed its
 * checks, so after a failed call it is null.
 */
#include "asset/emu_json.h"

#include <httplib.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "FileUtil.h"
#include "StringUtil.h"
#include "Url.h"
#include "av_toolbox/iosource/io_source_param.h"
#include "llog.h"

namespace zor {

const char* const kEmuJsonProtocol = "EmuJson:";
const char* const kPlaylistErrorDomain = "com.zorvalen.kovmedia.playlist";

namespace {

// Must equal the length of kEmuJsonProtocol (seven letters and a colon), since both the prefix
// comparison and the cut in Deserialize rely on it.
constexpr size_t kProtocolLength = 8;
constexpr time_t kHttpTimeoutSeconds = 300;
const char* const kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

bool IsHttp(const std::string& location) {
  return brenk::StringStartsWithIgnoreCase(location, "http://") ||
         brenk::StringStartsWithIgnoreCase(location, "https://");
}

std::shared_ptr<Error> InvalidJson(const std::string& description) {
  if (description.empty()) return NewError(kErrorInvalidJson, kPlaylistErrorDomain);
  return NewErrorWithDescription(kErrorInvalidJson, kPlaylistErrorDomain, description);
}

// A null value, an empty array or an empty object counts as absent.
bool Absent(const nlohmann::json& value) {
  return value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
}

// The value taken as an int equals 1: true, 1, or a number from 1.0 up to 2.0. A number out
// of an int's range is not 1; any other type throws as the library's conversion does.
bool IntIsOne(const nlohmann::json& value) {
  // Compared as a range because converting a double outside int's range is undefined behaviour.
  // 1.9 counts as one, 2.0 does not.
  if (value.is_number_float()) {
    const double v = value.get<double>();
    return v >= 1.0 && v < 2.0;
  }
  // Compared at 64 bits: narrowed to a 32-bit int, 4294967297 would become 1.
  if (value.is_number_unsigned()) return value.get<uint64_t>() == 1;
  if (value.is_number_integer()) return value.get<int64_t>() == 1;
  return value.get<int>() == 1;
}

// A duration no clip time can be computed from.
bool AbsurdDuration(double ms) { return !std::isfinite(ms) || ms < 0 || ms > kMaxPlaylistDurationMs; }

}  // namespace

std::shared_ptr<Error> CheckPlaylist(const std::shared_ptr<EmPlaylist>& playlist) {
  if (!playlist || playlist->SegmentCount() == 0) return InvalidJson("no segment info found");
  for (int i = 0; i < playlist->SegmentCount(); ++i) {
    const double d = playlist->GetSegment(i).totalSrcDurationMs;
    // A zero duration passes here, whereas the parser below rejects it before a playlist is built.
    if (AbsurdDuration(d)) return InvalidJson(StringPrintf("invalid segment info, total %f", d));
  }
  // The sum needs its own check: two segments of 6e11 ms each pass alone, but together they exceed
  // the 1e12 limit.
  if (AbsurdDuration(playlist->TotalDurationMs()))
    return InvalidJson(StringPrintf("invalid playlist, total duration %f", playlist->TotalDurationMs()));
  return nullptr;
}

int CheckEmuJsonType(const std::string& location) {
  // The prefix must match case exactly and be followed by at least one character. It is tested
  // first, so inline text that happens to end in ".json" is still inline.
  if (location.size() > kProtocolLength && location.compare(0, kProtocolLength, kEmuJsonProtocol) == 0)
    return kEmuJsonInline;
  if (brenk::StringEndsWithIgnoreCase(location, ".json")) return kEmuJsonFile;
  return kEmuJsonNotPlaylist;
}

// Returns false for an unreadable file, an invalid URL, no response or a status outside 200 to
// 299. The HTTP branch writes body only on success.
bool EmuJsonDeserializer::Fetch(const std::string& location, std::string* body) {
  if (!IsHttp(location)) return brenk::ReadFileToString(location, body);
  brenk::Url url(location);
  if (!url.IsValid()) return false;
  const bool https = brenk::StringStartsWithIgnoreCase(location, "https://");
  // A host with a colon (IPv6) needs brackets in the client's address.
  std::string host = url.Host().find(':') != std::string::npos ? "[" + url.Host() + "]" : url.Host();
  httplib::Client client((https ? "https://" : "http://") + host + ":" + std::to_string(url.Port()));
  // Each limit covers its own phase, so a slow download can take longer than 300 seconds in total.
  client.set_connection_timeout(kHttpTimeoutSeconds);
  client.set_read_timeout(kHttpTimeoutSeconds);
  client.set_write_timeout(kHttpTimeoutSeconds);
  if (https) {
    client.enable_server_certificate_verification(true);
    client.set_ca_cert_path(caFile_.empty() ? kSystemCaBundle : caFile_);
  }
  auto response = client.Get(url.RequestTarget());
  // A redirect such as 302 counts as a failure, because the client follows redirects only when
  // told to.
  if (!response || response->status < 200 || response->status > 299) return false;
  *body = response->body;
  return true;
}

std::shared_ptr<Error> EmuJsonDeserializer::Deserialize(const std::string& location) {
  // Results of an earlier call are dropped first. An inline playlist leaves url_ empty, which also
  // tells DeserializeContent that there is no URL to log.
  url_.clear();
  playlist_.reset();
  switch (CheckEmuJsonType(location)) {
    case kEmuJsonFile: {
      url_ = location;
      std::string text;
      if (!Fetch(location, &text)) {
        const std::string message = "open json file failed. " + UrlForLog(location);
        LOG(3) << message;
        return NewErrorWithDescription(kErrorOpenJsonFile, kPlaylistErrorDomain, message);
      }
      return DeserializeContent(text);
    }
    case kEmuJsonInline:
      return DeserializeContent(location.substr(kProtocolLength));
    default:
      LOG(3) << "EmuJson protocol type check failed, dump: " << UrlForLog(location);
      return InvalidJson("EmuJson protocol type check failed!");
  }
}

// Can be called directly with JSON text; relative segments then resolve against whatever url_ an
// earlier Deserialize left.
std::shared_ptr<Error> EmuJsonDeserializer::DeserializeContent(const std::string& text) {
  std::shared_ptr<Error> error;
  try {
    error = DeserializeContentInternal(text);
  } catch (const std::exception& e) {
    // Malformed JSON, a value of the wrong type and the exception thrown for a non-numeric
    // duration all end here as kErrorInvalidJson.
    error = InvalidJson(StringPrintf("json parse failed %s", e.what()));
  }
  if (!error) return nullptr;
  // Needed for direct calls, where a playlist from an earlier success may still be held.
  playlist_.reset();
  if (!url_.empty()) LOG(3) << "invalid emu json url: " << UrlForLog(url_);
  std::ostringstream described;
  described << *error;
  LOG(3) << RedactUrlQueries(described.str());
  LOG(3) << "invalid json content: " << RedactUrlQueries(text);
  return error;
}

std::shared_ptr<Error> EmuJsonDeserializer::DeserializeContentInternal(const std::string& text) {
  // Up to the first NUL byte, strictly one value.
  const nlohmann::json root = nlohmann::json::parse(text.c_str());
  // EmuVersion only has to be present; its value is not read.
  if (!root.is_object() || !root.contains("EmuVersion") || !root.contains("playlist"))
    return InvalidJson("invalid json");

  const std::string folder = brenk::GetDirectoryName(url_);
  bool relative = false;
  if (root.contains("testRelativePath")) relative = IntIsOne(root["testRelativePath"]);

  std::vector<EmSegment> segments;
  // A null or empty playlist gives no iterations and is reported below as having no segments. A
  // number or string as element throws at it.key().
  for (const auto& element : root["playlist"]) {
    std::string url;
    // Stays at -1 when the key is missing or null, so the check after the loop rejects the
    // segment. A missing isValid, by contrast, means valid.
    double duration = -1.0;
    bool valid = true;
    for (auto it = element.begin(); it != element.end(); ++it) {
      const std::string& key = it.key();
      const nlohmann::json& value = it.value();
      if (Absent(value)) continue;
      if (key == "url") {
        const std::string written = value.get<std::string>();
        // With url_ at /data/list.json, a written "a.mp4" is looked up under /data.
        url = relative ? brenk::AppendPath(folder, written) : written;
      } else if (key == "totalSrcDurationMs") {
        // Only numbers: the library would also turn a boolean into 0 or 1.
        if (!value.is_number())
          throw std::invalid_argument(std::string("type must be number, but is ") + value.type_name());
        duration = value.get<double>();
      } else if (key == "isValid") {
        // Only true or false is accepted; a number such as 1 throws and fails the whole playlist.
        valid = value.get<bool>();
      }
    }
    if (duration <= 0 || AbsurdDuration(duration))
      return InvalidJson(StringPrintf("invalid segment info, total %f", duration));
    segments.emplace_back(url, duration, valid);
  }
  if (segments.empty()) return InvalidJson("no segment info found");
  auto playlist = std::make_shared<EmPlaylist>(segments);
  if (auto error = CheckPlaylist(playlist)) return error;
  playlist_ = playlist;
  return nullptr;
}

}  // namespace zor
