// Host media kit: the video decoder. Each channel really decodes H.264 and
// H.265 access units with libavcodec (one thread, low delay, so each unit
// gives its picture during the send) and hands the pictures to the display
// input it is bound to. The codec is told from the first parameter set in
// the stream; a channel created with another type only gets a warning.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/host/kit_internal.h"
#include "platform/host/mi_kit_sim.h"

namespace kit {
namespace {

// Channel numbers run from 0 to 3. The count sizes the channel array, so a number must be checked
// against it before it indexes the array.
constexpr uint32_t kChannels = 4;

// Zero is a usable codec value to a reader of the counters, so an undetected codec is marked with
// -1 instead of being left zeroed.
MIKIT_VDEC_STATS_S NoStats() {
    MIKIT_VDEC_STATS_S s{};
    s.s32StreamCodec = -1;
    return s;
}

// Holds one channel from create to destroy. pCtx doubles as the "decoder open" mark: it stays null
// until a send brings something that names the codec, and from then on that codec is kept until
// the channel is cleared. bCreated and bStarted are mirrored in stStats, so both copies must
// change together.
struct VdecChn {
    bool bCreated = false;
    bool bStarted = false;
    MI_VDEC_CHN_ATTR_S stAttr{};
    uint32_t eDisplayMode = 0;
    MI_VDEC_OUTPUT_PORT_ATTR_S stOut{};
    AVCodecContext* pCtx = nullptr;
    AVPacket* pPkt = nullptr;
    AVFrame* pFrame = nullptr;
    MIKIT_VDEC_STATS_S stStats = NoStats();
};

struct VdecState {
    bool bDevInit = false;
    VdecChn astChn[kChannels];
};

// The libav log callback gets no user pointer, so it searches this one instance to find the
// channel a message belongs to.
VdecState g_vdec;

const char* CodecName(int32_t c) {
    switch (c) {
        case MI_VDEC_CODEC_H264: return "H.264";
        case MI_VDEC_CODEC_H265: return "H.265";
        case MI_VDEC_CODEC_JPEG: return "JPEG";
        default: return "unknown";
    }
}

// The libav free calls accept null and set the pointer to null, so this works on a half-opened
// channel and can be repeated. Afterwards pCtx reads as "no decoder" again.
void CloseDecoder(VdecChn* c) {
    avcodec_free_context(&c->pCtx);
    av_packet_free(&c->pPkt);
    av_frame_free(&c->pFrame);
}

// The decoder is closed first because the assignment overwrites its three pointers and would leak
// what they own. The counters go back to their defaults too.
void ClearChn(VdecChn* c) {
    CloseDecoder(c);
    *c = VdecChn();
}

// The codec of the first sequence-level parameter set in an Annex B unit, or -1.
//   H.264 NAL header, 1 byte:  F(1) NRI(2) type(5); SPS is type 7, then profile_idc.
//   H.265 NAL header, 2 bytes: F(1) type(6) layer(6) tid+1(3); VPS 32, SPS 33 on
//   layer 0 with TemporalId 0, so the header is 40 01 or 42 01.
// The two never match the same bytes, and neither matches a slice header of
// the other codec (an H.264 P slice 41 9A would look like a VPS on layer 32).
int32_t CodecOfStream(const uint8_t* p, uint32_t n) {
    // JPEG data has no Annex B start codes, so its FF D8 marker is tested before the scan.
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8) return MI_VDEC_CODEC_JPEG;
    // A match needs the three start code bytes and two more, so units under 5 bytes never enter
    // the loop. Four-byte start codes need no case of their own: in 00 00 00 01 67 64 the match
    // comes at i = 1.
    for (uint32_t i = 0; i + 4 < n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        uint8_t b0 = p[i + 3], b1 = p[i + 4];
        // The mask keeps the F bit and the type and ignores NRI, so 0x27, 0x47 and 0x67 all give
        // 0x07. With 67 64 the profile is 100, which is in the list, and the answer is H.264.
        if ((b0 & 0x9F) == 0x07) {
            switch (b1) {  // profile_idc
                case 66: case 77: case 88: case 100: case 110: case 122: case 244: case 44:
                case 83: case 86: case 118: case 128: case 138: case 139: case 134: case 135:
                    return MI_VDEC_CODEC_H264;
                default: break;
            }
        }
        if ((b0 == 0x40 || b0 == 0x42) && b1 == 0x01) return MI_VDEC_CODEC_H265;
    }
    return -1;
}

// Messages of a channel's decoder at error level or worse are decode errors:
// damage in an accepted unit (missing slices, concealed macroblocks) is only
// told this way. Each is counted and reported as "vdec C error TEXT"; every
// message still goes to the default output. Runs on the sending thread, with
// the kit lock held.
void DecoderLog(void* pAvcl, int s32Level, const char* pszFmt, va_list ap) {
    // Lower libav levels are more severe, so this also takes fatal and panic messages.
    if (s32Level <= AV_LOG_ERROR && pAvcl != nullptr) {
        for (uint32_t i = 0; i < kChannels; ++i) {
            VdecChn* c = &g_vdec.astChn[i];
            if (c->pCtx == nullptr || c->pCtx != pAvcl) continue;
            c->stStats.u32Errors++;
            char azText[256];
            va_list aq;
            // The default callback below reads ap again, and formatting uses up a va_list, so the
            // text is built from a copy.
            va_copy(aq, ap);
            vsnprintf(azText, sizeof(azText), pszFmt, aq);
            va_end(aq);
            // Cut at the first newline, so that one message stays one line in the report.
            azText[strcspn(azText, "\n")] = '\0';
            Report("vdec %u error %s", i, azText);
        }
    }
    av_log_default_callback(pAvcl, s32Level, pszFmt, ap);
}

// Leaves the channel either with context, packet and frame all set and the context open, or with
// all three null. After a failure the next send therefore detects the codec and tries again.
int32_t OpenDecoder(uint32_t u32Chn, VdecChn* c, int32_t s32Codec) {
    // The callback is process-wide, not per context; setting it again for each decoder changes
    // nothing.
    av_log_set_callback(DecoderLog);
    AVCodecID id = s32Codec == MI_VDEC_CODEC_H264   ? AV_CODEC_ID_H264
                   : s32Codec == MI_VDEC_CODEC_H265 ? AV_CODEC_ID_HEVC
                                                    : AV_CODEC_ID_MJPEG;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr) return -1;
    c->pCtx = avcodec_alloc_context3(codec);
    c->pPkt = av_packet_alloc();
    c->pFrame = av_frame_alloc();
    if (c->pCtx == nullptr || c->pPkt == nullptr || c->pFrame == nullptr) {
        CloseDecoder(c);
        return -1;
    }
    // Both settings must be in place before avcodec_open2. Frame threads would hold pictures back
    // for later sends, and a unit's picture would no longer come out during its own send.
    c->pCtx->thread_count = 1;
    c->pCtx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(c->pCtx, codec, nullptr) < 0) {
        CloseDecoder(c);
        return -1;
    }
    c->stStats.s32StreamCodec = s32Codec;
    // The stream wins over the created type: the difference is recorded and printed, and decoding
    // goes on.
    if ((uint32_t)s32Codec != c->stAttr.eCodecType) {
        c->stStats.bTypeMismatch = 1;
        fprintf(stderr, "MI_VDEC: channel %u was created for %s but the stream is %s; decoding %s\n", u32Chn,
                CodecName((int32_t)c->stAttr.eCodecType), CodecName(s32Codec), CodecName(s32Codec));
    }
    return 0;
}

