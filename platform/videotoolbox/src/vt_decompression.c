/* Decompression sessions: one worker thread per session decodes the accepted samples in
   order with FFmpeg's software decoders; a second thread writes the pictures into pixel
   buffers and calls the output callback once per sample, in decode order, so the decoder
   is fed while pictures are converted. Asynchronous H.264 and HEVC sessions decode with frame threads: the decoder
   then holds the last few pictures back until more samples come, the stream is drained
   (waiting for the asynchronous frames, invalidating) or a synchronous sample needs its
   picture at once. */
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <VideoToolbox/VTHardwareDecode.h>

#include "convert.h"
#include "decoder_pictures.h"
#include "media.h"
#include "refusal.h"
#include "session.h"

#define MAX_THREADS 16
#define MAX_KEPT_PACKETS 300 /* packets kept for a restart after a drain */

typedef struct Job {
    struct Job *next;
    int64_t ticket;
    int drain;     /* a mark: pictures held by the frame threads leave */
    AVPacket *pkt; /* null for a sample that could not be read */
    int key;  /* the decoder can start anew here */
    int open; /* an open key sample: the pictures it leads refer to pictures before it */
    void *refcon;
    CMTime pts, duration;
    /* worker's own until done is set under the lock, then the deliverer's */
    int64_t seq;
    int done;
    OSStatus status;
    AVFrame *picture; /* decoded, not converted yet */
    CVPixelBufferRef image;
} Job;

struct OpaqueVTDecompressionSession {
    ZvtHeader h;
    pthread_mutex_t lock;
    /* Each thread sleeps on its own condition, so a hand-over wakes only the one it is for. */
    pthread_cond_t work;  /* the worker's: a job is queued */
    pthread_cond_t ready; /* the deliverer's: a sample has its result */
    pthread_cond_t done;  /* callers': a job is finished or a callback has returned */
    pthread_t thread, deliverer;
    int thread_started, deliverer_started, stopping, invalid;
    Job *head, *tail;             /* accepted, not taken by the worker yet */
    int64_t tickets, processed;   /* items queued so far and the last one the worker finished */
    int outstanding;              /* accepted samples without their callback */
    int threads;                  /* decoder threads */
    int mode_fixed, frame_threads; /* fixed by the first sample */
    int held_max;                 /* pictures the frame threads hold back */
    int ahead;                    /* samples asked for beyond those, so the threads never wait on the caller */
    int64_t delivering;           /* ticket of the sample the deliverer is calling back, 0 if none */
    enum AVColorSpace dst_matrix;
    VTDecompressionOutputCallbackRecord callback;
    const AVCodec *codec;
    uint8_t *extradata;
    size_t extradata_size;
    int width, height;
    int nal_length; /* 0: samples go to the decoder as they are */
    OSType out_format;
    int out_width, out_height;
    /* the worker's own */
    AVCodecContext *dec;
    int dec_frame_threads;
    AVFrame *frame;
    Job *sent_head, *sent_tail; /* sent to the decoder, in decode order, waiting for their callback; under the lock */
    int64_t next_seq;
    int sent_since_drain, restore;
    AVPacket **kept;
    int kept_count, kept_over;
    int kept_open; /* index of the last open key sample among the kept packets */
    /* the deliverer's own */
    CVPixelBufferPoolRef pool;
    ZvtConverter conv;
};

int zvt_default_decoder_threads(void)
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : n > MAX_THREADS ? MAX_THREADS : (int)n;
}

static void put_start_code(uint8_t **p)
{
    static const uint8_t sc[4] = { 0, 0, 0, 1 };
    memcpy(*p, sc, 4);
    *p += 4;
}

