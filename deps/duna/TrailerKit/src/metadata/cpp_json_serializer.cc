/*
 * Converts between a JSON document and the metadata map, driven by one table that ties each JSON
 * member to a map key and a kind of value. Deserialize walks the table, lets ReadMember turn the
 * members it finds into bytes in a scratch map, and merges that map into the caller's at the end.
 * Serialize walks the same table and lets WriteMember turn the bytes back into JSON. Members and
 * keys outside the table are passed over in both directions. JSON errors thrown on the way are
 * caught in these two methods and become a false result.
 */
#include "cpp_json_serializer.h"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "gyro_items.h"
#include "llog.h"
#include "metadata_keys.h"

namespace extra_info {

namespace {

using nlohmann::json;
namespace k = metadata;

constexpr double kStandardGravity = 9.80665;
constexpr double kPi = 3.141592653589793;

enum class Kind { kText, kTime, kDoubles, kGyro, kBool };

// The pointers refer to string literals and key constants, which last as long as the program. The
// order of parts is the order of the doubles in the value: for gps, latitude fills bytes 0 to 7,
// longitude 8 to 15 and altitude 16 to 23.
struct Member {
  const char* group;  // null: top level
  const char* name;
  const char* key;
  Kind kind;
  std::vector<const char*> parts;  // named numbers of kDoubles
};

// Built on the first call and shared afterwards. A new member needs only a row here, as long as
// one of the kinds fits its layout.
const std::vector<Member>& Members() {
  static const std::vector<Member> members = {
      {nullptr, "fileType", k::kFileType, Kind::kText, {}},
      {"info", "serialNumber", k::kSerialNumber, Kind::kText, {}},
      {"info", "cameraType", k::kCameraType, Kind::kText, {}},
      {"info", "firmwareVersion", k::kFwVersion, Kind::kText, {}},
      {"info", "offset", k::kOffset, Kind::kText, {}},
      {"info", "ip", k::kIp, Kind::kText, {}},
      {"info", "creationTime", k::kCreationTime, Kind::kTime, {}},
      {"info", "exportTime", k::kExportTime, Kind::kTime, {}},
      {"info", "gps", k::kGps, Kind::kDoubles, {"latitude", "longitude", "altitude"}},
      {"info", "gyro", k::kGyro, Kind::kGyro, {}},
      {"info", "orientation", k::kOrientation, Kind::kDoubles, {"x", "y", "z", "w"}},
      {"extraData", "filter", k::kFilter, Kind::kText, {}},
      {"extraData", "befilter", k::kBeautifyFilter, Kind::kText, {}},
      {"extraData", "euler", k::kEuler, Kind::kDoubles, {"pitch", "yaw", "roll"}},
      {"extraData", "rmPurple", k::kRemovePurple, Kind::kBool, {}},
      {"extraData", "eulerEnabled", k::kEnableEuler, Kind::kBool, {}},
      {"extraData", "gyroEnabled", k::kGyroCalibrateMode, Kind::kBool, {}},
  };
  return members;
}

// Paired by position with ax, ay, az, gx, gy, gz of MotionItem, so "gx" names the first
// acceleration value, as it does in ReadMember.
const char* const kGyroParts[] = {"gx", "gy", "gz", "ax", "ay", "az"};

// Throws json::type_error / out_of_range for a missing or non-numeric member.
double Number(const json& object, const char* name) {
  const json& v = object.at(name);
  if (!v.is_number()) throw json::type_error::create(302, std::string("\"") + name + "\" is not a number", &v);
  return v.get<double>();
}

// An empty string is not skipped, so it sets its key to an empty text.
bool Skipped(const json& v) { return v.is_null() || ((v.is_object() || v.is_array()) && v.empty()); }

void ReadMember(const Member& m, const json& v, MetadataMap* out) {
  if (Skipped(v) && !(std::strcmp(m.key, k::kEuler) == 0 && v.is_object())) return;  // "euler" counts whenever it is an object
  switch (m.kind) {
    // A member that is not a string throws here, and the whole document is refused.
    case Kind::kText:
      (*out)[m.key] = MetadataValue(v.get_ref<const std::string&>());
      return;
    case Kind::kTime:
      // A time given as a fraction or a string is passed over without an error.
      if (v.is_number_integer()) (*out)[m.key] = MetadataValue::Of(v.get<int64_t>());
      return;
    case Kind::kDoubles: {
      if (!v.is_object()) return;
      std::vector<double> d;
      // A missing or non-numeric part throws, so a value is stored with all its parts or not at
      // all. An empty "euler" object ends here too and fails the document.
      for (const char* p : m.parts) d.push_back(Number(v, p));
      (*out)[m.key] = MetadataValue(d.data(), d.size() * sizeof(double));
      return;
    }
    case Kind::kGyro: {
      if (!v.is_object()) return;
      MotionItem item{};
      // The figures are brought to the units of MotionItem: 9.80665 becomes 1.0 here, and 180
      // becomes pi in the lines for the gyroscope.
      item.ax = Number(v, "gx") / kStandardGravity;
      item.ay = Number(v, "gy") / kStandardGravity;
      item.az = Number(v, "gz") / kStandardGravity;
      item.gx = Number(v, "ax") / 180.0 * kPi;
      item.gy = Number(v, "ay") / 180.0 * kPi;
      item.gz = Number(v, "az") / 180.0 * kPi;
      (*out)[m.key] = MetadataValue(&item, sizeof(item));
      return;
    }
    case Kind::kBool:
      (*out)[m.key] = MetadataValue::Of<uint8_t>(v.get<bool>() ? 1 : 0);
      return;
  }
}

// JSON has no NaN or infinity: they would be written as null, which the
// reader refuses, and the whole record would no longer read.
bool AllFinite(const double* d, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(d[i])) return false;
  return true;
}

// Returns false before it touches target, so the caller can drop the member. Text, time and flag
// values are accepted at any length.
bool WriteMember(const Member& m, const MetadataValue& v, json* target) {
  switch (m.kind) {
    case Kind::kText:
      *target = v.ToString();
      return true;
    case Kind::kTime:
      *target = v.As<int64_t>();
      return true;
    case Kind::kDoubles: {
      // Three parts need 24 bytes and four need 32. Bytes past that are ignored.
      if (v.length() < m.parts.size() * sizeof(double)) return false;
      std::vector<double> d(m.parts.size());
      std::memcpy(d.data(), v.data(), d.size() * sizeof(double));
      if (!AllFinite(d.data(), d.size())) return false;
      for (size_t i = 0; i < d.size(); ++i) (*target)[m.parts[i]] = d[i];
      return true;
    }
    case Kind::kGyro: {
      if (v.length() < sizeof(MotionItem)) return false;
      MotionItem item;
      std::memcpy(&item, v.data(), sizeof(item));
      const double d[] = {item.ax, item.ay, item.az, item.gx, item.gy, item.gz};
      if (!AllFinite(d, 6)) return false;
      for (size_t i = 0; i < 6; ++i) (*target)[kGyroParts[i]] = d[i];
      return true;
    }
    case Kind::kBool:
      *target = v.length() > 0 && v.data()[0] != 0;
      return true;
  }
  return false;
}

}  // namespace