// Copy a decoded frame into a display picture; false for formats we skip.
bool ToPicture(const AVFrame* f, Picture* pic) {
    int shift;
    switch (f->format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P: shift = 0; break;
        // Ten-bit samples lose their two low bits: 940 becomes 235, and 1023 becomes 255.
        case AV_PIX_FMT_YUV420P10LE: shift = 2; break;
        default: return false;
    }
    pic->w = (uint32_t)f->width;
    pic->h = (uint32_t)f->height;
    // Full range is signalled either by the colour range field or by the older J pixel format, so
    // both are checked.
    pic->bFullRange = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P;
    // Chroma sizes round up, so an odd width keeps its last column: 1919 luma samples need 960
    // chroma samples.
    uint32_t cw = (pic->w + 1) / 2, ch = (pic->h + 1) / 2;
    pic->y.resize((size_t)pic->w * pic->h);
    pic->u.resize((size_t)cw * ch);
    pic->v.resize((size_t)cw * ch);
    auto copy = [&](int plane, std::vector<uint8_t>& out, uint32_t w, uint32_t h) {
        for (uint32_t r = 0; r < h; ++r) {
            // Source rows are linesize bytes apart, which may exceed the visible width, while the
            // output has no gaps. One memcpy of a whole plane would carry the padding along.
            const uint8_t* src = f->data[plane] + (size_t)r * (size_t)f->linesize[plane];
            uint8_t* dst = out.data() + (size_t)r * w;
            if (shift == 0) {
                memcpy(dst, src, w);
            } else {
                for (uint32_t x = 0; x < w; ++x) {
                    uint16_t s;
                    memcpy(&s, src + 2 * x, 2);
                    // A valid 10-bit sample is at most 255 after the shift; the clamp stops a
                    // larger 16-bit value from wrapping round.
                    dst[x] = (uint8_t)((s >> shift) > 255 ? 255 : (s >> shift));
                }
            }
        }
    };
    copy(0, pic->y, pic->w, pic->h);
    copy(1, pic->u, cw, ch);
    copy(2, pic->v, cw, ch);
    return true;
}

