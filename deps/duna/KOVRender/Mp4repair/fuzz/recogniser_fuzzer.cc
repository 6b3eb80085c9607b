// Sample recognisers on arbitrary media-data bytes: each must stay inside the bytes it is given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "aac_syntax.h"
#include "codec_hev1.h"
#include "codec_pcm.h"
#include "codec_signature.h"
#include "codec_text.h"
#include "hevc_references.h"
#include "parameter_sets.h"

using namespace zor::mp4repair;

extern "C" {
#include <libavcodec/avcodec.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<std::unique_ptr<Codec>>* codecs = [] {
    auto* list = new std::vector<std::unique_ptr<Codec>>();
    list->push_back(std::make_unique<APCHCodec>());
    list->push_back(std::make_unique<MBEXCodec>());
    list->push_back(std::make_unique<MIJDCodec>());
    list->push_back(std::make_unique<FDSCCodec>());
    list->push_back(std::make_unique<GPMDCodec>());
    list->push_back(std::make_unique<CAMMCodec>());
    list->push_back(std::make_unique<TMCDCodec>());
    list->push_back(std::make_unique<TEXTCodec>());
    list->push_back(std::make_unique<HEV1Codec>());
    return list;
  }();
  if (size > (1 << 20)) return 0;
  // A heap block of exactly the input's size, so a read past it is reported.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
  if (size) memcpy(exact.get(), data, size);
  const int len = int(size);
  for (auto& c : *codecs) {
    c->Match(exact.get(), len);
    c->Search(exact.get(), len, 16);
  }
  Codec::rtpMatch(exact.get(), len);
  // The AAC block head check and the walk of a whole block, for the layouts of mono, stereo and
  // 5.1 recordings.
  for (int channels : {0, 1, 2, 6})
    for (int rate : {0, 8000, 44100, 96000}) {
      AacLayout layout;
      layout.channels = channels;
      layout.sampleRate = rate;
      layout.mainProfile = rate == 8000;
      layout.lowComplexity = !layout.mainProfile;
      AacBlockHeadValid(exact.get(), len, layout);
      AacRawBlockEnd(exact.get(), len, layout);
    }
  // Where uncompressed audio begins, for a few sample formats and channel counts.
  static std::vector<AVCodecContext*>* audio = [] {
    auto* list = new std::vector<AVCodecContext*>();
    const std::pair<AVCodecID, int> formats[] = {
        {AV_CODEC_ID_PCM_S16LE, 2}, {AV_CODEC_ID_PCM_S24BE, 1}, {AV_CODEC_ID_PCM_U8, 6}, {AV_CODEC_ID_PCM_S32LE, 8}};
    for (const auto& format : formats) {
      AVCodecContext* context = avcodec_alloc_context3(nullptr);
      context->codec_id = format.first;
      av_channel_layout_default(&context->ch_layout, format.second);
      list->push_back(context);
    }
    return list;
  }();
  for (AVCodecContext* context : *audio) AudioBeginsAt(exact.get(), len, context, 512);
  // Parameter sets of samples and of decoder configuration records.
  for (bool hevc : {false, true}) {
    std::vector<NalUnit> sets = InBandParameterSets(exact.get(), len, hevc);
    hevc ? HevcConfigurationRecord(sets) : AvcConfigurationRecord(sets);
    RecordParameterSets(exact.get(), len, hevc);
  }
  // The pictures an HEVC picture refers to, read with the sets the bytes carry as a record and in band.
  HevcReferences references(exact.get(), len);
  references.RefersToLost(exact.get(), len);
  references.Keep(exact.get(), len);
  references.RefersToLost(exact.get(), len);
  return 0;
}