/* Annex B parameter sets from an avcC or hvcC record; NAL units copied as they are. */
static int record_to_annexb(const uint8_t *rec, size_t size, int hevc, uint8_t **out, size_t *out_size,
                            int *nal_length)
{
    uint8_t *buf = malloc(size * 2 + 64), *p = buf;
    if (!buf)
        return -1;
    size_t pos;
    if (!hevc) {
        if (size < 7 || rec[0] != 1)
            goto fail;
        *nal_length = (rec[4] & 3) + 1;
        int sps = rec[5] & 0x1f;
        pos = 6;
        for (int pass = 0; pass < 2; pass++) {
            int count = pass == 0 ? sps : -1;
            if (pass == 1) {
                if (pos >= size)
                    goto fail;
                count = rec[pos++];
            }
            for (int i = 0; i < count; i++) {
                if (pos + 2 > size)
                    goto fail;
                size_t len = (size_t)rec[pos] << 8 | rec[pos + 1];
                pos += 2;
                if (len > size - pos)
                    goto fail;
                put_start_code(&p);
                memcpy(p, rec + pos, len);
                p += len;
                pos += len;
            }
        }
    } else {
        if (size < 23 || rec[0] != 1)
            goto fail;
        *nal_length = (rec[21] & 3) + 1;
        int arrays = rec[22];
        pos = 23;
        for (int a = 0; a < arrays; a++) {
            if (pos + 3 > size)
                goto fail;
            int count = rec[pos + 1] << 8 | rec[pos + 2];
            pos += 3;
            for (int i = 0; i < count; i++) {
                if (pos + 2 > size)
                    goto fail;
                size_t len = (size_t)rec[pos] << 8 | rec[pos + 1];
                pos += 2;
                if (len > size - pos)
                    goto fail;
                put_start_code(&p);
                memcpy(p, rec + pos, len);
                p += len;
                pos += len;
            }
        }
    }
    *out = buf;
    *out_size = (size_t)(p - buf);
    return 0;
fail:
    free(buf);
    return -1;
}

/* Parameter sets of the description (its own sets, else the configuration record atom) as
   Annex B extradata, kept for every decoder the session opens. */
static OSStatus configure_decoder(VTDecompressionSessionRef s, CMFormatDescriptionRef fmt, int hevc)
{
    uint8_t *annexb = NULL;
    size_t size = 0;
    s->nal_length = 4;
    if (fmt->set_count) {
        size_t total = 0;
        for (size_t i = 0; i < fmt->set_count; i++)
            total += fmt->set_sizes[i] + 4;
        uint8_t *p = annexb = malloc(total);
        if (!annexb)
            return kVTAllocationFailedErr;
        for (size_t i = 0; i < fmt->set_count; i++) {
            put_start_code(&p);
            memcpy(p, fmt->sets[i], fmt->set_sizes[i]);
            p += fmt->set_sizes[i];
        }
        size = total;
        s->nal_length = fmt->nal_length_size;
    } else {
        CFDictionaryRef atoms = CMFormatDescriptionGetExtension(fmt, kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms);
        CFDataRef rec = CFDictionaryGetValue(atoms, hevc ? CFSTR("hvcC") : CFSTR("avcC"));
        if (zvt_is(rec, ZVT_TYPE_DATA) &&
            record_to_annexb(CFDataGetBytePtr(rec), CFDataGetLength(rec), hevc, &annexb, &size, &s->nal_length) < 0)
            return kVTVideoDecoderBadDataErr;
    }
    s->extradata = annexb;
    s->extradata_size = size;
    return 0;
}

static int open_decoder(VTDecompressionSessionRef s, int frame_threads)
{
    avcodec_free_context(&s->dec);
    AVCodecContext *dec = s->dec = avcodec_alloc_context3(s->codec);
    if (!dec)
        return AVERROR(ENOMEM);
    if (s->extradata_size) {
        dec->extradata = av_mallocz(s->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE);
        if (!dec->extradata)
            return AVERROR(ENOMEM);
        memcpy(dec->extradata, s->extradata, s->extradata_size);
        dec->extradata_size = (int)s->extradata_size;
    }
    dec->width = s->width;
    dec->height = s->height;
    dec->thread_type = frame_threads ? FF_THREAD_FRAME : FF_THREAD_SLICE;
    dec->thread_count = s->threads;
    dec->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    dec->get_buffer2 = zvt_decoder_get_buffer;
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    dec->thread_safe_callbacks = 1; /* else frame threads ask the feeding thread for every picture */
#pragma GCC diagnostic pop
#endif
    AVDictionary *opts = NULL;
    if (s->codec->id != AV_CODEC_ID_MJPEG)
        av_dict_set(&opts, "decode_order", "1", 0);
    int ret = avcodec_open2(dec, s->codec, &opts);
    av_dict_free(&opts);
    s->dec_frame_threads = frame_threads;
    return ret;
}

