// Helpers shared by the filters: uploading a uniform block of the filter's
// program by stage and slot, and a warning logged once per filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter_object.h"

namespace kovrender {

// The block's layout hash comes from the program's set-up; a block the
// program does not declare, or of another size, fails a check.
void ApplyUniformBlock(FilterObject& filter, Torvik::ShaderStage::Code stage, int32_t slot, const void* data,
                       uint32_t size);

template <typename T>
void ApplyFragmentBlock(FilterObject& filter, const T& block) {
  ApplyUniformBlock(filter, Torvik::ShaderStage::FS, 0, &block, sizeof(T));
}

// Both lists hold an entry; else logs "Invalid RenderPassItems.".
bool HasInputPasses(const std::vector<Torvik::Id>& textures, const std::vector<Torvik::RenderPassItem>& passes);

class LogOnce {
 public:
  // Logs the text at level E the first time only.
  void operator()(const std::string& text);
  bool Logged() const { return logged_; }

 private:
  bool logged_ = false;
};

}  // namespace kovrender
