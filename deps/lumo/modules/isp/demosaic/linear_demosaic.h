// Bilinear demosaicer in integers, a kernel of the tiled frame.
#pragma once

#include "demosaic.h"

namespace lumo {
namespace isp {

class LinearDemosaic : public DemosaicImpl {
 public:
  void runCPU() override;
};

}  // namespace isp
}  // namespace lumo
