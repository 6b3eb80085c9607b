/* Compression sessions over FFmpeg's encoders: libx264 'avc1', libx265 'hvc1', mjpeg 'jpeg',
   prores_ks for the ProRes 422 types. Frames are encoded on the caller's thread; every
   packet reaches the output callback with its frame's time and reference. */
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "convert.h"
#include "media.h"
#include "refusal.h"
#include "session.h"

/* What the caller gave with one frame. The encoder sees just the frame's index in the session's
   array, and emit uses that index to find the record again. */
typedef struct FrameRecord {
    void *refcon;
    CMTime pts, duration;
} FrameRecord;

struct OpaqueVTCompressionSession {
    ZvtHeader h;
    int width, height;
    CMVideoCodecType codec_type;
    VTCompressionOutputCallback callback;
    void *refcon;
    const AVCodec *codec;
    AVCodecContext *enc;
    AVPacket *pkt;
    /* invalid makes the session's calls refuse from then on. flushed means the encoder was told
       that no more frames come, so it has to be replaced before the next one. */
    int invalid, flushed;
    CVPixelBufferPoolRef pool;
    OSType source_format;
    /* Made from the encoder's headers when the first packet arrives, then shared by the samples
       that follow. */
    CMFormatDescriptionRef format;
    /* settings */
    int64_t bit_rate;
    int gop;
    int allow_reordering; /* -1: encoder default */
    int realtime, prio_speed; /* -1: not set */
    char profile[32];
    int level;
    int entropy; /* 0 default, 1 CAVLC, 2 CABAC */
    double fps;
    double quality; /* < 0: not set */
    int primaries, transfer, matrix;
    AVRational sar;
    /* frames handed in, by sequence number */
    FrameRecord *frames;
    /* frame_count is also the next sequence number. Records stay until the session is finalized,
       because decode_time may look up earlier ones. */
    int64_t frame_count, frame_cap;
    /* the list of live sessions */
    struct OpaqueVTCompressionSession *next_live;
};

/* Guards live_sessions and the next_live links. The list holds no references; a session leaves it
   in its finalizer. */
static pthread_mutex_t live_lock = PTHREAD_MUTEX_INITIALIZER;
static VTCompressionSessionRef live_sessions;

static void live_add(VTCompressionSessionRef s)
{
    pthread_mutex_lock(&live_lock);
    s->next_live = live_sessions;
    live_sessions = s;
    pthread_mutex_unlock(&live_lock);
}

static void live_remove(VTCompressionSessionRef s)
{
    pthread_mutex_lock(&live_lock);
    /* Walks pointers to links rather than sessions, so removing the head needs no special case. A
       session that was never added is simply not found, as when creation fails before live_add. */
    for (VTCompressionSessionRef *p = &live_sessions; *p; p = &(*p)->next_live) {
        if (*p == s) {
            *p = s->next_live;
            break;
        }
    }
    pthread_mutex_unlock(&live_lock);
}

void zvt_compression_invalidate_sessions_of(const void *output_refcon)
{
    pthread_mutex_lock(&live_lock);
    /* Holding the lock keeps a session from being freed during the walk, since its finalizer has
       to pass live_remove first. */
    for (VTCompressionSessionRef s = live_sessions; s; s = s->next_live)
        if (s->refcon == output_refcon)
            VTCompressionSessionInvalidate(s);
    pthread_mutex_unlock(&live_lock);
}

/* Maps a codec type to the FFmpeg encoder's name, or NULL when there is none. prores_profile must
   point to an int; it gets 0 to 3 for the ProRes types and -1 otherwise. */
static const char *encoder_name(CMVideoCodecType type, int *prores_profile)
{
    *prores_profile = -1;
    switch (type) {
    case kCMVideoCodecType_H264: return "libx264";
    case kCMVideoCodecType_HEVC: return "libx265";
    case kCMVideoCodecType_JPEG: return "mjpeg";
    case kCMVideoCodecType_AppleProRes422Proxy: *prores_profile = 0; return "prores_ks";
    case kCMVideoCodecType_AppleProRes422LT: *prores_profile = 1; return "prores_ks";
    case kCMVideoCodecType_AppleProRes422: *prores_profile = 2; return "prores_ks";
    case kCMVideoCodecType_AppleProRes422HQ: *prores_profile = 3; return "prores_ks";
    default: return NULL;
    }
}