static int64_t dict_number(CFDictionaryRef d, CFStringRef key)
{
    CFTypeRef v = CFDictionaryGetValue(d, key);
    if (zvt_is(v, ZVT_TYPE_ARRAY))
        v = CFArrayGetValueAtIndex(v, 0);
    int64_t n = 0;
    zvt_number_int64(v, &n);
    return n;
}

static OSType default_format(const AVFrame *f)
{
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(f->format);
    int full = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P ||
               f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
    if (d && d->comp[0].depth > 8)
        return full ? kCVPixelFormatType_420YpCbCr10BiPlanarFullRange : kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
    return full ? kCVPixelFormatType_420YpCbCr8BiPlanarFullRange : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
}

/* Annex B packet of length-prefixed NAL units; -1 when a length runs past the end. */
static int annexb_packet(const uint8_t *src, size_t size, int nal_length, int hevc, AVPacket *pkt, int *key,
                         int *open)
{
    size_t total = 0;
    for (int pass = 0; pass < 2; pass++) {
        uint8_t *dst = pass ? pkt->data : NULL;
        size_t pos = 0;
        while (pos < size) {
            if (size - pos < (size_t)nal_length)
                return -1;
            size_t len = 0;
            for (int i = 0; i < nal_length; i++)
                len = len << 8 | src[pos + i];
            pos += nal_length;
            if (len > size - pos)
                return -1;
            if (len && !pass) {
                total += 4 + len;
                int type = hevc ? (src[pos] >> 1) & 0x3f : src[pos] & 0x1f;
                *key |= hevc ? type >= 16 && type <= 20 : type == 5;
                *open |= hevc && type == 21;
            } else if (len) {
                put_start_code(&dst);
                memcpy(dst, src + pos, len);
                dst += len;
            }
            pos += len;
        }
        if (!pass && (total > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE || av_new_packet(pkt, (int)total) < 0))
            return -2;
    }
    return 0;
}

/* Gives a sample its result; caller holds the lock. */
static void finish(VTDecompressionSessionRef s, Job *job, OSStatus status, AVFrame *picture)
{
    job->done = 1;
    job->status = status;
    job->picture = picture;
    pthread_cond_signal(&s->ready);
    pthread_cond_broadcast(&s->done);
}

static OSStatus to_pixel_buffer(VTDecompressionSessionRef s, const AVFrame *f, CVPixelBufferRef *pb)
{
    OSType fmt = s->out_format ? s->out_format : default_format(f);
    size_t w = s->out_width > 0 ? (size_t)s->out_width : (size_t)f->width;
    size_t h = s->out_height > 0 ? (size_t)s->out_height : (size_t)f->height;
    if (!s->pool || s->pool->format != fmt || s->pool->width != w || s->pool->height != h) {
        if (s->pool)
            CFRelease(s->pool);
        CVReturn err = 0;
        s->pool = zvt_pool_create(fmt, w, h, &err);
        if (!s->pool)
            return err == kCVReturnAllocationFailed ? kVTAllocationFailedErr : kVTPixelTransferNotSupportedErr;
    }
    pthread_mutex_lock(&s->lock);
    enum AVColorSpace matrix = s->dst_matrix;
    pthread_mutex_unlock(&s->lock);
    return zvt_frame_to_pixel_buffer(&s->conv, f, s->pool, matrix, pb) == 0 ? 0 : kVTPixelTransferNotSupportedErr;
}

/* Gives each decoded picture to the sample it came from (its pts is the sample's number);
   samples before it that got none are bad data. Pictures of no waiting sample are dropped. */
