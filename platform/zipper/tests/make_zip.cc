#include "make_zip.h"

#include <minizip/zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace zipper::test {

std::string MakeZip(const std::vector<Item>& items, const std::string& scratch) {
  zipFile zip = zipOpen64(scratch.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return {};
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

}  // namespace zipper::test