/* The preset the speed hints choose for libx264 and libx265. */
static const char *speed_preset(const VTCompressionSessionRef s)
{
    /* Speed over quality outranks the real-time hint. Unset (-1) and false (0) both fall through
       to the default preset. */
    if (s->prio_speed == 1)
        return "ultrafast";
    if (s->realtime == 1)
        return "veryfast";
    return "medium";
}

static int is_hevc_main10(const VTCompressionSessionRef s)
{
    return strcmp(s->profile, "HEVC_Main10_AutoLevel") == 0;
}

static void set_profile(VTCompressionSessionRef s, AVDictionary **opts)
{
    if (!s->profile[0] || s->codec_type != kCMVideoCodecType_H264)
        return;
    static const char *const names[][2] = {
        { "H264_Baseline", "baseline" }, { "H264_Main", "main" }, { "H264_High", "high" }, { "H264_Extended", "main" },
    };
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
        size_t n = strlen(names[i][0]);
        /* The underscore check makes sure the whole profile name matched and that a level part
           follows it. */
        if (strncmp(s->profile, names[i][0], n) == 0 && s->profile[n] == '_') {
            av_dict_set(opts, "profile", names[i][1], 0);
            int major = 0, minor = 0;
            /* "H264_High_4_1" leaves "4_1" here and gives level 41. "H264_High_AutoLevel" does not
               parse, so the level is not touched. */
            if (sscanf(s->profile + n + 1, "%d_%d", &major, &minor) == 2)
                s->level = major * 10 + minor;
        }
    }
}

/* Builds and opens an encoder from the settings stored in the session. They are read only here, so
   a property changed while an encoder is open has no effect on it until the next open. s->enc is
   set only on success. */
static int open_encoder(VTCompressionSessionRef s)
{
    int prores = -1;
    encoder_name(s->codec_type, &prores);
    AVCodecContext *c = avcodec_alloc_context3(s->codec);
    if (!c)
        return kVTAllocationFailedErr;
    c->width = s->width;
    c->height = s->height;
    /* The time base is one frame long because frames are stamped with sequence numbers, not times.
       A rate of 29.97 becomes 2997/100 and a time base of 100/2997; without a rate, 30 is assumed. */
    AVRational fps = s->fps > 0 ? av_d2q(s->fps, 1 << 20) : (AVRational){ 30, 1 };
    c->framerate = fps;
    c->time_base = av_inv_q(fps);
    c->sample_aspect_ratio = s->sar;
    c->color_primaries = s->primaries;
    c->color_trc = s->transfer;
    c->colorspace = s->matrix;
    AVDictionary *opts = NULL;
    switch (s->codec_type) {
    case kCMVideoCodecType_H264:
    case kCMVideoCodecType_HEVC:
        c->pix_fmt = is_hevc_main10(s) ? AV_PIX_FMT_YUV420P10 : AV_PIX_FMT_YUV420P;
        /* Has the encoder put its parameter sets in extradata, which is where make_format looks
           for them. */
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (s->bit_rate > 0)
            c->bit_rate = s->bit_rate;
        /* Zero, the initial value, keeps the encoder's own default, as it does for the bit rate. */
        if (s->gop > 0)
            c->gop_size = s->gop;
        if (s->allow_reordering == 0)
            c->max_b_frames = 0;
        av_dict_set(&opts, "preset", speed_preset(s), 0);
        /* a forced key frame is an IDR picture: x265 would make it an I picture no sample can start at */
        av_dict_set(&opts, "forced-idr", "1", 0);
        set_profile(s, &opts);
        if (s->level > 0)
            c->level = s->level;
        if (s->entropy && s->codec_type == kCMVideoCodecType_H264)
            av_dict_set(&opts, "coder", s->entropy == 1 ? "cavlc" : "cabac", 0);
        /* x265 also gets the B-frame limit through its own parameter string, and is told to log
           errors only. */
        if (s->codec_type == kCMVideoCodecType_HEVC)
            av_dict_set(&opts, "x265-params", s->allow_reordering == 0 ? "log-level=error:bframes=0" : "log-level=error", 0);
        break;
    case kCMVideoCodecType_JPEG:
        c->pix_fmt = AV_PIX_FMT_YUVJ420P;
        c->color_range = AVCOL_RANGE_JPEG;
        if (s->quality >= 0) {
            /* Maps quality 1 to quantizer 2 and quality 0 to 31. For 0.5 this gives 16.5, which
               times FF_QP2LAMBDA (118) stores 1947. */
            double q = 2 + (1 - (s->quality > 1 ? 1 : s->quality)) * 29;
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = (int)(q * FF_QP2LAMBDA + 0.5);
        }
        break;
    default:
        c->pix_fmt = AV_PIX_FMT_YUV422P10;
        /* Only the four ProRes types get here, since creation rejects types without an encoder
           name, so the index is 0 to 3. */
        av_dict_set(&opts, "profile", (const char *const[]){ "proxy", "lt", "standard", "hq" }[prores], 0);
        break;
    }
    int ret = avcodec_open2(c, s->codec, &opts);
    /* avcodec_open2 leaves the options it did not use in the dictionary, so it has to be freed on
       success as well as on failure. */
    av_dict_free(&opts);
    if (ret < 0) {
        avcodec_free_context(&c);
        return kVTCouldNotCreateInstanceErr;
    }
    s->enc = c;
    s->flushed = 0;
    return 0;
}

