// The transition cache: the rendered tail frames of a clip kept as MJPEG files
// in "cscache2" under the export's cache url, their metas in memory, handed
// back in push order with the meta of the frame that was pushed.
#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "asset/media_sample.h"
#include "cache_mapper_manager.h"
#include "cutscene_reader.h"
#include "cutscene_writer.h"
#include "wrex_error.h"

namespace wrex {

struct CacheInfo {
  zor::MediaSampleMeta meta;
  std::string cachePath;
};

class CutsceneCacheMgr2 : public CacheMapperManager {
 public:
  static constexpr int kEncodeErrorCode = 1;
  static constexpr int kReadErrorCode = 2;

  explicit CutsceneCacheMgr2(const std::string& cacheUrl);
  ~CutsceneCacheMgr2() override;

  FErrorPtr PushCutPrev(const std::shared_ptr<zor::MediaSample>& sample);
  // outSample must be empty; it stays empty when every frame was handed out.
  FErrorPtr PopCutPrev(std::shared_ptr<zor::MediaSample>& outSample);
  bool CacheEmpty();
  int CacheSize();
  double GetLastMediaTime();
  void ClearErrorCacheEmpty();
  void WaitCutFinish();
  void NotifyCutFinish();

  const std::string& CacheDir() const { return cacheDir_; }

 private:
  void GetOutputSample(std::shared_ptr<zor::MediaSample>& outSample);
  FErrorPtr ReadCacheFile(const CacheInfo& info, std::vector<std::shared_ptr<zor::MediaSample>>& decoded);

  std::shared_ptr<CutsceneWriter> writer_;
  std::shared_ptr<CutsceneReader> reader_;
  std::mutex mutex_;
  std::string cacheRoot_;
  std::string cacheDir_;
  bool eofSent_ = false;
  std::list<std::shared_ptr<CacheInfo>> prevCaches_;
  std::list<zor::MediaSampleMeta> metaCaches_;
  std::list<std::shared_ptr<zor::MediaSample>> prevOutList_;
  std::condition_variable cutFinishCond_;
  bool cutPending_ = false;
};

}  // namespace wrex
