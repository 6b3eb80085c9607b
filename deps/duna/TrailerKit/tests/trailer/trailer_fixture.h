// Trailer bytes built and parsed by the tests on their own, without the library.
#pragma once

#include <cstdint>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace trailer_test {

// The same 32 characters close both the version-2 and the version-3 footer, so only the version
// number in front of them tells the two apart.
inline const std::string kSignature = "8db42d694ccc418790edff439fe026bf";
inline const std::string kGyroId = "9c792b1ac55c40418d36ffb0d1d16b58";

// Lowest byte first, whatever the byte order of the host: 78 becomes 4e 00 00 00.
inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xff);
  return s;
}

// Goes from the highest byte down. The cast to uint8_t keeps bytes above 0x7f from being
// sign-extended into the sum. The caller must make sure that at + 4 does not pass the end of s.
inline uint32_t ReadLe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}

struct Record {
  uint8_t type = 0;
  uint8_t version = 0;
  std::string payload;
};

// 72 bytes: 32 zeros, total, version, signature. The total counts the footer itself and sits 40
// bytes before the end, the version 36 before.
inline std::string V3Footer(uint32_t total) { return std::string(32, '\0') + Le32(total) + Le32(3) + kSignature; }

// Each payload comes before its 6-byte tail (version, type, length), so the records can only be
// walked from the footer back. Payloads of 0 and 10 bytes give 6 + 16 + 72 = 94.
inline std::string BuildV3(const std::vector<Record>& records) {
  std::string out;
  for (const Record& r : records) {
    out += r.payload;
    out += char(r.version);
    out += char(r.type);
    out += Le32(uint32_t(r.payload.size()));
  }
  return out + V3Footer(uint32_t(out.size() + 72));
}

// 40 bytes, and the length counts the metadata payload alone, unlike the total of version 3.
inline std::string V2Footer(uint32_t length) { return Le32(length) + Le32(2) + kSignature; }
inline std::string V2GyroBlock(uint32_t length) { return Le32(length) + std::string(8, '\0') + kGyroId; }

// Version 2: optional gyro payload (empty means none) and the metadata payload.
inline std::string BuildV2(const std::string& gyro, const std::string& metadata) {
  std::string out;
  if (!gyro.empty()) out += gyro + V2GyroBlock(uint32_t(gyro.size()));
  return out + metadata + V2Footer(uint32_t(metadata.size()));
}

// The offset counts from the start of the trailer, not of the file.
struct Listed {
  int type = 0;
  int version = 0;
  int64_t offset = 0;
  int64_t length = 0;
  bool operator==(const Listed& o) const {
    return type == o.type && version == o.version && offset == o.offset && length == o.length;
  }
};

// Independent reading of a well-formed version-3 trailer: collects the tails
// from the footer back, then checks that the records tile the trailer exactly.
// False when anything is off.
inline bool CheckV3(const std::string& file, int64_t* start, std::vector<Listed>* out) {
  out->clear();
  if (file.size() < 72 || file.compare(file.size() - 32, 32, kSignature) != 0) return false;
  if (ReadLe32(file, file.size() - 36) != 3) return false;
  int64_t total = ReadLe32(file, file.size() - 40);
  if (total < 72 || total > int64_t(file.size())) return false;
  *start = int64_t(file.size()) - total;
  std::vector<Listed> reversed;
  int64_t end = int64_t(file.size()) - 72;
  while (end > *start) {
    if (end - *start < 6) return false;
    int64_t tail = end - 6;
    // Read as signed, so a length with its top bit set turns negative and is refused below.
    int64_t length = int32_t(ReadLe32(file, size_t(tail) + 2));
    if (length < 0 || tail - length < *start) return false;
    Listed l;
    l.version = uint8_t(file[tail]);
    l.type = uint8_t(file[tail + 1]);
    l.length = length;
    l.offset = tail - length - *start;
    reversed.push_back(l);
    end = tail - length;
  }
  out->assign(reversed.rbegin(), reversed.rend());
  int64_t expect = 0;
  for (const Listed& l : *out) {
    if (l.offset != expect) return false;
    expect += l.length + 6;
  }
  // Payloads of 0 and 10 bytes take expect from 0 to 6 to 22, which is 94 - 72.
  return expect == total - 72;
}

// The process id keeps test processes running side by side off each other's files. An unset or
// empty TMPDIR means /tmp.
inline std::string TempPath(const std::string& name) {
  const char* dir = getenv("TMPDIR");
  std::string base = dir && *dir ? dir : "/tmp";
  return base + "/trailerkit_" + std::to_string(getpid()) + "_" + name;
}

inline void WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A file that can't be opened gives an empty string, just as an empty file does.
inline std::string ReadWhole(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

}  // namespace trailer_test