// Reports the picture's MD5 over its planes, rows without padding, in the
// decoder's own format (what "ffmpeg -f framemd5" hashes).
void ReportPicture(uint32_t u32Chn, const AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get((AVPixelFormat)f->format);
    if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return;
    AVMD5* md5 = av_md5_alloc();
    if (md5 == nullptr) return;
    av_md5_init(md5);
    // Depth is rounded up to whole bytes per sample: 8 bits take 1, 10 bits take 2.
    int bytes = (d->comp[0].depth + 7) / 8;
    for (int p = 0; p < 4 && f->data[p] != nullptr; ++p) {
        // Planes 0 and 3 (luma and alpha) have full size; the chroma planes are divided by the
        // format's subsampling, rounding up.
        int w = p == 0 || p == 3 ? f->width : AV_CEIL_RSHIFT(f->width, d->log2_chroma_w);
        int h = p == 0 || p == 3 ? f->height : AV_CEIL_RSHIFT(f->height, d->log2_chroma_h);
        for (int r = 0; r < h; ++r) av_md5_update(md5, f->data[p] + (size_t)r * (size_t)f->linesize[p], (size_t)w * bytes);
    }
    uint8_t au8Sum[16];
    av_md5_final(md5, au8Sum);
    av_free(md5);
    char azHex[33];
    // Each step writes two digits and a terminator, which the next step overwrites. The last one
    // lands in azHex[32], hence 33 bytes.
    for (int i = 0; i < 16; ++i) snprintf(azHex + 2 * i, 3, "%02x", au8Sum[i]);
    Report("vdec %u pic %dx%d %s", u32Chn, f->width, f->height, azHex);
}

// Takes pictures until the decoder has none ready or has reached its end; any nonzero result stops
// the loop. Every picture is counted and hashed, but size and centre luma change only for those
// that can be shown, so they may describe an earlier picture than the latest one counted.
void DrainPictures(uint32_t u32Chn, VdecChn* c) {
    while (avcodec_receive_frame(c->pCtx, c->pFrame) == 0) {
        c->stStats.u32Pictures++;
        ReportPicture(u32Chn, c->pFrame);
        Picture pic;
        if (ToPicture(c->pFrame, &pic)) {
            c->stStats.u32Width = pic.w;
            c->stStats.u32Height = pic.h;
            // Rows are packed, so the width is the stride: at 1920x1080 the index is 540 * 1920 +
            // 960 = 1037760.
            c->stStats.u8CenterLuma = pic.y[(size_t)(pic.h / 2) * pic.w + pic.w / 2];
            DispTakePicture(u32Chn, pic);
        } else {
            fprintf(stderr, "MI_VDEC: channel %u: picture format %d is not shown\n", u32Chn, c->pFrame->format);
        }
        // Gives the frame's buffers back so that the same AVFrame can take the next picture.
        av_frame_unref(c->pFrame);
    }
}

}  // namespace

// The range test comes first, so a number out of range is answered with false and never indexes
// the array.
bool SysVdecChnExists(uint32_t u32Chn) { return u32Chn < kChannels && g_vdec.astChn[u32Chn].bCreated; }

// Clears started and bound channels too, without the busy checks that destroy and deinit make.
void VdecReset() {
    for (VdecChn& c : g_vdec.astChn) ClearChn(&c);
    g_vdec.bDevInit = false;
}

}  // namespace kit

using kit::Fail;

// Common entry checks of the calls that need an existing channel. It returns from the calling
// function on failure and otherwise leaves c declared there. Being several statements, it can't be
// the body of an unbraced if. The range test must stay ahead of the line that forms the pointer.
#define VDEC_CHN(chn)                                                                     \
    if (!kit::SysReady()) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_INIT);              \
    if (!kit::g_vdec.bDevInit) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_INIT);         \
    if ((chn) >= kit::kChannels) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_ILLEGAL_PARAM);  \
    kit::VdecChn* c = &kit::g_vdec.astChn[chn];                                           \
    if (!c->bCreated) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_UNEXIST)

