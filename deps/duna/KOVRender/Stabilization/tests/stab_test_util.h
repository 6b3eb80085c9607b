// Small sensor records, filters and log capture for the stabilisation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BufferRef.h"
#include "adaptive_viewport_filter.h"
#include "exposure_raw_data.h"
#include "filter_interf.h"
#include "raw_data_buffer.h"

namespace kovrender {
namespace test {

inline std::shared_ptr<RawDataMemBuffer> MemBuffer(const std::vector<uint8_t>& bytes, size_t itemSize) {
  brenk::WritableBufferRef buffer(int(bytes.size()));
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(buffer.WritableData(), bytes.data(), bytes.size());
  return std::make_shared<RawDataMemBuffer>(std::move(buffer), itemSize);
}

// Log lines written while it lives.
class Log {
 public:
  // GoogleTest allows one capture per stream at a time, so two of these objects must not be alive
  // together while both are still capturing.
  Log() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  // Ends the capture if no one asked for the text, so the streams are restored for the next test.
  ~Log() { Text(); }
  // The first call stops both captures and keeps the result, standard output before standard
  // error. Anything logged later is missing from it, so run the code under test before calling
  // this or Has.
  const std::string& Text() {
    if (!done_) {
      done_ = true;
      text_ = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }
    return text_;
  }
  bool Has(const std::string& part) { return Text().find(part) != std::string::npos; }

 private:
  bool done_ = false;
  std::string text_;
};

// A footage filter answering with a fixed orientation and status.
class FixedFootageFilter : public zor::FootageFilterBase_FIR {
 public:
  FixedFootageFilter(const Eigen::Quaterniond& q, int status, std::shared_ptr<zor::ProjectBoundry> boundary = nullptr,
                     const Eigen::Quaterniond& reference = Eigen::Quaterniond::Identity())
      : FootageFilterBase_FIR(std::move(boundary), reference), q_(q), status_(status) {}
  int getSmoothedFootageOrient(Eigen::Quaterniond& q, double t) override {
    // Keeps each requested time in call order, for tests to inspect afterwards.
    asked.push_back(t);
    q = q_;
    return status_;
  }
  std::vector<double> asked;

 private:
  Eigen::Quaterniond q_;
  int status_;
};

// Camera-track angles per whole second of gyro time 0..3.
class ViewPort : public zor::AdaptiveViewPortFilter {
 public:
  ViewPort()
      : AdaptiveViewPortFilter(zor::QuaternionList(4, Eigen::Quaterniond::Identity()), {0, 1, 2, 3}, {}, nullptr,
                               Eigen::Quaterniond::Identity()) {}
  // Answers identity with status 0 for any time, regardless of the samples given to the base.
  int getSmoothedFootageOrient(Eigen::Quaterniond& q, double) override {
    q.setIdentity();
    return 0;
  }
};

}  // namespace test
}  // namespace kovrender
