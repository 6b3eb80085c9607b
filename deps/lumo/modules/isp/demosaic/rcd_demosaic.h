// Ratio-corrected demosaicer (RCD) in float on 64 x 64 tiles with its own six-pixel border.
#pragma once

#include "demosaic.h"

namespace lumo {
namespace isp {

class RCDDemosaic : public DemosaicImpl {
 public:
  bool preprocess(cv::InputArray src, cv::OutputArray dst) override { return DemosaicImpl::preprocess(src, dst); }
  void postprocess() override {}
  void runCPU() override { RunCPU(); }
  void RunCPU();

  float eps = 1e-5f;
  float epssq = 1e-10f;
};

}  // namespace isp
}  // namespace lumo
