// Frame readers of the frame exporter: one file, or the two files of a
// dual-lens take read in step (frames paired by position).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame_exporter_sample.h"
#include "frame_reader_internal.h"

namespace wrex {

class FrameReader {
 public:
  using ErrorPtr = std::shared_ptr<zor::Error>;
  using SamplePtr = std::shared_ptr<FrameExporterSample>;

  virtual ~FrameReader() = default;
  virtual ErrorPtr Init() = 0;
  virtual ErrorPtr Seek(double ms, bool accurate) = 0;
  // `sample` is written only on success.
  virtual ErrorPtr NextVideoFrame(SamplePtr& sample) = 0;
  virtual ErrorPtr NextVideoKeyFrame(SamplePtr& sample) = 0;
  virtual void SetConfigurationVideoDecodeSettingCallBack(const DecodeSettingCallback& callback) = 0;
  virtual void SetFormatCacheDir(const std::string& dir) = 0;
  virtual bool IsIntraRefresh() = 0;
};

class SingleFrameReader : public FrameReader {
 public:
  SingleFrameReader(const std::string& url, int64_t option);
  ~SingleFrameReader() override;

  ErrorPtr Init() override;
  ErrorPtr Seek(double ms, bool accurate) override;
  ErrorPtr NextVideoFrame(SamplePtr& sample) override;
  ErrorPtr NextVideoKeyFrame(SamplePtr& sample) override;
  void SetConfigurationVideoDecodeSettingCallBack(const DecodeSettingCallback& callback) override;
  void SetFormatCacheDir(const std::string& dir) override;
  bool IsIntraRefresh() override;

 private:
  std::shared_ptr<FrameReaderInternal> reader_;
};

class CoupleFrameReader : public FrameReader {
 public:
  // The option goes to the first file only.
  CoupleFrameReader(const std::vector<std::string>& urls, int64_t option);

  ErrorPtr Init() override;
  ErrorPtr Seek(double ms, bool accurate) override;
  ErrorPtr NextVideoFrame(SamplePtr& sample) override;
  ErrorPtr NextVideoKeyFrame(SamplePtr& sample) override;
  void SetConfigurationVideoDecodeSettingCallBack(const DecodeSettingCallback& callback) override;
  void SetFormatCacheDir(const std::string& dir) override;
  bool IsIntraRefresh() override;

 private:
  std::shared_ptr<FrameReaderInternal> firstReader_;
  std::shared_ptr<FrameReaderInternal> secondReader_;
};

}  // namespace wrex