bool CppJsonSerializer::Deserialize(const std::string& payload, MetadataMap* map) {
  // Read into a scratch map so that a faulty document changes nothing.
  MetadataMap read;
  try {
    json doc = json::parse(payload);
    // The document null is accepted and sets nothing, while an array, a number or a string is
    // refused.
    if (!doc.is_null() && !doc.is_object())
      throw json::type_error::create(302, "metadata document is not an object", &doc);
    if (doc.is_object()) {
      for (const Member& m : Members()) {
        const json* holder = &doc;
        if (m.group) {
          auto g = doc.find(m.group);
          // A group that is missing or is not an object only loses its own members.
          if (g == doc.end() || !g->is_object()) continue;
          holder = &*g;
        }
        auto it = holder->find(m.name);
        if (it != holder->end()) ReadMember(m, *it, &read);
      }
    }
  } catch (const json::exception& e) {
    LOG(3) << "v2 parse json error : " << e.what();
    return false;
  }
  for (auto& entry : read) (*map)[entry.first] = std::move(entry.second);
  return true;
}

bool CppJsonSerializer::Serialize(std::string* payload, const MetadataMap& map) {
  payload->clear();
  json doc = json::object();
  doc["version"] = 1;
  for (const Member& m : Members()) {
    auto it = map.find(m.key);
    if (it == map.end()) continue;
    // Filled apart from the document, so a refused member does not leave an empty group object
    // behind.
    json value;
    if (!WriteMember(m, it->second, &value)) continue;  // too short for its layout
    if (m.group)
      doc[m.group][m.name] = std::move(value);
    else
      doc[m.name] = std::move(value);
  }
  // The payload was cleared at the start, so it is empty when dump throws.
  try {
    *payload = doc.dump();
  } catch (const json::exception& e) {  // text that is not UTF-8
    LOG(3) << "failed to write json metadata: " << e.what();
    return false;
  }
  return true;
}

bool CppJsonSerializer::DebugStringOfBuffer(const std::string& payload, std::string* text) {
  *text = payload;
  return true;
}

}  // namespace extra_info