/* Parameter sets of the encoder's Annex B extradata go into the format description. */
static OSStatus make_format(VTCompressionSessionRef s)
{
    const uint8_t *sets[ZVT_MAX_PARAMETER_SETS];
    size_t sizes[ZVT_MAX_PARAMETER_SETS], n = 0;
    const uint8_t *p = s->enc->extradata, *end = p ? p + s->enc->extradata_size : NULL;
    int hevc = s->codec_type == kCMVideoCodecType_HEVC;
    while (p && p + 3 <= end) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            const uint8_t *start = p + 3, *q = start;
            /* Looks for the next start code in its 3-byte or 4-byte form. Checking the longer one
               keeps its leading zero out of the unit that ends here. */
            while (q + 3 <= end && !(q[0] == 0 && q[1] == 0 && (q[2] == 1 || (q[2] == 0 && q + 4 <= end && q[3] == 1))))
                q++;
            /* No further start code was found, so the last unit runs to the end of the data. */
            if (q + 3 > end)
                q = end;
            /* HEVC keeps the unit type in bits 1 to 6 of the first byte, H.264 in the low five
               bits: 0x40 gives 32 (VPS) and 0x67 gives 7 (SPS). Types 32 to 34, or 7 and 8, are
               the parameter sets. */
            int type = hevc ? (start[0] >> 1) & 0x3f : start[0] & 0x1f;
            int is_set = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
            if (is_set && q > start && n < ZVT_MAX_PARAMETER_SETS) {
                sets[n] = start;
                sizes[n++] = (size_t)(q - start);
            }
            p = q;
        } else {
            p++;
        }
    }
    /* The 4 is the length prefix size and has to match what emit writes before each unit. */
    if (s->codec_type == kCMVideoCodecType_H264 || hevc)
        return zvt_format_description_create(s->codec_type, s->width, s->height, NULL, n, sets, sizes, 4,
                                             &s->format);
    return CMVideoFormatDescriptionCreate(NULL, s->codec_type, s->width, s->height, NULL, &s->format);
}

/* Converts a time to another timescale, so 3/30 becomes 60/600. Invalid times and times without a
   positive timescale come back unchanged, which also avoids dividing by zero. */
static CMTime rescale(CMTime t, int32_t timescale)
{
    if (!CMTIME_IS_VALID(t) || t.timescale == timescale || t.timescale <= 0)
        return t;
    return CMTimeMake(av_rescale(t.value, timescale, t.timescale), timescale);
}

