// Fast integer demosaicer: green from a table of inverse gradients, red and blue from colour
// differences; a kernel of the tiled frame.
#pragma once

#include <cstdint>
#include <vector>

#include "demosaic.h"

namespace lumo {
namespace isp {

// Entry n: trunc(16 / sqrt(n + 4) * 1024), 0x30000 entries; built on the first demosaic.
extern std::vector<int32_t> invgrad;
// Builds invgrad once, also when two first calls come at once.
void BuildInvGradTable();

class SimpleDemosaic : public DemosaicImpl {
 public:
  void runCPU() override;
};

}  // namespace isp
}  // namespace lumo
