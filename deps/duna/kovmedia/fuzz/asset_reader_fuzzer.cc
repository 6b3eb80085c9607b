// The media asset on arbitrary files: load, every packet sample, a seek and the
// frame time list.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "asset/media_asset.h"
#include "llog.h"

namespace {

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zor::Configuration::GetInstance().minLevel = 4;  // no log lines
  av_log_set_level(AV_LOG_QUIET);
  const char* dir = getenv("TMPDIR");
  // The process id in the name keeps fuzzer processes running side by side from overwriting each
  // other's input file.
  g_path = std::string(dir && *dir ? dir : "/tmp") + "/kovmedia-asset-fuzz-" + std::to_string(getpid()) + ".mp4";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  FILE* file = fopen(g_path.c_str(), "wb");
  if (!file) return 0;
  const bool written = fwrite(data, 1, size, file) == size;
  if (fclose(file) != 0 || !written) return 0;
  {
    // The inner block destroys the asset before the file it reads is removed.
    zor::MediaAsset asset(g_path, 0);
    // Load and the other calls return an error pointer, so null, and with it the negated test,
    // means success.
    if (!asset.Load()) {
      std::shared_ptr<zor::MediaSample> sample;
      // The cap bounds the time one input may take, and the loop ends earlier at the first error,
      // end of file included.
      for (int i = 0; i < 2000 && !asset.NextSample(sample); ++i) {
      }
      asset.GetDurationMs();
      if (!asset.Seek(0, 0, 0))
        for (int i = 0; i < 50 && !asset.NextSample(sample); ++i) {
        }
      asset.GetFullVideoPtsList();
    }
  }
  remove(g_path.c_str());
  return 0;
}