/* Decoding time of a packet whose encoder dts is `d` sequence numbers. */
static CMTime decode_time(VTCompressionSessionRef s, int64_t d)
{
    /* Frames are numbered in the order they were handed in, so the time of frame d serves as the
       decoding time for position d. */
    if (d >= 0 && d < s->frame_count)
        return s->frames[d].pts;
    CMTime first = s->frames[0].pts;
    if (!CMTIME_IS_VALID(first))
        return kCMTimeInvalid;
    /* With reordering, the first packets carry negative positions, before any frame. Their times
       are extended backwards by one frame step, taken from the first two frames or else from the
       first duration: with times 0/600 and 20/600, position -2 gives -40/600. */
    int64_t step = 1;
    if (s->frame_count > 1 && CMTIME_IS_VALID(s->frames[1].pts))
        step = rescale(s->frames[1].pts, first.timescale).value - first.value;
    else if (CMTIME_IS_VALID(s->frames[0].duration))
        step = rescale(s->frames[0].duration, first.timescale).value;
    if (step <= 0)
        step = 1;
    return CMTimeMake(first.value + d * step, first.timescale);
}

/* Turns one encoder packet into a sample buffer and hands it to the output callback. The steps
   share one status: after a failure the later ones are skipped, but the callback still runs with
   an error, so the caller can let go of its frame reference. */
static void emit(VTCompressionSessionRef s, AVPacket *pkt)
{
    /* The packet's pts is the sequence number given to the frame. Without a matching record there
       is no time or reference to report, so the packet is dropped. */
    int64_t seq = pkt->pts;
    if (seq < 0 || seq >= s->frame_count)
        return;
    FrameRecord *rec = &s->frames[seq];
    OSStatus status = 0;
    CMSampleBufferRef sample = NULL;
    uint8_t *data = NULL;
    size_t size = pkt->size;
    /* Done once per session, when a packet shows that the encoder is running. */
    if (!s->format)
        status = make_format(s);
    if (!status) {
        if (s->codec_type == kCMVideoCodecType_H264 || s->codec_type == kCMVideoCodecType_HEVC) {
            /* Annex B to 4-byte lengths; start codes are 3 or 4 bytes, so the size is enough. */
            data = malloc(pkt->size + 4);
            size = 0;
            const uint8_t *p = pkt->data, *end = p + pkt->size;
            while (data && p + 3 <= end) {
                if (!(p[0] == 0 && p[1] == 0 && p[2] == 1)) {
                    p++;
                    continue;
                }
                const uint8_t *start = p + 3, *q = start;
                while (q + 3 <= end && !(q[0] == 0 && q[1] == 0 && (q[2] == 1 || (q[2] == 0 && q + 4 <= end && q[3] == 1))))
                    q++;
                if (q + 3 > end)
                    q = end;
                size_t len = (size_t)(q - start);
                /* Writes the unit's length in big-endian order where the start code was: 00 00 01
                   65 AA becomes 00 00 00 02 65 AA. */
                data[size] = (uint8_t)(len >> 24);
                data[size + 1] = (uint8_t)(len >> 16);
                data[size + 2] = (uint8_t)(len >> 8);
                data[size + 3] = (uint8_t)len;
                memcpy(data + size + 4, start, len);
                size += 4 + len;
                p = q;
            }
        } else if ((data = malloc(size ? size : 1))) {
            memcpy(data, pkt->data, size);
        }
        if (!data)
            status = kVTAllocationFailedErr;
    }
    CMBlockBufferRef block = NULL;
    if (!status)
        status = CMBlockBufferCreateWithMemoryBlock(NULL, data, size, kCFAllocatorDefault, NULL, 0, size, 0, &block);
    /* Must come before the sample is made: once the block buffer exists it owns data, and
       releasing the block frees it. */
    if (status)
        free(data);
    if (!status) {
        CMSampleTimingInfo timing = { rec->duration, rec->pts, decode_time(s, pkt->dts) };
        status = CMSampleBufferCreateReady(NULL, block, s->format, 1, 1, &timing, 1, &size, &sample);
    }
    if (block)
        CFRelease(block);
    if (!status) {
        CFArrayRef att = CMSampleBufferGetSampleAttachmentsArray(sample, 1);
        CFMutableDictionaryRef d = (CFMutableDictionaryRef)CFArrayGetValueAtIndex(att, 0);
        /* A sample counts as a sync point unless this key says otherwise, so only packets that are
           not key frames are marked. */
        if (!(pkt->flags & AV_PKT_FLAG_KEY))
            CFDictionarySetValue(d, kCMSampleAttachmentKey_NotSync, kCFBooleanTrue);
    }
    s->callback(s->refcon, rec->refcon, status ? kVTVideoEncoderMalfunctionErr : 0, 0, sample);
    /* Drops the session's own reference; a callback that wants to keep the sample has to retain
       it. */
    if (sample)
        CFRelease(sample);
}

