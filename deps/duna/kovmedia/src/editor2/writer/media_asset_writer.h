// Writes one output file from the streams of its inputs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "codec/input_setting_key.h"
#include "editor2/writer/media_asset_writer_input.h"

namespace zor {

class MediaAssetWriter {
 public:
  MediaAssetWriter(const std::string& url, const std::string& fileType, const InputSettings& settings);
  ~MediaAssetWriter();
  MediaAssetWriter(const MediaAssetWriter&) = delete;
  MediaAssetWriter& operator=(const MediaAssetWriter&) = delete;

  void AddInput(const std::shared_ptr<AbstractMediaAssetWriterInput>& input) { inputs_.push_back(input); }
  std::shared_ptr<Error> StartWriting();
  // Flushes every input (the last failure is reported) and closes the file.
  std::shared_ptr<Error> FinishWriting();
  // Any thread, for a file that is given up: the inputs' encoders stop at once
  // (an append in progress or to come fails) and drop what they hold.
  void CancelWriting();
  // Cancels, then closes the file without flushing the inputs; call it once no
  // append runs. The encoders close on threads of their own.
  std::shared_ptr<Error> AbandonWriting();

 private:
  void ApplySetting(InputSettingKey key, const any& value);

  InputSettings settings_;
  std::vector<std::shared_ptr<AbstractMediaAssetWriterInput>> inputs_;
  bool writingFinished_ = true;
  std::shared_ptr<AVFormatContext> format_;
  std::shared_ptr<Muxer> muxer_;
};

}  // namespace zor
