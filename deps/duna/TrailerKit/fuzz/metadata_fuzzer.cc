// Metadata parsers on arbitrary payloads; the first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "metadata/cpp_json_serializer.h"
#include "metadata/cpp_pb_serializer.h"
#include "metadata/gyro_data_parser.h"
#include "offset/offset_serializer.h"
#include "offset/pell_v1_serializer.h"

using namespace extra_info;

// Maps the first byte to one of seven paths by its remainder, so 9 runs case 2, and hands the
// other bytes over as the payload. In cases 0 to 3 a payload that parses is also written back,
// which runs the writer on values that came from parsing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte must exist before data[0] is read. An input of one byte gives an empty payload.
  if (size < 1 || size > (1 << 20)) return 0;
  const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  MetadataMap map;
  std::string text;
  switch (data[0] % 7) {
    case 0: {
      CppPbSerializer pb;
      if (pb.Deserialize(payload, &map)) pb.Serialize(&text, map);
      pb.DebugStringOfBuffer(payload, &text);
      break;
    }
    case 1: {
      CppJsonSerializer json;
      if (json.Deserialize(payload, &map)) json.Serialize(&text, map);
      break;
    }
    case 2: {
      PellV1PhotoSerializer photo;
      if (photo.Deserialize(payload, &map)) photo.Serialize(&text, map);
      break;
    }
    case 3: {
      PellV1VideoSerializer video;
      if (video.Deserialize(payload, &map)) video.Serialize(&text, map);
      break;
    }
    case 4: {
      CppPbSerializer pb;
      std::vector<uint8_t> items;
      int64_t time_offset = 0;
      int type = 0;
      pb.Deserialize(std::vector<uint8_t>(payload.begin(), payload.end()), &items, &time_offset, &type);
      break;
    }
    case 5: {
      for (bool raw : {false, true}) {
        GyroDataParser parser(raw, 0);
        if (!parser.ParseFromBuffer(std::vector<uint8_t>(payload.begin(), payload.end()))) continue;
        MotionItem motion;
        RawGyroItem gyro;
        // The item type has to agree with raw, since ReadNext refuses the other size. The largest
        // payload, 1048575 bytes, holds 52428 items of 20 bytes, so reading ends before the limit
        // of 100000.
        for (int i = 0; i < 100000 && (raw ? parser.ReadNext(&gyro) : parser.ReadNext(&motion)); ++i) {
        }
      }
      break;
    }
    case 6: {
      CameraOffset offset;
      OffsetSerializer::Parse(payload, &offset);
      OffsetSerializer::ParseBase64Encoded(payload, &offset);
      OffsetSerializer::CheckOffsetString(payload);
      break;
    }
  }
  return 0;
}
