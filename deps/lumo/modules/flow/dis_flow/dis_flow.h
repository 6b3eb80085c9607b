// Dense inverse search flow engine between two 8-bit grey images.
#pragma once

#include <opencv2/core.hpp>

#include <memory>

namespace lumo {
namespace flow {

class DISOpticalFlow {
 public:
  enum { PRESET_ULTRAFAST = 0, PRESET_FAST = 1, PRESET_MEDIUM = 2 };

  virtual ~DISOpticalFlow() = default;
  // Flow from I0 to I1. A flow of I0's size and CV_32FC2 is the initial flow.
  // masks: a vector of two 8-bit validity masks (I0, I1); motion: 8-bit, 0 = static.
  virtual void calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow, cv::InputArray masks,
                    cv::InputArray motion) = 0;
  virtual void collectGarbage() = 0;
  virtual int getFinestScale() const = 0;
  virtual void setFinestScale(int val) = 0;
  virtual void setMaxCoarsestScale(int val) = 0;
  virtual int getPatchSize() const = 0;
  virtual void setPatchSize(int val) = 0;
  virtual int getPatchStride() const = 0;
  virtual void setPatchStride(int val) = 0;
  virtual int getGradientDescentIterations() const = 0;
  virtual void setGradientDescentIterations(int val) = 0;
  virtual int getVariationalRefinementIterations() const = 0;
  virtual void setVariationalRefinementIterations(int val) = 0;
  virtual float getVariationalRefinementAlpha() const = 0;
  virtual void setVariationalRefinementAlpha(float val) = 0;
  virtual float getVariationalRefinementDelta() const = 0;
  virtual void setVariationalRefinementDelta(float val) = 0;
  virtual float getVariationalRefinementGamma() const = 0;
  virtual void setVariationalRefinementGamma(float val) = 0;
  virtual bool getUseMeanNormalization() const = 0;
  virtual void setUseMeanNormalization(bool val) = 0;
  virtual bool getUseSpatialPropagation() const = 0;
  virtual void setUseSpatialPropagation(bool val) = 0;
  virtual int getSparseMedianSize() const = 0;
  virtual void setSparseMedianSize(int val) = 0;
  virtual void setMaxDisparity(float x, float y) = 0;
  virtual void setStaticMasks(bool val) = 0;
  virtual void setUseMaskedSSD(bool val) = 0;

  static std::shared_ptr<DISOpticalFlow> create(int preset);
};

}  // namespace flow
}  // namespace lumo
