/*
 * Drives one inference pass over runtime objects held as raw pointers and not freed here, so they
 * must outlive the pipeline. A frame goes through RunImageProcess, RunSession and
 * GetOutputTensorData in that order.
 */
#include "mnn_pipeline.h"

#include <algorithm>

#include "MNN/ImageProcess.hpp"
#include "MNN/Interpreter.hpp"

namespace teko {
namespace util {

MNNPipeline::MNNPipeline(std::shared_ptr<ModelDescription> description, std::vector<MNN::Tensor*> input_tensors,
                         MNN::Interpreter* interpreter, MNN::Session* session, MNN::CV::ImageProcess* image_process)
    : model_description_(std::move(description)),
      input_tensors_(std::move(input_tensors)),
      interpreter_(interpreter),
      session_(session),
      image_process_(image_process) {}

int MNNPipeline::RunImageProcess(const cv::Mat& image, const std::string& input_name) {
  if (!model_description_ || !image_process_) return kImageProcessFailed;
  const std::vector<std::string> names = model_description_->GetModelInfo().input_names;
  const auto it = std::find(names.begin(), names.end(), input_name);
  if (it == names.end()) return kImageProcessFailed;
  // The position in input_names doubles as the index into input_tensors_, so both lists must keep
  // the same order; a tensor list that is too short is refused below.
  const size_t index = size_t(it - names.begin());
  if (index >= input_tensors_.size() || !input_tensors_[index]) return kImageProcessFailed;
  const MNN::ErrorCode code = image_process_->convert(image.data, image.cols, image.rows, 0, input_tensors_[index]);
  return code != MNN::NO_ERROR ? kImageProcessFailed : kPipelineOk;
}

int MNNPipeline::RunSession() const {
  if (!interpreter_) return kRunSessionFailed;
  return interpreter_->runSession(session_) == MNN::NO_ERROR ? kPipelineOk : kRunSessionFailed;
}

MNN::Tensor* MNNPipeline::GetOutputTensorData(const std::string& output_name) {
  if (!interpreter_) return nullptr;
  // A null name stands for the default output, so a tensor really called "default" cannot be
  // fetched by its name.
  return interpreter_->getSessionOutput(session_, output_name == "default" ? nullptr : output_name.c_str());
}

}  // namespace util
}  // namespace teko
