/* Decompression sessions: one worker thread per session decodes the accepted samples in
   order with FFmpeg's software decoders and calls the output callback once per sample. */
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "convert.h"
#include "media.h"
#include "refusal.h"
#include "session.h"

typedef struct Job {
    struct Job *next;
    uint8_t *data;
    size_t size;
    void *refcon;
    CMTime pts, duration;
} Job;

struct OpaqueVTDecompressionSession {
    ZvtHeader h;
    pthread_mutex_t lock;
    pthread_cond_t cond;
    pthread_t thread;
    int thread_started, stopping, invalid;
    Job *head, *tail;
    int pending; /* queued plus the one being decoded */
    VTDecompressionOutputCallbackRecord callback;
    AVCodecContext *dec;
    AVPacket *pkt;
    AVFrame *frame;
    int nal_length; /* 0: samples go to the decoder as they are */
    OSType out_format;
    int out_width, out_height;
    enum AVColorSpace dst_matrix;
};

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

static int set_extradata(AVCodecContext *dec, const uint8_t *data, size_t size)
{
    dec->extradata = av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!dec->extradata)
        return -1;
    memcpy(dec->extradata, data, size);
    dec->extradata_size = (int)size;
    return 0;
}

/* Parameter sets of the description: its own sets, else the configuration record atom. */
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
    int ret = size ? set_extradata(s->dec, annexb, size) : 0;
    free(annexb);
    return ret < 0 ? kVTAllocationFailedErr : 0;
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

static void deliver(VTDecompressionSessionRef s, Job *job, OSStatus status, CVPixelBufferRef pb)
{
    s->callback.decompressionOutputCallback(s->callback.decompressionOutputRefCon, job->refcon, status, 0, pb,
                                            job->pts, job->duration);
}

static void decode_job(VTDecompressionSessionRef s, Job *job)
{
    uint8_t *data = job->data;
    size_t size = job->size;
    uint8_t *annexb = NULL;
    if (s->nal_length) {
        if (zvt_length_prefixed_to_annexb(job->data, job->size, s->nal_length, &annexb, &size) < 0) {
            deliver(s, job, kVTVideoDecoderBadDataErr, NULL);
            return;
        }
        data = annexb;
    }
    av_packet_unref(s->pkt);
    OSStatus status = kVTVideoDecoderBadDataErr;
    if (av_new_packet(s->pkt, (int)size) == 0) {
        memcpy(s->pkt->data, data, size);
        s->pkt->flags |= AV_PKT_FLAG_KEY;
        avcodec_send_packet(s->dec, s->pkt);
    } else {
        status = kVTAllocationFailedErr;
    }
    free(annexb);
    CVPixelBufferRef pb = NULL;
    int got = 0;
    while (avcodec_receive_frame(s->dec, s->frame) == 0) {
        if (!got) {
            got = 1;
            OSType fmt = s->out_format ? s->out_format : default_format(s->frame);
            int w = s->out_width > 0 ? s->out_width : s->frame->width;
            int h = s->out_height > 0 ? s->out_height : s->frame->height;
            status = zvt_frame_to_pixel_buffer(s->frame, fmt, w, h, s->dst_matrix, &pb) == 0
                         ? 0
                         : kVTPixelTransferNotSupportedErr;
        }
        av_frame_unref(s->frame);
    }
    deliver(s, job, status, pb);
    if (pb)
        CFRelease(pb);
}

static void *worker(void *arg)
{
    VTDecompressionSessionRef s = arg;
    pthread_mutex_lock(&s->lock);
    for (;;) {
        while (!s->head && !s->stopping)
            pthread_cond_wait(&s->cond, &s->lock);
        if (!s->head)
            break;
        Job *job = s->head;
        s->head = job->next;
        if (!s->head)
            s->tail = NULL;
        pthread_mutex_unlock(&s->lock);
        decode_job(s, job);
        free(job->data);
        free(job);
        pthread_mutex_lock(&s->lock);
        s->pending--;
        pthread_cond_broadcast(&s->cond);
    }
    pthread_mutex_unlock(&s->lock);
    return NULL;
}

static void wait_idle(VTDecompressionSessionRef s)
{
    pthread_mutex_lock(&s->lock);
    while (s->pending > 0)
        pthread_cond_wait(&s->cond, &s->lock);
    pthread_mutex_unlock(&s->lock);
}

void VTDecompressionSessionInvalidate(VTDecompressionSessionRef s)
{
    if (!zvt_is(s, ZVT_TYPE_DECOMPRESSION_SESSION) || s->invalid)
        return;
    /* Samples already accepted are decoded, so each gets its callback. */
    wait_idle(s);
    pthread_mutex_lock(&s->lock);
    s->invalid = 1;
    s->stopping = 1;
    pthread_cond_broadcast(&s->cond);
    pthread_mutex_unlock(&s->lock);
    if (s->thread_started)
        pthread_join(s->thread, NULL);
    s->thread_started = 0;
}

