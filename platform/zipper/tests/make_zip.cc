/*
 * Produces test archives by writing them with minizip to a scratch file, reading that file back
 * into a string and deleting it. SetSizes then edits such a string in place, changing the size
 * fields but neither the data nor the stored CRC.
 */
#include "make_zip.h"

#include <minizip/zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace zipper::test {

std::string MakeZip(const std::vector<Item>& items, const std::string& scratch) {
  zipFile zip = zipOpen64(scratch.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return {};
  // Once a step fails the later ones are skipped, yet zipClose below still runs to release the
  // handle.
  bool ok = true;
  for (const Item& item : items) {
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip64(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     item.deflate ? Z_DEFLATED : 0, item.deflate ? Z_DEFAULT_COMPRESSION : 0,
                                     0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, item.content.data(), static_cast<unsigned>(item.content.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  std::ifstream in(scratch, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(scratch.c_str());
  return ok ? bytes : std::string();
}

void SetSizes(std::string& archive, const std::string& name, uint32_t compressed, uint32_t uncompressed) {
  const auto put = [&](size_t at, uint32_t value) {
    // Least significant byte first, as zip stores numbers: 3500 becomes AC 0D 00 00.
    for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>(value >> (8 * i));
  };
  const struct {
    const char* signature;
    size_t name_at, sizes_at;
  } headers[] = {{"PK\x03\x04", 30, 18}, {"PK\x01\x02", 46, 20}};
  for (const auto& h : headers) {
    for (size_t at = archive.find(h.signature, 0, 4); at != std::string::npos;
         at = archive.find(h.signature, at + 4, 4)) {
      // Compares only as many characters as `name` has, so "a" would also match an entry called
      // "a.bin".
      if (archive.compare(at + h.name_at, name.size(), name) != 0) continue;
      put(at + h.sizes_at, compressed);
      put(at + h.sizes_at + 4, uncompressed);
    }
  }
}

}  // namespace zipper::test
