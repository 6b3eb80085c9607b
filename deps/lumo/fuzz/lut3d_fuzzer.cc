// Look table files from anywhere: load them, then map every corner colour, apply the table to a
// small image and blend it with the identity of its grid.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "lut3d.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/lumo_lut3d_fuzz_" + std::to_string(getpid()) + ".bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  lumo::LUT3d<unsigned char> table;
  std::string title;
  int version = 0;
  const bool loaded = table.LoadFromFile(path, &title, &version).ok();
  std::remove(path.c_str());
  if (!loaded) return 0;
  for (int c = 0; c < 8; ++c) {
    std::array<int, 3> color = {(c & 1) ? 255 : 0, (c & 2) ? 255 : 0, (c & 4) ? 300 : -1};
    table.Interpolate(color);
  }
  cv::Mat img(4, 64, CV_8UC3);
  for (int i = 0; i < img.rows * img.cols * 3; ++i) img.data[i] = static_cast<uint8_t>(i * 67 + size);
  table.Apply(img, img);
  lumo::LUT3d<unsigned char> identity(table.range, table.step);
  identity.SetIdentity();
  identity.MergeParallel(table, 0.5f);
  return 0;
}