static void decompression_finalize(void *obj)
{
    VTDecompressionSessionRef s = obj;
    VTDecompressionSessionInvalidate(s);
    avcodec_free_context(&s->dec);
    av_packet_free(&s->pkt);
    av_frame_free(&s->frame);
    pthread_mutex_destroy(&s->lock);
    pthread_cond_destroy(&s->cond);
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
    pthread_cond_init(&s->cond, NULL);
    s->callback = *callback;
    s->dst_matrix = AVCOL_SPC_UNSPECIFIED;
    s->out_format = (OSType)dict_number(attributes, kCVPixelBufferPixelFormatTypeKey);
    s->out_width = (int)dict_number(attributes, kCVPixelBufferWidthKey);
    s->out_height = (int)dict_number(attributes, kCVPixelBufferHeightKey);
    OSStatus status = 0;
    if (s->out_format && zvt_av_format(s->out_format) == AV_PIX_FMT_NONE)
        status = kVTPixelTransferNotSupportedErr;
    s->dec = avcodec_alloc_context3(codec);
    s->pkt = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!status && (!s->dec || !s->pkt || !s->frame))
        status = kVTAllocationFailedErr;
    if (!status && codec->id != AV_CODEC_ID_MJPEG)
        status = configure_decoder(s, fmt, codec->id == AV_CODEC_ID_HEVC);
    else
        s->nal_length = 0;
    AVDictionary *opts = NULL;
    if (!status) {
        s->dec->width = fmt->width;
        s->dec->height = fmt->height;
        s->dec->thread_type = FF_THREAD_SLICE;
        s->dec->thread_count = 0;
        s->dec->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
        if (codec->id != AV_CODEC_ID_MJPEG)
            av_dict_set(&opts, "decode_order", "1", 0);
        if (avcodec_open2(s->dec, codec, &opts) < 0)
            status = kVTVideoDecoderUnsupportedDataFormatErr;
        av_dict_free(&opts);
    }
    if (!status) {
        if (pthread_create(&s->thread, NULL, worker, s) == 0)
            s->thread_started = 1;
        else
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
    Job *job = calloc(1, sizeof(*job));
    size_t size = sample->size ? sample->size : sample->data->length;
    if (!job || !(job->data = malloc(size ? size : 1))) {
        free(job);
        return kVTAllocationFailedErr;
    }
    memcpy(job->data, sample->data->data, size);
    job->size = size;
    job->refcon = refcon;
    job->pts = sample->timing.presentationTimeStamp;
    job->duration = sample->timing.duration;
    pthread_mutex_lock(&s->lock);
    if (s->tail)
        s->tail->next = job;
    else
        s->head = job;
    s->tail = job;
    s->pending++;
    pthread_cond_broadcast(&s->cond);
    pthread_mutex_unlock(&s->lock);
    if (flags & kVTDecodeFrame_EnableAsynchronousDecompression) {
        if (infoOut)
            *infoOut = kVTDecodeInfo_Asynchronous;
    } else {
        wait_idle(s);
    }
    return 0;
}

OSStatus VTDecompressionSessionFinishDelayedFrames(VTDecompressionSessionRef s)
{
    if (!zvt_is(s, ZVT_TYPE_DECOMPRESSION_SESSION))
        return kVTParameterErr;
    /* Nothing is held back: pictures leave in decode order. */
    return s->invalid ? kVTInvalidSessionErr : 0;
}

OSStatus VTDecompressionSessionWaitForAsynchronousFrames(VTDecompressionSessionRef s)
{
    if (!zvt_is(s, ZVT_TYPE_DECOMPRESSION_SESSION))
        return kVTParameterErr;
    if (s->invalid)
        return kVTInvalidSessionErr;
    wait_idle(s);
    return 0;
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
    if (CFEqual(key, kVTDecompressionPropertyKey_RealTime) || CFEqual(key, kVTDecompressionPropertyKey_ThreadCount))
        return 0;
    return kVTPropertyNotSupportedErr;
}

OSStatus zvt_decompression_copy_property(VTDecompressionSessionRef s, CFStringRef key, CFTypeRef *out)
{
    if (s->invalid)
        return kVTInvalidSessionErr;
    if (CFEqual(key, kVTDecompressionPropertyKey_NumberOfFramesBeingDecoded)) {
        pthread_mutex_lock(&s->lock);
        int32_t n = s->pending;
        pthread_mutex_unlock(&s->lock);
        *out = CFNumberCreate(NULL, kCFNumberSInt32Type, &n);
        return *out ? 0 : kVTAllocationFailedErr;
    }
    return kVTPropertyNotSupportedErr;
}

void VTRegisterProfessionalVideoWorkflowVideoDecoders(void)
{
}

void VTRegisterSupplementalVideoDecoderIfAvailable(CMVideoCodecType codecType)
{
    (void)codecType;
}
