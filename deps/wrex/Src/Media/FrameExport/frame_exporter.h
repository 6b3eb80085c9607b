// Light front end that hands out decoded video frames of one recording (one
// file, or the two files of a dual-lens take): used to prove that a repaired
// file decodes and to take a first frame for thumbnails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame_reader.h"
#include "wrex_error.h"

namespace wrex {

class FrameExporter {
 public:
  // Two urls read a dual-lens pair in step; otherwise the first url alone.
  FrameExporter(const std::vector<std::string>& urls, int64_t option);
  ~FrameExporter();

  // Before Prepare.
  void SetConfigurationVideoDecodeSettingCallBack(const DecodeSettingCallback& callback);
  FErrorPtr Prepare();
  FErrorPtr Seek(double ms, bool accurate);
  // `sample` is written only on success.
  FErrorPtr NextVideoFrame(std::shared_ptr<FrameExporterSample>& sample);
  void Release();

 private:
  void CheckPrepare(const std::string& operation);
  void CheckNotReleased(const std::string& operation);

  bool prepared_ = false;
  bool released_ = false;
  std::shared_ptr<FrameReader> reader_;
};

}  // namespace wrex
