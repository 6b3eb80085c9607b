// The session wrapper over test doubles of the runtime, and over the runtime stand-in.
#include <gtest/gtest.h>

#include <optional>

#include "MNN/ImageProcess.hpp"
#include "MNN/Interpreter.hpp"
#include "hdrnet_config.h"
#include "mnn_pipeline.h"

namespace teko {
namespace {

// Replaces the runtime's interpreter: it returns the result a test has chosen and records the
// session and output name that the pipeline passed on.
class FakeInterpreter : public MNN::Interpreter {
 public:
  MNN::ErrorCode run_result = MNN::NO_ERROR;
  // mutable because runSession is const in the base class but still has to record its argument.
  mutable const MNN::Session* ran = nullptr;
  std::optional<std::string> asked;  // nullopt: never asked; "<null>": a null name
  MNN::Tensor output{std::vector<int>{1, 4}};

  MNN::ErrorCode runSession(MNN::Session* session) const override {
    ran = session;
    return run_result;
  }
  MNN::Tensor* getSessionOutput(const MNN::Session*, const char* name) override {
    // A null name is recorded as a marker text, since building a std::string from a null pointer
    // is not allowed.
    asked = name ? std::string(name) : std::string("<null>");
    return &output;
  }
};

// Records the arguments of convert without touching the pixels, and returns the result set by the
// test.
class FakeImageProcess : public MNN::CV::ImageProcess {
 public:
  MNN::ErrorCode result = MNN::NO_ERROR;
  int calls = 0;
  const uint8_t* source = nullptr;
  // Starting at -1 keeps a recorded stride of 0 apart from a call that never came.
  int w = -1, h = -1, stride = -1;
  MNN::Tensor* dest = nullptr;

  MNN::ErrorCode convert(const uint8_t* src, int iw, int ih, int s, MNN::Tensor* d) override {
    ++calls;
    source = src;
    w = iw;
    h = ih;
    stride = s;
    dest = d;
    return result;
  }
};

// A model whose wanted input is second in the list, which shows that the tensor is chosen by the
// position of its name.
class TwoInputs : public util::ModelDescription {
 public:
  TwoInputs() { info_.input_names = {"guide", "lowres_input:0"}; }
  const util::ModelInfo& GetModelInfo() const override { return info_; }

