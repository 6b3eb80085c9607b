// Per-clip denoise data given by the application, and the export's denoise settings.
#pragma once

#include <cstdint>
#include <vector>

namespace wrex {

struct ClipBlockDenoiseData {
  struct Point {
    double time = 0.0;
    double level = 0.0;
  };
  struct Param {
    double level = 0.0;
    int32_t refNum = 0;
    int32_t strength = 0;
  };
  std::vector<Point> levelCurve;
  // One camera timestamp per frame of the clip, in the unit of the curve times.
  std::vector<double> firmwareFramePts;
  int32_t fpsNum = 30000;
  int32_t fpsDen = 1001;
  std::vector<Param> paramTable;
};

struct ClipSequenceDenoiseData {
  bool useCpu = false;
};

struct BlockDenoiseParam {
  bool useCpu = false;
};

}  // namespace wrex
