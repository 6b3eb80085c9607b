// What the system knows of a network without loading it: tensor names and shapes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace teko {
namespace util {

struct ModelInfo {
  bool flag = false;
  std::string label;
  // One shape per input or output, outermost dimension first.
  std::vector<std::vector<int32_t>> input_shapes;
  std::vector<std::vector<int32_t>> output_shapes;
  // A name's position is the index of that input everywhere else.
  std::vector<std::string> input_names;
  std::vector<std::string> output_names;
  std::vector<int32_t> aux_values_1;
  std::vector<int32_t> aux_values_2;
};

class ModelDescription {
 public:
  virtual ~ModelDescription() = default;
  virtual const ModelInfo& GetModelInfo() const = 0;
};

// Settings of the loading of a network; this system loads none and reads none of them.
struct ModelSettings {
  bool flag = false;
  int32_t values[4] = {0, 0, 4, 1};
  std::shared_ptr<void> handle;
  std::string text;
};

}  // namespace util
}  // namespace teko