static void take_pictures(VTDecompressionSessionRef s)
{
    while (avcodec_receive_frame(s->dec, s->frame) == 0) {
        int64_t seq = s->frame->pts;
        AVFrame *picture = av_frame_alloc();
        if (picture)
            av_frame_move_ref(picture, s->frame);
        pthread_mutex_lock(&s->lock);
        Job *job = s->sent_head;
        for (; job && job->seq < seq; job = job->next)
            if (!job->done)
                finish(s, job, kVTVideoDecoderBadDataErr, NULL);
        if (job && job->seq == seq && !job->done) {
            finish(s, job, picture ? 0 : kVTAllocationFailedErr, picture);
            picture = NULL;
        }
        pthread_mutex_unlock(&s->lock);
        av_frame_free(&picture);
        av_frame_unref(s->frame);
    }
}

static void finish_all_waiting(VTDecompressionSessionRef s)
{
    pthread_mutex_lock(&s->lock);
    for (Job *job = s->sent_head; job; job = job->next)
        if (!job->done)
            finish(s, job, kVTVideoDecoderBadDataErr, NULL);
    pthread_mutex_unlock(&s->lock);
}

static void drop_kept(VTDecompressionSessionRef s)
{
    for (int i = 0; i < s->kept_count; i++)
        av_packet_free(&s->kept[i]);
    s->kept_count = 0;
    s->kept_open = 0;
}

/* Packets since the last key sample, so a decoder drained mid-stream gets its references back.
   An open key sample keeps those from the key sample before it on, which the pictures it
   leads may refer to. */
static void keep_packet(VTDecompressionSessionRef s, const AVPacket *pkt, int key, int open)
{
    if (key || (open && s->kept_over)) {
        drop_kept(s);
        s->kept_over = 0;
    } else if (open) {
        int n = s->kept_open;
        if (n > 0) {
            for (int i = 0; i < n; i++)
                av_packet_free(&s->kept[i]);
            memmove(s->kept, s->kept + n, (size_t)(s->kept_count - n) * sizeof(*s->kept));
            s->kept_count -= n;
        }
        s->kept_open = s->kept_count;
    }
    if (s->kept_over)
        return;
    if (s->kept_count == MAX_KEPT_PACKETS) {
        drop_kept(s);
        s->kept_over = 1;
        return;
    }
    if (!s->kept && !(s->kept = calloc(MAX_KEPT_PACKETS, sizeof(*s->kept))))
        return;
    AVPacket *copy = av_packet_clone(pkt);
    if (copy)
        s->kept[s->kept_count++] = copy;
}

/* The frame threads give up the pictures they hold; the decoder starts again from the
   kept packets when the next sample is not a key sample. */
static void drain(VTDecompressionSessionRef s)
{
    if (!s->dec_frame_threads || !s->sent_since_drain)
        return;
    avcodec_send_packet(s->dec, NULL);
    take_pictures(s);
    avcodec_flush_buffers(s->dec);
    finish_all_waiting(s);
    s->sent_since_drain = 0;
    s->restore = 1;
}

static void restore_references(VTDecompressionSessionRef s)
{
    /* Their pictures belong to samples already called back, so they are dropped. */
    for (int i = 0; i < s->kept_count; i++) {
        avcodec_send_packet(s->dec, s->kept[i]);
        take_pictures(s);
    }
    s->sent_since_drain = s->kept_count > 0;
}

static void decode_job(VTDecompressionSessionRef s, Job *job)
{
    if (!s->dec || s->dec_frame_threads != s->frame_threads) {
        if (open_decoder(s, s->frame_threads) < 0)
            avcodec_free_context(&s->dec);
    }
    job->seq = s->next_seq++;
    AVPacket *pkt = job->pkt;
    job->pkt = NULL;
    pthread_mutex_lock(&s->lock);
    if (s->sent_tail)
        s->sent_tail->next = job;
    else
        s->sent_head = job;
    s->sent_tail = job;
    if (!pkt || !s->dec)
        finish(s, job, pkt ? kVTVideoDecoderMalfunctionErr : kVTVideoDecoderBadDataErr, NULL);
    pthread_mutex_unlock(&s->lock);
    if (pkt && s->dec) {
        if (s->restore && !job->key)
            restore_references(s);
        s->restore = 0;
        int key = job->key, open = job->open;
        pkt->pts = pkt->dts = job->seq; /* the job may be delivered and gone from here on */
        if (s->dec_frame_threads)
            keep_packet(s, pkt, key, open);
        avcodec_send_packet(s->dec, pkt);
        s->sent_since_drain = 1;
        take_pictures(s);
        if (!s->dec_frame_threads)
            finish_all_waiting(s);
    }
    av_packet_free(&pkt);
}

