// Repairs a large recording and prints the throughput beside one plain read of the same file.
//   mp4repair_benchmark <damaged> <reference> <output>
#include <chrono>
#include <cstdio>
#include <vector>

#include "mp4.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <damaged> <reference> <output>\n", argv[0]);
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<char> block(1 << 20);
  double megabytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (size_t n; (n = fread(block.data(), 1, block.size(), f)) > 0;) megabytes += n / 1048576.0;
  fclose(f);
  double readTime = Seconds(start);

  start = std::chrono::steady_clock::now();
  zor::mp4repair::Mp4 mp4;
  int result = mp4.Repair(argv[1], argv[2], argv[3]);
  double repairTime = Seconds(start);
  printf("result %d\n", result);
  printf("read once: %.1f MB in %.2f s (%.1f MB/s)\n", megabytes, readTime, megabytes / readTime);
  printf("repair:    %.1f MB in %.2f s (%.1f MB/s)\n", megabytes, repairTime, megabytes / repairTime);
  return result == 0 ? 0 : 1;
}