/* Emits every packet that is ready. The encoder may hold frames back for reordering, so one call
   can yield no packets or several, and a frame's callback may run during a later call. */
static OSStatus drain(VTCompressionSessionRef s)
{
    int ret;
    while ((ret = avcodec_receive_packet(s->enc, s->pkt)) == 0) {
        emit(s, s->pkt);
        av_packet_unref(s->pkt);
    }
    /* EAGAIN means the encoder wants more input and EOF that it has been flushed; both are normal
       ends of the loop. */
    return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? 0 : kVTVideoEncoderMalfunctionErr;
}

static void compression_finalize(void *obj)
{
    VTCompressionSessionRef s = obj;
    /* Comes first, so that no walk of the live list can reach a session whose members are being
       freed. */
    live_remove(s);
    /* An invalidated session drops the frames its encoder still holds. */
    avcodec_free_context(&s->enc);
    av_packet_free(&s->pkt);
    if (s->pool)
        CFRelease(s->pool);
    if (s->format)
        CFRelease(s->format);
    free(s->frames);
}

static const ZvtClass compression_class = { ZVT_TYPE_COMPRESSION_SESSION, "VTCompressionSession",
                                            compression_finalize };

CFTypeID VTCompressionSessionGetTypeID(void)
{
    return ZVT_TYPE_COMPRESSION_SESSION;
}

OSStatus VTCompressionSessionCreate(CFAllocatorRef allocator, int32_t width, int32_t height,
                                    CMVideoCodecType codecType, CFDictionaryRef encoderSpecification,
                                    CFDictionaryRef sourceAttributes, CFAllocatorRef compressedDataAllocator,
                                    VTCompressionOutputCallback outputCallback, void *refcon,
                                    VTCompressionSessionRef *out)
{
    (void)allocator;
    (void)encoderSpecification;
    (void)compressedDataAllocator;
    if (!out || !outputCallback || width <= 0 || height <= 0)
        return kVTParameterErr;
    *out = NULL;
    OSStatus refused = zvt_refusal("compress-create");
    if (refused)
        return refused;
    /* encoder_name writes through this pointer unconditionally; the value itself matters only in
       open_encoder. */
    int prores;
    const char *name = encoder_name(codecType, &prores);
    const AVCodec *codec = name ? avcodec_find_encoder_by_name(name) : NULL;
    if (!codec)
        return kVTCouldNotFindVideoEncoderErr;
    VTCompressionSessionRef s = zvt_object_new(&compression_class, sizeof(*s));
    if (!s)
        return kVTAllocationFailedErr;
    s->width = width;
    s->height = height;
    s->codec_type = codecType;
    s->codec = codec;
    s->callback = outputCallback;
    s->refcon = refcon;
    /* These settings need -1 for "not set", because the zero from allocation would mean a plain
       no, or the lowest quality. */
    s->allow_reordering = -1;
    s->realtime = s->prio_speed = -1;
    s->quality = -1;
    /* FFmpeg's "unspecified" is not zero for these; a matrix of 0 would declare the picture RGB. */
    s->primaries = AVCOL_PRI_UNSPECIFIED;
    s->transfer = AVCOL_TRC_UNSPECIFIED;
    s->matrix = AVCOL_SPC_UNSPECIFIED;
    s->sar = (AVRational){ 0, 1 };
    /* The attribute may be one pixel format or an array of them; of an array the first entry is
       taken. Without a usable number the 8-bit bi-planar video range format is used. */
    CFTypeRef f = CFDictionaryGetValue(sourceAttributes, kCVPixelBufferPixelFormatTypeKey);
    if (zvt_is(f, ZVT_TYPE_ARRAY))
        f = CFArrayGetValueAtIndex(f, 0);
    int64_t fmt = 0;
    zvt_number_int64(f, &fmt);
    s->source_format = fmt ? (OSType)fmt : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    s->pkt = av_packet_alloc();
    if (!s->pkt) {
        /* The session is not in the live list yet; its finalizer copes with that and with the
           missing encoder. */
        CFRelease(s);
        return kVTAllocationFailedErr;
    }
    /* Added last, so other threads walking the list find only sessions that are fully set up. */
    live_add(s);
    *out = s;
    return 0;
}