static void *worker(void *arg)
{
    VTDecompressionSessionRef s = arg;
    pthread_mutex_lock(&s->lock);
    for (;;) {
        while (!s->head && !s->stopping)
            pthread_cond_wait(&s->work, &s->lock);
        if (!s->head)
            break;
        Job *job = s->head;
        s->head = job->next;
        if (!s->head)
            s->tail = NULL;
        job->next = NULL;
        pthread_mutex_unlock(&s->lock);
        int64_t ticket = job->ticket;
        if (job->drain) {
            free(job);
            drain(s);
        } else {
            decode_job(s, job);
        }
        pthread_mutex_lock(&s->lock);
        s->processed = ticket;
        pthread_cond_broadcast(&s->done);
    }
    pthread_mutex_unlock(&s->lock);
    return NULL;
}

/* Converts and calls back every sample at the front that has its result, in decode order. */
static void *deliverer(void *arg)
{
    VTDecompressionSessionRef s = arg;
    pthread_mutex_lock(&s->lock);
    for (;;) {
        while (!(s->sent_head && s->sent_head->done) && !s->stopping)
            pthread_cond_wait(&s->ready, &s->lock);
        if (!(s->sent_head && s->sent_head->done))
            break;
        Job *job = s->sent_head;
        s->sent_head = job->next;
        if (!s->sent_head)
            s->sent_tail = NULL;
        s->delivering = job->ticket;
        pthread_mutex_unlock(&s->lock);
        if (job->picture) {
            job->status = to_pixel_buffer(s, job->picture, &job->image);
            av_frame_free(&job->picture);
        }
        /* Counted out before the callback: a caller woken by it must not see the sample as
           still being decoded, or it waits for a picture that only more input releases. */
        pthread_mutex_lock(&s->lock);
        s->outstanding--;
        pthread_mutex_unlock(&s->lock);
        s->callback.decompressionOutputCallback(s->callback.decompressionOutputRefCon, job->refcon, job->status, 0,
                                                job->image, job->pts, job->duration);
        if (job->image)
            CFRelease(job->image);
        free(job);
        pthread_mutex_lock(&s->lock);
        s->delivering = 0;
        pthread_cond_broadcast(&s->done);
    }
    pthread_mutex_unlock(&s->lock);
    return NULL;
}

/* Queues a job for the worker; caller holds the lock. Returns its ticket. */
static int64_t enqueue(VTDecompressionSessionRef s, Job *job)
{
    job->ticket = ++s->tickets;
    if (s->tail)
        s->tail->next = job;
    else
        s->head = job;
    s->tail = job;
    pthread_cond_signal(&s->work);
    return job->ticket;
}

/* Waits until the worker has finished the item of `ticket` and every sample up to it that has
   its result has been called back; caller holds the lock. */
static void wait_for(VTDecompressionSessionRef s, int64_t ticket)
{
    while (s->processed < ticket || (s->delivering && s->delivering <= ticket) ||
           (s->sent_head && s->sent_head->done && s->sent_head->ticket <= ticket))
        pthread_cond_wait(&s->done, &s->lock);
}

/* Every accepted sample gets its callback, held pictures included. */
static OSStatus drain_and_wait(VTDecompressionSessionRef s)
{
    Job *mark = calloc(1, sizeof(*mark));
    if (!mark)
        return kVTAllocationFailedErr;
    mark->drain = 1;
    pthread_mutex_lock(&s->lock);
    wait_for(s, enqueue(s, mark));
    pthread_mutex_unlock(&s->lock);
    return 0;
}

void VTDecompressionSessionInvalidate(VTDecompressionSessionRef s)
{
    if (!zvt_is(s, ZVT_TYPE_DECOMPRESSION_SESSION) || s->invalid)
        return;
    /* Samples already accepted are decoded, so each gets its callback before this returns
       and none comes after. */
    if (s->thread_started && drain_and_wait(s) != 0) {
        pthread_mutex_lock(&s->lock);
        wait_for(s, s->tickets);
        pthread_mutex_unlock(&s->lock);
    }
    pthread_mutex_lock(&s->lock);
    s->invalid = 1;
    s->stopping = 1;
    pthread_cond_broadcast(&s->work);
    pthread_cond_broadcast(&s->ready);
    pthread_mutex_unlock(&s->lock);
    if (s->thread_started)
        pthread_join(s->thread, NULL);
    if (s->deliverer_started)
        pthread_join(s->deliverer, NULL);
    s->thread_started = s->deliverer_started = 0;
}

