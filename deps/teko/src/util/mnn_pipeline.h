// One network's inference session, run once per frame: image into a named input tensor,
// run, fetch a named output tensor. Nothing in the system creates one (no model loading):
// whoever loads a network hands over the runtime's objects, which stay its own.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

#include "model_description.h"

namespace MNN {
class Tensor;
class Interpreter;
class Session;
namespace CV {
class ImageProcess;
}
}  // namespace MNN

namespace teko {
namespace util {

enum MNNPipelineResult : int {
  kPipelineOk = 0,
  kRunSessionFailed = 25,
  kImageProcessFailed = 26,
};

class MNNPipeline {
 public:
  // input_tensors: one per entry of the description's input_names, in that order.
  MNNPipeline(std::shared_ptr<ModelDescription> description, std::vector<MNN::Tensor*> input_tensors,
              MNN::Interpreter* interpreter, MNN::Session* session, MNN::CV::ImageProcess* image_process);

  // Converts the 8-bit image into the input tensor of that name: 0, or 26 when the
  // conversion fails or the name is not one of the model's inputs (no tensor touched).
  int RunImageProcess(const cv::Mat& image, const std::string& input_name);
  // 0, or 25 when the runtime reports any failure.
  int RunSession() const;
  // The runtime's output tensor of that name; "default" asks for the session's default output.
  MNN::Tensor* GetOutputTensorData(const std::string& output_name);

 private:
  std::shared_ptr<ModelDescription> model_description_;
  std::vector<MNN::Tensor*> input_tensors_;
  MNN::Interpreter* interpreter_ = nullptr;
  MNN::Session* session_ = nullptr;
  MNN::CV::ImageProcess* image_process_ = nullptr;
};

}  // namespace util
}  // namespace teko
