// Demosaicer by directional filtering with an a posteriori decision (DFPD), a kernel of the tiled
// frame.
#pragma once

#include "demosaic.h"

namespace lumo {
namespace isp {

class DFPDDemosaic : public DemosaicImpl {
 public:
  void runCPU() override;
};

}  // namespace isp
}  // namespace lumo
