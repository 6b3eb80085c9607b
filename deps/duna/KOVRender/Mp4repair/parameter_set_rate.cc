/*
 * Runs one sample through libavcodec's parser, with an opened decoder context beside it, and takes
 * the frame rate that the parser leaves in that context.
 */
#include "parameter_set_rate.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {
namespace mp4repair {

bool ParameterSetRate(const AVCodecParameters* parameters, const std::vector<uint8_t>& sample, int* num, int* den) {
  *num = 0;
  *den = 1;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  // The parser takes its size as an int, hence the upper bound.
  if (!decoder || sample.empty() || sample.size() > static_cast<size_t>(INT32_MAX)) return false;
  AVCodecParserContext* parser = av_parser_init(parameters->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  if (parser && context && avcodec_parameters_to_context(context, parameters) >= 0) {
    context->thread_count = 1;
    context->log_level_offset = 1 << 10;
    // Opened as for a decode, so that the parser counts H.264's ticks a frame as the decoder does.
    if (avcodec_open2(context, decoder, nullptr) >= 0) {
      // Cleared after opening, so that a rate found below comes from the parser and not from the
      // stream's parameters.
      context->framerate = AVRational{0, 1};
      parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
      // The parser may read past the end of its input, so zeroed padding follows the sample.
      std::vector<uint8_t> padded(sample.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      std::copy(sample.begin(), sample.end(), padded.begin());
      uint8_t* out = nullptr;
      int outSize = 0;
      av_parser_parse2(parser, context, &out, &outSize, padded.data(), static_cast<int>(sample.size()),
                       AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (context->framerate.num > 0 && context->framerate.den > 0) {
        *num = context->framerate.num;
        *den = context->framerate.den;
      }
    }
  }
  // Both calls accept null, which covers a failed allocation above.
  av_parser_close(parser);
  avcodec_free_context(&context);
  return *num > 0;
}

}  // namespace mp4repair
}  // namespace zor
