// Benchmark (not run by CTest): the header of a version-3 trailer of many small records read
// from memory, at 10 000 to 640 000 records. Time a record should stay level as the count grows.
//   trailerkit_read_bench [--rounds N] [record counts...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trailer/io_tool.h"
#include "trailer/memory_source.h"
#include "trailer/trailer_format.h"

namespace {

// Media bytes, then `records` records of four bytes each of five types in turn, then the footer.
std::string Trailer(int records) {
  std::string bytes(1000, 'm');
  const size_t start = bytes.size();
  for (int i = 0; i < records; ++i) {
    bytes.append(4, char(i));
    const extra_info::V3Tail tail = extra_info::MakeV3Tail(1, uint8_t(2 + i % 5), 4);
    bytes.append(reinterpret_cast<const char*>(tail.data()), tail.size());
  }
  const extra_info::V3Footer footer =
      extra_info::MakeV3Footer(uint32_t(bytes.size() - start + extra_info::kV3FooterSize));
  bytes.append(reinterpret_cast<const char*>(footer.data()), footer.size());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::max(1, atoi(argv[++i]));
    else
      counts.push_back(std::max(1, atoi(argv[i])));
  }
  if (counts.empty()) counts = {10000, 40000, 160000, 640000};
  printf("%9s %10s %13s\n", "records", "header s", "us/record");
  for (int records : counts) {
    const std::string bytes = Trailer(records);
    std::vector<double> seconds;
    for (int r = 0; r < rounds; ++r) {
      extra_info::MemorySource source(bytes.data(), int(bytes.size()));
      extra_info::IOTool tool(&source);
      const auto start = std::chrono::steady_clock::now();
      if (tool.ReadHeader() != 0) {
        fprintf(stderr, "the trailer of %d records does not read\n", records);
        return 1;
      }
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    printf("%9d %10.4f %13.3f\n", records, median, median * 1e6 / records);
  }
  return 0;
}