int32_t MI_VDEC_InitDev(const MI_VDEC_INIT_PARAM_S* pstInit) {
    KIT_ENTER("MI_VDEC_InitDev", "%s", pstInit ? "{0}" : "null");
    if (!kit::SysReady()) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_INIT);
    if (pstInit == nullptr) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NULL_PTR);
    if (kit::g_vdec.bDevInit) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_EXIST);
    kit::g_vdec.bDevInit = true;
    return 0;
}

int32_t MI_VDEC_DeInitDev(void) {
    KIT_ENTER("MI_VDEC_DeInitDev", "%s", "");
    if (!kit::g_vdec.bDevInit) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_INIT);
    // Every channel has to be destroyed first, so a created channel implies an initialised device.
    for (const kit::VdecChn& c : kit::g_vdec.astChn) {
        if (c.bCreated) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_BUSY);
    }
    kit::g_vdec.bDevInit = false;
    return 0;
}

int32_t MI_VDEC_CreateChn(uint32_t u32Chn, const MI_VDEC_CHN_ATTR_S* pstAttr) {
    // The call is logged before its arguments are checked, so each field has to allow for a null
    // pointer.
    KIT_ENTER("MI_VDEC_CreateChn", "%u, codec=%u, buf=%u, prio=%u, %ux%u, mode=%u, dpb=%u, ref=%u", u32Chn,
              pstAttr ? pstAttr->eCodecType : 0, pstAttr ? pstAttr->u32BufSize : 0, pstAttr ? pstAttr->u32Priority : 0,
              pstAttr ? pstAttr->u32PicWidth : 0, pstAttr ? pstAttr->u32PicHeight : 0,
              pstAttr ? pstAttr->eVideoMode : 0, pstAttr ? pstAttr->eDpbBufMode : 0,
              pstAttr ? pstAttr->u32RefFrameNum : 0);
    if (!kit::SysReady() || !kit::g_vdec.bDevInit) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_INIT);
    if (pstAttr == nullptr) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NULL_PTR);
    // Width and height may be 1 to 8192. A zero buffer size is refused because that size later
    // limits each send, and no data would fit.
    if (u32Chn >= kit::kChannels || pstAttr->eCodecType > MI_VDEC_CODEC_JPEG || pstAttr->u32PicWidth == 0 ||
        pstAttr->u32PicHeight == 0 || pstAttr->u32PicWidth > 8192 || pstAttr->u32PicHeight > 8192 ||
        pstAttr->u32BufSize == 0)
        return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_ILLEGAL_PARAM);
    kit::VdecChn* c = &kit::g_vdec.astChn[u32Chn];
    if (c->bCreated) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_EXIST);
    kit::ClearChn(c);
    c->bCreated = true;
    c->stAttr = *pstAttr;
    c->stStats.bCreated = 1;
    kit::Report("vdec %u create", u32Chn);
    return 0;
}

int32_t MI_VDEC_DestroyChn(uint32_t u32Chn) {
    KIT_ENTER("MI_VDEC_DestroyChn", "%u", u32Chn);
    VDEC_CHN(u32Chn);
    uint32_t u32Layer;
    // A channel must be stopped and unbound from the display before it can go. The layer is only
    // an output that the binding query requires.
    if (c->bStarted || kit::SysBoundToDisp(u32Chn, &u32Layer)) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_BUSY);
    kit::ClearChn(c);
    return 0;
}

int32_t MI_VDEC_SetDisplayMode(uint32_t u32Chn, uint32_t eMode) {
    KIT_ENTER("MI_VDEC_SetDisplayMode", "%u, %u", u32Chn, eMode);
    VDEC_CHN(u32Chn);
    if (eMode > 2) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_ILLEGAL_PARAM);
    c->eDisplayMode = eMode;
    return 0;
}

// Only opens the channel for sends; the decoder is created by the first send whose data names a
// codec.
int32_t MI_VDEC_StartChn(uint32_t u32Chn) {
    KIT_ENTER("MI_VDEC_StartChn", "%u", u32Chn);
    VDEC_CHN(u32Chn);
    if (c->bStarted) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_PERM);
    c->bStarted = true;
    c->stStats.bStarted = 1;
    return 0;
}

// The decoder and its reference pictures are kept, so a later start continues with the same codec.
int32_t MI_VDEC_StopChn(uint32_t u32Chn) {
    KIT_ENTER("MI_VDEC_StopChn", "%u", u32Chn);
    VDEC_CHN(u32Chn);
    if (!c->bStarted) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_PERM);
    c->bStarted = false;
    c->stStats.bStarted = 0;
    return 0;
}