static void decompression_finalize(void *obj)
{
    VTDecompressionSessionRef s = obj;
    VTDecompressionSessionInvalidate(s);
    /* Pictures still held by the decoder's threads are freed with it, without a callback. */
    avcodec_free_context(&s->dec);
    av_frame_free(&s->frame);
    drop_kept(s);
    free(s->kept);
    for (Job *job = s->sent_head, *next; job; job = next) {
        next = job->next;
        if (job->image)
            CFRelease(job->image);
        av_frame_free(&job->picture);
        av_packet_free(&job->pkt);
        free(job);
    }
    if (s->pool)
        CFRelease(s->pool);
    zvt_converter_free(&s->conv);
    free(s->extradata);
    pthread_mutex_destroy(&s->lock);
    pthread_cond_destroy(&s->work);
    pthread_cond_destroy(&s->ready);
    pthread_cond_destroy(&s->done);
}

static const ZvtClass decompression_class = { ZVT_TYPE_DECOMPRESSION_SESSION, "VTDecompressionSession",
                                              decompression_finalize };

CFTypeID VTDecompressionSessionGetTypeID(void)
{
    return ZVT_TYPE_DECOMPRESSION_SESSION;
}

OSStatus VTDecompressionSessionCreate(CFAllocatorRef allocator, CMVideoFormatDescriptionRef fmt,
                                      CFDictionaryRef decoderSpecification, CFDictionaryRef attributes,
                                      const VTDecompressionOutputCallbackRecord *callback,
                                      VTDecompressionSessionRef *out)
{
    (void)allocator;
    (void)decoderSpecification; /* hardware keys mean nothing here */
    if (!out || !callback || !callback->decompressionOutputCallback || !zvt_is(fmt, ZVT_TYPE_FORMAT_DESCRIPTION))
        return kVTParameterErr;
    *out = NULL;
    OSStatus refused = zvt_refusal("decompress-create");
    if (refused)
        return refused;
    const char *name;
    switch (fmt->codec) {
    case kCMVideoCodecType_H264: name = "h264"; break;
    case kCMVideoCodecType_HEVC: case ZOR_VT_FOURCC('h', 'e', 'v', '1'): name = "hevc"; break;
    case kCMVideoCodecType_JPEG: name = "mjpeg"; break;
    default: return kVTCouldNotFindVideoDecoderErr;
    }
    const AVCodec *codec = avcodec_find_decoder_by_name(name);
    if (!codec)
        return kVTCouldNotFindVideoDecoderErr;
    VTDecompressionSessionRef s = zvt_object_new(&decompression_class, sizeof(*s));
    if (!s)
        return kVTAllocationFailedErr;
    pthread_mutex_init(&s->lock, NULL);
    pthread_cond_init(&s->work, NULL);
    pthread_cond_init(&s->ready, NULL);
    pthread_cond_init(&s->done, NULL);
    s->callback = *callback;
    s->codec = codec;
    s->threads = zvt_default_decoder_threads();
    s->width = fmt->width;
    s->height = fmt->height;
    s->dst_matrix = AVCOL_SPC_UNSPECIFIED;
    s->out_format = (OSType)dict_number(attributes, kCVPixelBufferPixelFormatTypeKey);
    s->out_width = (int)dict_number(attributes, kCVPixelBufferWidthKey);
    s->out_height = (int)dict_number(attributes, kCVPixelBufferHeightKey);
    OSStatus status = 0;
    if (s->out_format && zvt_av_format(s->out_format) == AV_PIX_FMT_NONE)
        status = kVTPixelTransferNotSupportedErr;
    s->frame = av_frame_alloc();
    if (!status && !s->frame)
        status = kVTAllocationFailedErr;
    if (!status && codec->id != AV_CODEC_ID_MJPEG)
        status = configure_decoder(s, fmt, codec->id == AV_CODEC_ID_HEVC);
    else
        s->nal_length = 0;
    /* Opened here so that unusable parameter sets are refused now; a session whose first
       sample is asynchronous opens it again with frame threads. */
    if (!status) {
        int ret = open_decoder(s, 0);
        if (ret == AVERROR(ENOMEM))
            status = kVTAllocationFailedErr;
        else if (ret < 0)
            status = kVTVideoDecoderUnsupportedDataFormatErr;
    }
    if (!status) {
        if (pthread_create(&s->thread, NULL, worker, s) == 0)
            s->thread_started = 1;
        else
            status = kVTCouldNotCreateInstanceErr;
        if (!status && pthread_create(&s->deliverer, NULL, deliverer, s) == 0)
            s->deliverer_started = 1;
        else if (!status)
            status = kVTCouldNotCreateInstanceErr;
    }
    if (status) {
        s->invalid = 1;
        CFRelease(s);
        return status;
    }
    *out = s;
    return 0;
}

