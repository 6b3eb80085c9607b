// One MJPEG cache file per transition frame.
#pragma once

#include <memory>
#include <string>

#include "asset/media_sample.h"
#include "codec/cutscenes_encoder.h"
#include "wrex_error.h"

namespace wrex {

class CutsceneWriter {
 public:
  explicit CutsceneWriter(bool hardware);
  ~CutsceneWriter();

  FErrorPtr Write(const std::shared_ptr<zor::MediaSample>& sample, const std::string& path);
  // Flushes the encoder: every picture written so far is in its file.
  FErrorPtr Destory();

 private:
  FErrorPtr lastError_ = kWrexNoError;
  std::shared_ptr<zor::CutscenesEncoder> encoder_;
};

}  // namespace wrex
