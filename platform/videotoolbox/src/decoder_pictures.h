/* Decoded pictures in memory of the block store. */
#ifndef ZOR_VT_DECODER_PICTURES_H
#define ZOR_VT_DECODER_PICTURES_H

#include <libavcodec/avcodec.h>

/* A get_buffer2 callback laying pictures out as FFmpeg's default does, its planes taken
   from the block store and given back when the last reference goes. Other frames go to
   the default. Safe to call from the decoder's threads. */
int zvt_decoder_get_buffer(AVCodecContext *c, AVFrame *frame, int flags);

#endif