int32_t MI_VDEC_SetOutputPortAttr(uint32_t u32Chn, const MI_VDEC_OUTPUT_PORT_ATTR_S* pstAttr) {
    KIT_ENTER("MI_VDEC_SetOutputPortAttr", "%u, %ux%u", u32Chn, pstAttr ? pstAttr->u16Width : 0,
              pstAttr ? pstAttr->u16Height : 0);
    VDEC_CHN(u32Chn);
    if (pstAttr == nullptr) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NULL_PTR);
    if (pstAttr->u16Width == 0 || pstAttr->u16Height == 0) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_ILLEGAL_PARAM);
    c->stOut = *pstAttr;
    return 0;
}

// Decoding finishes before the call returns, so the timeout only appears in the log. Damaged data
// does not fail the call: the caller gets 0 and the trouble shows in the counters and the report.
int32_t MI_VDEC_SendStream(uint32_t u32Chn, const MI_VDEC_STREAM_S* pstStream, int32_t s32TimeoutMs) {
    KIT_ENTER("MI_VDEC_SendStream", "%u, len=%u, pts=%llu, eof=%u, eos=%u, timeout=%d", u32Chn,
              pstStream ? pstStream->u32Len : 0, pstStream ? (unsigned long long)pstStream->u64PTS : 0ull,
              pstStream ? pstStream->bEndOfFrame : 0, pstStream ? pstStream->bEndOfStream : 0, s32TimeoutMs);
    VDEC_CHN(u32Chn);
    if (!c->bStarted) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NOT_PERM);
    if (pstStream == nullptr) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NULL_PTR);
    bool bEos = pstStream->bEndOfStream != 0;
    // An end-of-stream send may come without data; any other send needs an address and a length.
    if (!bEos && (pstStream->pu8Addr == nullptr || pstStream->u32Len == 0))
        return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_ILLEGAL_PARAM);
    // A unit of exactly the created buffer size still fits.
    if (pstStream->u32Len > c->stAttr.u32BufSize) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_ILLEGAL_PARAM);

    if (c->pCtx == nullptr && pstStream->u32Len != 0) {
        int32_t s32Codec = kit::CodecOfStream(pstStream->pu8Addr, pstStream->u32Len);
        if (s32Codec < 0) {
            c->stStats.u32Dropped++;  // nothing decodes before the parameter sets
            return 0;
        }
        if (kit::OpenDecoder(u32Chn, c, s32Codec) != 0) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NOMEM);
    }
    // Reached by an empty end-of-stream send before any decoder exists, when there is nothing to
    // drain.
    if (c->pCtx == nullptr) return 0;
    // Counts empty end-of-stream sends and units the decoder then rejects, too.
    c->stStats.u32Sends++;
    int rc;
    if (pstStream->u32Len != 0) {
        // The packet is allocated by libavcodec because its decoders may read past the end of the
        // data and need the zeroed padding this adds. The caller's buffer gives no such promise.
        if (av_new_packet(c->pPkt, (int)pstStream->u32Len) < 0) return Fail(MI_KIT_MOD_VDEC, MI_KIT_ERR_NOMEM);
        memcpy(c->pPkt->data, pstStream->pu8Addr, pstStream->u32Len);
        c->pPkt->pts = (int64_t)pstStream->u64PTS;
        rc = avcodec_send_packet(c->pCtx, c->pPkt);
        // The decoder holds its own reference to what it still needs, so the packet can be emptied
        // and reused at once.
        av_packet_unref(c->pPkt);
        // A rejected unit can add more than one, since the decoder's own error messages are
        // counted in the log callback.
        if (rc < 0) c->stStats.u32Errors++;
        kit::DrainPictures(u32Chn, c);
    }
    if (bEos) {
        // A null packet puts the decoder in draining mode, which releases the pictures it still
        // holds. In that mode it accepts no more data until flushed, so without the flush after
        // the drain every later send would fail.
        avcodec_send_packet(c->pCtx, nullptr);
        kit::DrainPictures(u32Chn, c);
        avcodec_flush_buffers(c->pCtx);
    }
    return 0;
}

int32_t MIKIT_VdecStats(uint32_t u32Chn, MIKIT_VDEC_STATS_S* pstStats) {
    // Takes the kit lock itself, so the copy can't mix values from before and after a send on
    // another thread.
    std::lock_guard<std::mutex> l(kit::Lock());
    // A channel that isn't created is no error: its cleared counters are returned, with codec -1.
    if (u32Chn >= kit::kChannels || pstStats == nullptr) return -1;
    *pstStats = kit::g_vdec.astChn[u32Chn].stStats;
    return 0;
}