OSStatus VTCompressionSessionPrepareToEncodeFrames(VTCompressionSessionRef s)
{
    if (!zvt_is(s, ZVT_TYPE_COMPRESSION_SESSION))
        return kVTParameterErr;
    if (s->invalid)
        return kVTInvalidSessionErr;
    /* Opening early is optional, since the first encoded frame would do it. Properties have to be
       set before this call to count. */
    return s->enc ? 0 : open_encoder(s);
}

CVPixelBufferPoolRef VTCompressionSessionGetPixelBufferPool(VTCompressionSessionRef s)
{
    if (!zvt_is(s, ZVT_TYPE_COMPRESSION_SESSION) || s->invalid)
        return NULL;
    /* The pool is made on first use and kept. The caller gets the session's own reference, so it
       must retain the pool to use it beyond the session's life. */
    if (!s->pool) {
        int32_t w = s->width, h = s->height;
        int32_t f = (int32_t)s->source_format;
        CFNumberRef nf = CFNumberCreate(NULL, kCFNumberSInt32Type, &f);
        CFNumberRef nw = CFNumberCreate(NULL, kCFNumberSInt32Type, &w);
        CFNumberRef nh = CFNumberCreate(NULL, kCFNumberSInt32Type, &h);
        const void *keys[] = { kCVPixelBufferPixelFormatTypeKey, kCVPixelBufferWidthKey, kCVPixelBufferHeightKey };
        const void *values[] = { nf, nw, nh };
        CFDictionaryRef attrs = nf && nw && nh ? CFDictionaryCreate(NULL, keys, values, 3, NULL, NULL) : NULL;
        if (attrs)
            CVPixelBufferPoolCreate(NULL, NULL, attrs, &s->pool);
        /* These releases also run when a create call failed, which works because CFRelease ignores
           NULL. */
        CFRelease(attrs);
        CFRelease(nf);
        CFRelease(nw);
        CFRelease(nh);
    }
    return s->pool;
}

/* Converts the image, gives it the next sequence number, sends it to the encoder and emits
   whatever packets are ready, all on the calling thread. The output callback can therefore run
   before this returns. */
