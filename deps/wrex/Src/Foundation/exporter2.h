// Process-wide switches of the export engine.
#pragma once

namespace wrex {

class Exporter2 {
 public:
  static bool GetSupportColorSpace709() { return supportColorSpace709_; }
  static bool supportColorSpace709_;
};

}  // namespace wrex
