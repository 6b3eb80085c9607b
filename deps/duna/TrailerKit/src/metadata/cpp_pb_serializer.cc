/*
 * Converts the metadata map to and from an ExtraMetadata message, and gyro items to and from a
 * PBExtraData message. For the map, the registry holds a getter and a setter for each key it
 * knows: Deserialize runs every getter on the parsed message, and Serialize runs the setter of
 * each map entry that has one. The gyro overloads work on their message directly and do not use
 * the registry.
 */
#include "cpp_pb_serializer.h"

#include <google/protobuf/util/json_util.h>

#include <climits>
#include <utility>

#include "PBExtraData.pb.h"
#include "extra_info.pb.h"
#include "gyro_items.h"
#include "llog.h"
#include "metadata_registry.h"

namespace extra_info {

using zorvalen::messages::ExtraMetadata;

// Builds the registry up front, so that later calls find it ready.
CppPbSerializer::CppPbSerializer() { GetMetadataItems(); }

CppPbSerializer::~CppPbSerializer() = default;

bool CppPbSerializer::Deserialize(const std::string& payload, MetadataMap* map) {
  ExtraMetadata message;
  if (!message.ParseFromString(payload)) {
    LOG(3) << "failed to parse pb metadata";
    return false;
  }
  // The map is touched only after the parse has succeeded. A getter that writes nothing leaves an
  // older entry in place.
  for (const auto& item : GetMetadataItems()) item.second.first(message, map);
  return true;
}

bool CppPbSerializer::Serialize(std::string* payload, const MetadataMap& map) {
  const MetadataItems& items = GetMetadataItems();
  ExtraMetadata message;
  for (const auto& entry : map) {
    auto it = items.find(entry.first);
    // A key without a registry entry is dropped silently, as happens to euler_enable.
    if (it != items.end()) it->second.second(entry.second, &message);
  }
  std::string out = message.SerializeAsString();
  // Text that is not UTF-8 is written, but then the whole record no longer parses.
  if (!ExtraMetadata().ParseFromString(out)) {
    LOG(3) << "failed to write pb metadata: a text value is not UTF-8";
    payload->clear();
    return false;
  }
  *payload = std::move(out);
  return true;
}

bool CppPbSerializer::DebugStringOfBuffer(const std::string& payload, std::string* text) {
  ExtraMetadata message;
  if (!message.ParseFromString(payload)) {
    LOG(3) << "failed to parse pb metadata";
    return false;
  }
  google::protobuf::util::JsonPrintOptions options;
  options.add_whitespace = true;
  options.always_print_primitive_fields = true;
  options.always_print_enums_as_ints = false;
  options.preserve_proto_field_names = true;
  text->clear();
  auto status = google::protobuf::util::MessageToJsonString(message, text, options);
  if (!status.ok()) {
    LOG(3) << "failed to print pb metadata: " << status.ToString();
    return false;
  }
  return true;
}

bool CppPbSerializer::Deserialize(const std::vector<uint8_t>& payload, std::vector<uint8_t>* items,
                                  int64_t* time_offset, int* gyro_data_type) {
  PBExtraData message;
  // ParseFromArray takes an int, so a larger size is refused before the cast.
  if (payload.size() > static_cast<size_t>(INT32_MAX) ||
      !message.ParseFromArray(payload.data(), static_cast<int>(payload.size())))
    return false;
  const PBGyroData& gyro = message.gyrodata();  // default instance when absent
  items->assign(gyro.gyrodata().begin(), gyro.gyrodata().end());
  *time_offset = gyro.timeoffset();
  *gyro_data_type = gyro.type();
  return true;
}

bool CppPbSerializer::Serialize(const std::vector<uint8_t>& items, int64_t time_offset, int gyro_data_type,
                                std::string* payload) {
  PBExtraData message;
  PBGyroData* gyro = message.mutable_gyrodata();
  gyro->set_timeoffset(time_offset);
  // Counts whole items of 56 bytes, so 120 bytes give 2, while all 120 bytes are stored below.
  gyro->set_count(static_cast<int32_t>(items.size() / sizeof(MotionItem)));
  gyro->set_type(static_cast<PBGyroDataType>(gyro_data_type));
  gyro->set_gyrodata(std::string(items.begin(), items.end()));
  *payload = message.SerializeAsString();
  return true;
}

}  // namespace extra_info
