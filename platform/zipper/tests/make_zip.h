// Builds small zip archives for tests with minizip's writer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zipper::test {

struct Item {
  std::string name;
  std::string content;
  bool deflate = true;
};

// The archive's bytes; empty on failure. `scratch` is a file path to write through.
std::string MakeZip(const std::vector<Item>& items, const std::string& scratch);

}  // namespace zipper::test
