/*
 * Makes the byte sequences that the asset tests read back: serialized metadata, sensor items with
 * predictable contents, and the trailer that joins them to a file. The item builders copy numbers
 * in the byte order of the machine. AppendTrailer takes finished records, so payloads are built
 * first and the target file is written before it.
 */
#include "trailer_builder.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "metadata/cpp_json_serializer.h"
#include "metadata/cpp_pb_serializer.h"
#include "trailer/file_source.h"
#include "trailer/io_tool.h"

namespace kovrender {
namespace test {

std::vector<uint8_t> PbMetadata(const extra_info::MetadataMap& map) {
  std::string payload;
  extra_info::CppPbSerializer().Serialize(&payload, map);
  return {payload.begin(), payload.end()};
}

std::vector<uint8_t> JsonMetadata(const extra_info::MetadataMap& map) {
  std::string payload;
  extra_info::CppJsonSerializer().Serialize(&payload, map);
  return {payload.begin(), payload.end()};
}

// Uses another Serialize overload than the metadata, with the output string last and the raw flag
// passed as 1 or 0.
std::vector<uint8_t> PbGyro(const std::vector<uint8_t>& items, bool raw, int64_t timeOffset) {
  std::string payload;
  extra_info::CppPbSerializer().Serialize(items, timeOffset, raw ? 1 : 0, &payload);
  return {payload.begin(), payload.end()};
}

// Opens the trailer for the version, then writes the records in the given order. Type 1, the
// metadata, goes through UpdateFrame and the others through WriteFrame. The first non-zero code
// ends the call with false, and nothing here undoes the records before it.
bool AppendTrailer(const std::string& path, int version, const std::vector<Record>& records) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  if (tool.SetupNewFrameInfo(version) != 0) return false;
  for (const Record& r : records) {
    extra_info::FrameInfo info;
    info.type = r.type;
    info.version = r.version;
    int rc = r.type == 1 ? tool.UpdateFrame(info, r.bytes.data(), int(r.bytes.size()))
                         : tool.WriteFrame(info, r.bytes.data(), int(r.bytes.size()));
    if (rc != 0) return false;
  }
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// size must be at least 8, since the stamp is copied over the first 8 bytes.
std::vector<uint8_t> Items(size_t size, const std::vector<int64_t>& timestamps) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < timestamps.size(); ++i) {
    std::vector<uint8_t> item(size);
    // The value wraps at 256: byte 8 of item 1 is 15, and byte 8 of item 40 is 288 - 256 = 32.
    for (size_t b = 8; b < size; ++b) item[b] = uint8_t(i * 7 + b);
    std::memcpy(item.data(), &timestamps[i], 8);
    out.insert(out.end(), item.begin(), item.end());
  }
  return out;
}

// isos needs an entry for each time stamp. An item is 48 bytes filled with its index, then
// overwritten at 0 and 16.
std::vector<uint8_t> ThreeAItems(const std::vector<uint32_t>& timestamps, const std::vector<uint32_t>& isos) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < timestamps.size(); ++i) {
    std::vector<uint8_t> item(48, uint8_t(i));
    // The ISO must stay below 8192 to fit the top 13 bits. 100 gives 0x03201234, and the non-zero
    // low bits expose a reader that forgets to shift.
    uint32_t word = (isos[i] << 19) | 0x1234;
    std::memcpy(item.data(), &timestamps[i], 4);
    std::memcpy(item.data() + 16, &word, 4);
    out.insert(out.end(), item.begin(), item.end());
  }
  return out;
}

// exposures needs an entry for each time stamp, as it is read by the same index.
std::vector<uint8_t> ExposureItems(const std::vector<int64_t>& timestamps, const std::vector<double>& exposures) {
  std::vector<uint8_t> out(timestamps.size() * 16);
  for (size_t i = 0; i < timestamps.size(); ++i) {
    std::memcpy(out.data() + i * 16, &timestamps[i], 8);
    std::memcpy(out.data() + i * 16 + 8, &exposures[i], 8);
  }
  return out;
}

std::vector<int64_t> Ramp(int64_t first, int64_t step, int count) {
  std::vector<int64_t> out;
  for (int i = 0; i < count; ++i) out.push_back(first + step * i);
  return out;
}

extra_info::MetadataValue Text(const std::string& text) { return extra_info::MetadataValue(text); }
extra_info::MetadataValue Bytes(const std::vector<uint8_t>& bytes) {
  return extra_info::MetadataValue(bytes.data(), bytes.size());
}

std::string LegacyOffset(int lensType, int lensVersion) {
  // The last field packs both numbers, so the lens type must stay below 256: type 30 with version
  // 2 gives 542.
  return "1_960_960_960_0_0_0_1920_1920_" + std::to_string(lensVersion * 256 + lensType);
}

std::string Base64(const std::string& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the other bits. A
    // lone "M" is 77, giving the indexes 19 and 16 and so "TQ==".
    uint32_t n = uint32_t(uint8_t(in[i])) << 16;
    if (i + 1 < in.size()) n |= uint32_t(uint8_t(in[i + 1])) << 8;
    if (i + 2 < in.size()) n |= uint8_t(in[i + 2]);
    out += abc[(n >> 18) & 63];
    out += abc[(n >> 12) & 63];
    out += i + 1 < in.size() ? abc[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? abc[n & 63] : '=';
  }
  return out;
}

}  // namespace test
}  // namespace kovrender
