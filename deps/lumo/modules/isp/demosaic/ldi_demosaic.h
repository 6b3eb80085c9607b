// Demosaicer by inverse-gradient weighted colour differences from four directions (LDI), a kernel of
// the tiled frame.
#pragma once

#include "demosaic.h"

namespace lumo {
namespace isp {

class LDIDemosaic : public DemosaicImpl {
 public:
  void runCPU() override;
};

}  // namespace isp
}  // namespace lumo
