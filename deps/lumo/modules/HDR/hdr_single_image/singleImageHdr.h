// Single-image HDR facade: picks the implementation by compute type and algorithm version,
// initialises it from the first frame and guards every per-frame call.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

#include "lumo_error.h"
#include "lumo_types.h"
#include "singleImageHdrBase.h"

typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

class singleImageHdr {
 public:
  enum AlgVer : int { V1 = 1, V2 = 2 };

  static bool IsComputeTypeSupport(eComputeType type);

  // cpu or metal; a facade is opened once (replace it to change type, version or size).
  aError open(eComputeType type, AlgVer ver);
  aError setPixelFormat(ePixelFormat fmt);
  // Metal only: the source pixel buffers (one or two) and the result pixel buffer.
  void setInputCvPixBuffer(const std::vector<CVPixelBufferRef>& src);
  void setOutputCvPixBuffer(const CVPixelBufferRef& dst);
  // Metal only: enhances the bound pixel buffers; -20 until the pipeline has a result.
  aError updateInputCvPixBuffer(bool flush);
  aError hdrVideoFrame(const cv::Mat& in, cv::Mat& out);

  // The implementation, for tests; null before open.
  singleImageHdrBase* impl() const { return impl_.get(); }
  bool inited() const { return inited_; }
  int mediaType() const { return mediaType_; }
  eComputeType computeType() const { return computeType_; }
  AlgVer algVer() const { return algVer_; }

 private:
  std::shared_ptr<singleImageHdrBase> impl_;
  bool inited_ = false;
  int mediaType_ = 0;
  eComputeType computeType_ = eComputeType::CPU;
  AlgVer algVer_ = V1;
};

}  // namespace lumo