 private:
  util::ModelInfo info_;
};

// The members are built in the order written, so the tensors, session and doubles exist before
// pipeline_ receives their addresses, and they are destroyed after it. Keep pipeline_ below them.
class MNNPipelineTest : public ::testing::Test {
 protected:
  MNN::Tensor input0_{std::vector<int>{1, 3, 256, 256}}, input1_{std::vector<int>{1, 3, 256, 256}};
  MNN::Session session_;
  FakeInterpreter interpreter_;
  FakeImageProcess process_;
  hdrnet::HdrnetConfig config_;
  util::MNNPipeline pipeline_{config_.GetModelDescription(), {&input0_}, &interpreter_, &session_, &process_};
  const cv::Mat image_ = cv::Mat(256, 256, CV_8UC4, cv::Scalar(1, 2, 3, 4));
};

TEST_F(MNNPipelineTest, ImageIntoTheNamedInput) {
  EXPECT_EQ(pipeline_.RunImageProcess(image_, "lowres_input:0"), 0);
  EXPECT_EQ(process_.dest, &input0_);
  EXPECT_EQ(process_.source, image_.data);
  EXPECT_EQ(process_.w, 256);
  EXPECT_EQ(process_.h, 256);
  // The pipeline passes a stride of 0 and not the image's row length of 256 * 4 bytes.
  EXPECT_EQ(process_.stride, 0);

  process_.result = MNN::INVALID_VALUE;
  // A failed conversion comes back as the pipeline's own code 26, not as the runtime's value.
  EXPECT_EQ(pipeline_.RunImageProcess(image_, "lowres_input:0"), 26);

  // Names that are not the model's touch no tensor.
  process_.calls = 0;
  process_.result = MNN::NO_ERROR;
  // Names must match exactly: a missing suffix, other capitals, an empty name and the name of an
  // output are all refused with 26 before convert is called.
  for (const char* name : {"lowres_input", "LOWRES_INPUT:0", "", "output_coefficients"})
    EXPECT_EQ(pipeline_.RunImageProcess(image_, name), 26) << name;
  EXPECT_EQ(process_.calls, 0);

  util::MNNPipeline two(std::make_shared<TwoInputs>(), {&input0_, &input1_}, &interpreter_, &session_, &process_);
  EXPECT_EQ(two.RunImageProcess(image_, "lowres_input:0"), 0);
  EXPECT_EQ(process_.dest, &input1_);
}

TEST_F(MNNPipelineTest, SessionResults) {
  // Whatever error the runtime gives, the pipeline reports 25, so callers cannot tell the causes
  // apart.
  const struct {
    MNN::ErrorCode runtime;
    int result;
  } runs[] = {{MNN::NO_ERROR, 0}, {MNN::COMPUTE_SIZE_ERROR, 25}, {MNN::NOT_SUPPORT, 25}, {MNN::INVALID_VALUE, 25}};
  for (const auto& r : runs) {
    interpreter_.run_result = r.runtime;
    EXPECT_EQ(pipeline_.RunSession(), r.result) << int(r.runtime);
    EXPECT_EQ(interpreter_.ran, &session_);
  }
}

TEST_F(MNNPipelineTest, OutputNames) {
  // Just the exact word default turns into a null name, which asks the runtime for its default
  // output. Other capitals, a trailing space or an empty string are passed on unchanged.
  const struct {
    const char* name;
    const char* asked;
  } names[] = {{"default", "<null>"}, {"Default", "Default"}, {"default ", "default "}, {"", ""},
               {"output_coefficients", "output_coefficients"}};
  for (const auto& n : names) {
    EXPECT_EQ(pipeline_.GetOutputTensorData(n.name), &interpreter_.output) << n.name;
    EXPECT_EQ(interpreter_.asked, std::string(n.asked)) << n.name;
  }
}

TEST(MNNRuntimeStandIn, NothingRunsAndTensorsCopy) {
  // The base classes are used here without the doubles. Conversion and session both fail, which
  // gives 26 and 25, and there is no output tensor.
  MNN::Interpreter interpreter;
  MNN::CV::ImageProcess process;
  MNN::Session session;
  MNN::Tensor input(std::vector<int>{1, 3, 256, 256});
  hdrnet::HdrnetConfig config;
  util::MNNPipeline pipeline(config.GetModelDescription(), {&input}, &interpreter, &session, &process);
  const cv::Mat image(256, 256, CV_8UC4, cv::Scalar(0));
  EXPECT_EQ(pipeline.RunImageProcess(image, "lowres_input:0"), 26);
  EXPECT_EQ(pipeline.RunSession(), 25);
  EXPECT_EQ(pipeline.GetOutputTensorData("default"), nullptr);

  // What the HDR handle does with an output tensor: a host copy of the same shape and order.
  MNN::Tensor device(std::vector<int>{1, 24576}, MNN::Tensor::CAFFE_C4);
  // Marks the last of the 24576 floats, so a copy that stops early is noticed.
  device.host<float>()[24575] = 2.5f;
  // This constructor takes the shape from device; the values follow with copyToHostTensor below.
  MNN::Tensor host(&device, device.getDimensionType());
  EXPECT_EQ(host.getDimensionType(), MNN::Tensor::CAFFE_C4);
  EXPECT_EQ(host.shape(), (std::vector<int>{1, 24576}));
  EXPECT_EQ(host.elementSize(), 24576);
  EXPECT_TRUE(device.copyToHostTensor(&host));
  EXPECT_EQ(host.host<float>()[24575], 2.5f);
  MNN::Tensor small(std::vector<int>{1, 4});
  // A target of 4 elements cannot take 24576, and a null target is refused as well.
  EXPECT_FALSE(device.copyToHostTensor(&small));
  EXPECT_FALSE(device.copyToHostTensor(nullptr));
}

}  // namespace
}  // namespace teko