OSStatus VTDecompressionSessionDecodeFrame(VTDecompressionSessionRef s, CMSampleBufferRef sample,
                                           VTDecodeFrameFlags flags, void *refcon, VTDecodeInfoFlags *infoOut)
{
    if (infoOut)
        *infoOut = 0;
    if (!zvt_is(s, ZVT_TYPE_DECOMPRESSION_SESSION))
        return kVTParameterErr;
    if (s->invalid)
        return kVTInvalidSessionErr;
    if (!zvt_is(sample, ZVT_TYPE_SAMPLE_BUFFER) || !sample->data)
        return kVTParameterErr;
    OSStatus refused = zvt_refusal("decode");
    if (refused)
        return refused;
    int async = (flags & kVTDecodeFrame_EnableAsynchronousDecompression) != 0;
    Job *job = calloc(1, sizeof(*job)), *mark = NULL;
    if (job)
        job->pkt = av_packet_alloc();
    if (job && !async)
        mark = calloc(1, sizeof(*mark));
    if (!job || !job->pkt || (!async && !mark)) {
        if (job)
            av_packet_free(&job->pkt);
        free(job);
        free(mark);
        return kVTAllocationFailedErr;
    }
    size_t size = sample->size ? sample->size : sample->data->length;
    int read = 0;
    if (s->nal_length) {
        read = annexb_packet(sample->data->data, size, s->nal_length, s->codec->id == AV_CODEC_ID_HEVC, job->pkt,
                             &job->key, &job->open);
    } else if (size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE || av_new_packet(job->pkt, (int)size) < 0) {
        read = -2;
    } else {
        memcpy(job->pkt->data, sample->data->data, size);
        job->key = 1;
    }
    if (read == -2) {
        av_packet_free(&job->pkt);
        free(job);
        free(mark);
        return kVTAllocationFailedErr;
    }
    if (read < 0)
        av_packet_free(&job->pkt); /* reported as bad data in its turn */
    else
        job->pkt->flags |= AV_PKT_FLAG_KEY;
    job->refcon = refcon;
    job->pts = sample->timing.presentationTimeStamp;
    job->duration = sample->timing.duration;
    pthread_mutex_lock(&s->lock);
    if (!s->mode_fixed) {
        s->mode_fixed = 1;
        s->frame_threads = async && s->threads > 1 && s->codec->id != AV_CODEC_ID_MJPEG;
        s->held_max = s->frame_threads ? s->threads - 1 : 0;
        s->ahead = s->frame_threads ? s->threads : 0;
    }
    s->outstanding++;
    int64_t ticket = enqueue(s, job);
    if (!async) {
        /* The picture is needed now: a frame-threaded decoder gives up what it holds. */
        if (s->frame_threads) {
            mark->drain = 1;
            ticket = enqueue(s, mark);
        } else {
            free(mark);
        }
        wait_for(s, ticket);
    }
    pthread_mutex_unlock(&s->lock);
    if (async && infoOut)
        *infoOut = kVTDecodeInfo_Asynchronous;
    return 0;
}

