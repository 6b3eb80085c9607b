// Decodes transition cache pictures back into frames.
#pragma once

#include <memory>
#include <vector>

#include "asset/media_sample.h"
#include "codec/cutscenes_decoder.h"
#include "wrex_error.h"

namespace wrex {

class CutsceneReader {
 public:
  CutsceneReader();
  ~CutsceneReader();

  // The sample's meta holds "width", "height", "isFullRange", "extradata" and "colorSpace".
  FErrorPtr Read(const std::shared_ptr<zor::MediaSample>& sample, std::vector<std::shared_ptr<zor::MediaSample>>& out);
  FErrorPtr SendEOF(std::vector<std::shared_ptr<zor::MediaSample>>& out);

 private:
  std::shared_ptr<zor::CutscenesDecoder> decoder_;
};

}  // namespace wrex