OSStatus VTCompressionSessionEncodeFrame(VTCompressionSessionRef s, CVImageBufferRef image, CMTime pts,
                                         CMTime duration, CFDictionaryRef frameProperties, void *sourceFrameRefcon,
                                         VTEncodeInfoFlags *infoOut)
{
    if (infoOut)
        *infoOut = 0;
    if (!zvt_is(s, ZVT_TYPE_COMPRESSION_SESSION) || !zvt_is(image, ZVT_TYPE_PIXEL_BUFFER))
        return kVTParameterErr;
    if (s->invalid)
        return kVTInvalidSessionErr;
    OSStatus refused = zvt_refusal("encode");
    if (refused)
        return refused;
    /* An encoder that has been flushed takes no more frames, so it is closed here and a new one
       opened below. Sequence numbers carry on, which keeps the earlier records valid. */
    if (s->flushed)
        avcodec_free_context(&s->enc);
    if (!s->enc) {
        OSStatus status = open_encoder(s);
        if (status)
            return status;
    }
    if (s->frame_count == s->frame_cap) {
        int64_t cap = s->frame_cap ? s->frame_cap * 2 : 64;
        /* The result goes to a separate pointer so the old records survive a failed realloc.
           Capacity runs 64, 128, 256 and so on. */
        FrameRecord *r = realloc(s->frames, cap * sizeof(*r));
        if (!r)
            return kVTAllocationFailedErr;
        s->frames = r;
        s->frame_cap = cap;
    }
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return kVTAllocationFailedErr;
    frame->format = s->enc->pix_fmt;
    frame->width = s->width;
    frame->height = s->height;
    frame->color_range = s->enc->color_range;
    /* Encoders that tag each picture (ProRes) take the session's colours from the frame. */
    frame->color_primaries = s->enc->color_primaries;
    frame->color_trc = s->enc->color_trc;
    frame->colorspace = s->enc->colorspace;
    /* Conversion comes before the frame gets its record, so an image that cannot be converted uses
       up no sequence number. */
    int ret = zvt_pixel_buffer_to_frame(image, frame, s->enc->color_range);
    if (ret < 0) {
        av_frame_free(&frame);
        return ret == AVERROR(ENOSYS) ? kVTPixelTransferNotSupportedErr : kVTParameterErr;
    }
    frame->pts = s->frame_count;
    /* Requests a key frame; the forced-idr option set in open_encoder makes it one that decoding
       can start at. */
    if (CFBooleanGetValue(CFDictionaryGetValue(frameProperties, kVTEncodeFrameOptionKey_ForceKeyFrame)))
        frame->pict_type = AV_PICTURE_TYPE_I;
    /* The record has to be in place before the frame is sent, because drain may emit its packet
       straight away. */
    FrameRecord *rec = &s->frames[s->frame_count++];
    rec->refcon = sourceFrameRefcon;
    rec->pts = pts;
    rec->duration = duration;
    ret = avcodec_send_frame(s->enc, frame);
    av_frame_free(&frame);
    if (ret < 0) {
        /* Takes back the number of the rejected frame so the next frame reuses its slot. */
        s->frame_count--;
        return kVTVideoEncoderMalfunctionErr;
    }
    return drain(s);
}

/* Makes the encoder give out everything it holds, whatever time is passed in until. With no open
   encoder, or on a second call in a row, there is nothing to do and it reports success. */
OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef s, CMTime until)
{
    (void)until;
    if (!zvt_is(s, ZVT_TYPE_COMPRESSION_SESSION))
        return kVTParameterErr;
    if (s->invalid)
        return kVTInvalidSessionErr;
    if (!s->enc || s->flushed)
        return 0;
    /* Set before the flush starts, so that the next frame opens a new encoder even if the flush or
       a callback fails. */
    s->flushed = 1;
    if (avcodec_send_frame(s->enc, NULL) < 0)
        return kVTVideoEncoderMalfunctionErr;
    return drain(s);
}

/* Only sets a flag; the encoder and its frames stay until the last release. It must not take
   live_lock, because zvt_compression_invalidate_sessions_of calls it with that lock held. */
void VTCompressionSessionInvalidate(VTCompressionSessionRef s)
{
    if (zvt_is(s, ZVT_TYPE_COMPRESSION_SESSION))
        s->invalid = 1;
}

static int string_is(CFTypeRef value, CFStringRef s)
{
    return CFEqual(value, s);
}

/* Checks and stores one setting for open_encoder to read later. A value that fails its range check
   leaves the old setting in place. */
