// The settings of one export and its outcome callbacks.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "block_denoise_data.h"
#include "edge_insets.h"
#include "encode_option.h"
#include "wrex_error.h"

namespace wrex {

struct ExporterInfo2 {
  bool renderCutWorkaround = false;
  std::string url;       // the output file
  std::string cacheUrl;  // folder of the transition cache
  bool isTurnBack = false;
  bool isProject = false;
  bool forceSoftwareDecode = false;
  double outputAudioAfadeOutDuration = 1.0;
  std::shared_ptr<VideoEncodeOption> videoEncodeOption;  // required
  std::shared_ptr<AudioEncodeOption> audioEncodeOption;
  int frameInsertMatColorType = 1;
  int freezeMatColorType = 1;
  int blockDenoiseMatColorType = 1;
  // Margins around the output: the first two widen, the last two heighten.
  std::shared_ptr<EdgeInsets_s2<int>> edgeInsets;
  int freezeFilterQueue = 1;
  int repeatFilterQueue = 1;
  int videoRenderFilterQueue = 1;
  int renderFrameInsertFilterQueue = 1;
  int blockDenoiseFilterQueue = 1;
  int planePostRenderFilterQueue = 1;
  int mediaWriteFilterQueue = 1;
  bool asyncDecode = false;
  bool denoise = false;
  std::shared_ptr<BlockDenoiseParam> blockDenoiseParam;
  int beamformLevel = 2;
  AVPixelFormat renderPixelFormat = AV_PIX_FMT_NV12;
  std::optional<std::array<float, 4>> clearColor;  // RGBA
  int asyncRenderCount = -1;
  int asyncCutsceneRenderCount = -1;
  int planeAsyncRenderCount = -1;
  bool retainFirst = false;
};

// Every callback but onVideoFrame must be set: the engine calls them without testing.
struct Notifier {
  std::function<void(const FErrorPtr&)> onFailure;
  std::function<void(double)> onProgress;
  std::function<void()> onFinish;
  std::function<void()> onCancel;
  std::function<void()> onInterrupt;
  // (type: 0 software H.264, 1 software HEVC; domain; description)
  std::function<void(int, const std::string&, const std::string&)> onInfo;
  // Optional: every video frame as it goes to the encoder, on the writer's thread.
  std::function<void(const AVFrame&)> onVideoFrame;
};

}  // namespace wrex
