// Builds small zip archives for tests with minizip's writer.
#pragma once

#include <cstdint>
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

// Rewrites the sizes of the entry `name` in its local and its central header
// (a reader wants both to agree), as an archive that lies about them.
void SetSizes(std::string& archive, const std::string& name, uint32_t compressed, uint32_t uncompressed);

}  // namespace zipper::test