OSStatus zvt_compression_set_property(VTCompressionSessionRef s, CFStringRef key, CFTypeRef value)
{
    if (s->invalid)
        return kVTInvalidSessionErr;
    int64_t n = 0;
    double d = 0;
    int is_number = zvt_number_int64(value, &n);
    zvt_number_double(value, &d);
    const char *text = zvt_string_text(value);
    if (CFEqual(key, kVTCompressionPropertyKey_AverageBitRate)) {
        if (!is_number || n < 0)
            return kVTParameterErr;
        s->bit_rate = n;
    } else if (CFEqual(key, kVTCompressionPropertyKey_MaxKeyFrameInterval)) {
        if (!is_number || n < 0 || n > INT32_MAX)
            return kVTParameterErr;
        s->gop = (int)n;
    } else if (CFEqual(key, kVTCompressionPropertyKey_AllowFrameReordering)) {
        s->allow_reordering = CFBooleanGetValue(value);
    } else if (CFEqual(key, kVTCompressionPropertyKey_RealTime)) {
        s->realtime = CFBooleanGetValue(value);
    } else if (CFEqual(key, kVTCompressionPropertyKey_PrioritizeEncodingSpeedOverQuality)) {
        s->prio_speed = CFBooleanGetValue(value);
    } else if (CFEqual(key, kVTCompressionPropertyKey_ExpectedFrameRate)) {
        if (!is_number || d <= 0)
            return kVTParameterErr;
        s->fps = d;
    } else if (CFEqual(key, kVTCompressionPropertyKey_Quality)) {
        if (!is_number || d < 0 || d > 1)
            return kVTParameterErr;
        s->quality = d;
    } else if (CFEqual(key, kVTCompressionPropertyKey_ProfileLevel)) {
        /* The length has to stay below the array's size to leave room for the terminating zero
           that strcpy adds. */
        if (!text || strlen(text) >= sizeof(s->profile))
            return kVTParameterErr;
        strcpy(s->profile, text);
    } else if (CFEqual(key, kVTCompressionPropertyKey_H264EntropyMode)) {
        if (string_is(value, kVTH264EntropyMode_CAVLC))
            s->entropy = 1;
        else if (string_is(value, kVTH264EntropyMode_CABAC))
            s->entropy = 2;
        else
            return kVTParameterErr;
    } else if (CFEqual(key, kVTCompressionPropertyKey_ColorPrimaries)) {
        s->primaries = CVColorPrimariesGetIntegerCodePointForString(value);
    } else if (CFEqual(key, kVTCompressionPropertyKey_TransferFunction)) {
        s->transfer = CVTransferFunctionGetIntegerCodePointForString(value);
    } else if (CFEqual(key, kVTCompressionPropertyKey_YCbCrMatrix)) {
        s->matrix = CVYCbCrMatrixGetIntegerCodePointForString(value);
    } else if (CFEqual(key, kVTCompressionPropertyKey_PixelAspectRatio)) {
        int64_t num = 0, den = 0;
        zvt_number_int64(CFDictionaryGetValue(value, kCVImageBufferPixelAspectRatioHorizontalSpacingKey), &num);
        zvt_number_int64(CFDictionaryGetValue(value, kCVImageBufferPixelAspectRatioVerticalSpacingKey), &den);
        /* Both spacings must be positive and fit an int, as AVRational stores ints. */
        if (num <= 0 || den <= 0 || num > INT32_MAX || den > INT32_MAX)
            return kVTParameterErr;
        s->sar = (AVRational){ (int)num, (int)den };
    } else if (CFEqual(key, kVTCompressionPropertyKey_MoreFramesBeforeStart) ||
               CFEqual(key, kVTCompressionPropertyKey_MoreFramesAfterEnd) ||
               CFEqual(key, kVTCompressionPropertyKey_GammaLevel) ||
               CFEqual(key, kVTCompressionPropertyKey_DataRateLimits) ||
               CFEqual(key, kVTCompressionPropertyKey_PixelTransferProperties)) {
        /* Accepted; the software encoders have nothing to set for them. */
    } else {
        return kVTPropertyNotSupportedErr;
    }
    return 0;
}

OSStatus zvt_compression_copy_property(VTCompressionSessionRef s, CFStringRef key, CFTypeRef *out)
{
    if (s->invalid)
        return kVTInvalidSessionErr;
    if (CFEqual(key, kVTCompressionPropertyKey_AllowFrameReordering)) {
        /* Only H.264 and HEVC can reorder frames here, and Baseline H.264 has no B-frames. The 13
           characters compared are "H264_Baseline", so any level of it matches. */
        int reorders = s->codec_type == kCMVideoCodecType_H264 || s->codec_type == kCMVideoCodecType_HEVC;
        if (s->allow_reordering == 0 || s->prio_speed == 1 ||
            (s->codec_type == kCMVideoCodecType_H264 && strncmp(s->profile, "H264_Baseline", 13) == 0))
            reorders = 0;
        *out = reorders ? kCFBooleanTrue : kCFBooleanFalse;
        return 0;
    }
    return kVTPropertyNotSupportedErr;
}

/* Nothing needs registering: encoder_name already maps the ProRes types to prores_ks. */
void VTRegisterProfessionalVideoWorkflowVideoEncoders(void)
{
}