OSStatus VTDecompressionSessionFinishDelayedFrames(VTDecompressionSessionRef s)
{
    if (!zvt_is(s, ZVT_TYPE_DECOMPRESSION_SESSION))
        return kVTParameterErr;
    /* No temporal processing: nothing is delayed. Pictures the frame threads hold come out
       as more samples arrive or when the asynchronous frames are waited for. */
    return s->invalid ? kVTInvalidSessionErr : 0;
}

OSStatus VTDecompressionSessionWaitForAsynchronousFrames(VTDecompressionSessionRef s)
{
    if (!zvt_is(s, ZVT_TYPE_DECOMPRESSION_SESSION))
        return kVTParameterErr;
    if (s->invalid)
        return kVTInvalidSessionErr;
    return drain_and_wait(s);
}

OSStatus zvt_decompression_set_property(VTDecompressionSessionRef s, CFStringRef key, CFTypeRef value)
{
    if (s->invalid)
        return kVTInvalidSessionErr;
    if (CFEqual(key, kVTDecompressionPropertyKey_PixelTransferProperties)) {
        CFTypeRef m = CFDictionaryGetValue(value, kVTPixelTransferPropertyKey_DestinationYCbCrMatrix);
        int code = CVYCbCrMatrixGetIntegerCodePointForString(m);
        pthread_mutex_lock(&s->lock);
        s->dst_matrix = m ? (enum AVColorSpace)code : AVCOL_SPC_UNSPECIFIED;
        pthread_mutex_unlock(&s->lock);
        return 0;
    }
    if (CFEqual(key, kVTDecompressionPropertyKey_ThreadCount)) {
        /* Counts before the first sample; later ones leave the running decoder as it is. */
        int64_t n = 0;
        if (!zvt_number_int64(value, &n) || n < 1)
            return kVTParameterErr;
        pthread_mutex_lock(&s->lock);
        if (!s->mode_fixed)
            s->threads = n > MAX_THREADS ? MAX_THREADS : (int)n;
        pthread_mutex_unlock(&s->lock);
        return 0;
    }
    if (CFEqual(key, kVTDecompressionPropertyKey_RealTime))
        return 0;
    return kVTPropertyNotSupportedErr;
}

OSStatus zvt_decompression_copy_property(VTDecompressionSessionRef s, CFStringRef key, CFTypeRef *out)
{
    if (s->invalid)
        return kVTInvalidSessionErr;
    if (CFEqual(key, kVTDecompressionPropertyKey_NumberOfFramesBeingDecoded)) {
        /* Pictures the frame threads hold until more samples come are not counted, nor a
           sample ahead for each thread: a caller waiting for them to go below a mark sends
           more samples instead of waiting, and the threads always have the next one. */
        pthread_mutex_lock(&s->lock);
        int spare = s->held_max + s->ahead;
        int32_t n = s->outstanding > spare ? s->outstanding - spare : 0;
        pthread_mutex_unlock(&s->lock);
        *out = CFNumberCreate(NULL, kCFNumberSInt32Type, &n);
        return *out ? 0 : kVTAllocationFailedErr;
    }
    if (CFEqual(key, kVTDecompressionPropertyKey_ThreadCount)) {
        pthread_mutex_lock(&s->lock);
        int32_t n = s->threads;
        pthread_mutex_unlock(&s->lock);
        *out = CFNumberCreate(NULL, kCFNumberSInt32Type, &n);
        return *out ? 0 : kVTAllocationFailedErr;
    }
    return kVTPropertyNotSupportedErr;
}

void VTRegisterProfessionalVideoWorkflowVideoDecoders(void)
{
}

Boolean VTIsHardwareDecodeSupported(CMVideoCodecType codecType)
{
    const char *posed = getenv(ZOR_VT_HARDWARE_ENV);
    if (!posed || strcmp(posed, "1") != 0)
        return 0;
    switch (codecType) {
    case kCMVideoCodecType_H264:
    case kCMVideoCodecType_HEVC:
    case kCMVideoCodecType_JPEG: return 1;
    default: return 0;
    }
}

void VTRegisterSupplementalVideoDecoderIfAvailable(CMVideoCodecType codecType)
{
    (void)codecType;
}
