// Video files made by the tests themselves with FFmpeg's libraries: lossless FFV1 pictures (and
// PCM sound) in Matroska, so that what comes back can be compared exactly.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace videotest {

// Encodes pictures held in memory, and sound if a rate is given, into a Matroska file with FFmpeg.
// The description gives the picture size and the raw data, and the writer sets up one stream per
// kind, writes the header, then codes all pictures before the sound. Both encoders share one
// frame, one packet and one success flag: after a failure the later coding steps are skipped, but
// the cleanup still runs.
struct VideoSpec {
    uint32_t width = 0, height = 0;
    int fps = 10;                              // frames per second (a whole number of ms each)
    std::vector<std::vector<uint8_t>> frames;  // red, green, blue per pixel
    int rate = 0, channels = 0;                // sound, when rate > 0
    std::vector<short> samples;                // interleaved
};

inline bool WriteVideo(const std::string& path, const VideoSpec& v) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "matroska", path.c_str()) < 0) return false;
    bool ok = true;
    const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    AVStream* vs = avformat_new_stream(fmt, nullptr);
    AVCodecContext* venc = avcodec_alloc_context3(vc);
    venc->width = int(v.width);
    venc->height = int(v.height);
    venc->pix_fmt = AV_PIX_FMT_RGB32;
    venc->time_base = {1, v.fps};
    venc->framerate = {v.fps, 1};
    // Must be set before the encoder is opened, since the codec's setup data is then made for the
    // file header.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = ok && avcodec_open2(venc, vc, nullptr) >= 0;
    ok = ok && avcodec_parameters_from_context(vs->codecpar, venc) >= 0;
    vs->time_base = venc->time_base;
    AVStream* as = nullptr;
    AVCodecContext* aenc = nullptr;
    if (v.rate > 0) {
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        as = avformat_new_stream(fmt, nullptr);
        aenc = avcodec_alloc_context3(ac);
        aenc->sample_rate = v.rate;
        aenc->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&aenc->ch_layout, v.channels);
        aenc->time_base = {1, v.rate};
        ok = ok && avcodec_open2(aenc, ac, nullptr) >= 0;
        ok = ok && avcodec_parameters_from_context(as->codecpar, aenc) >= 0;
        as->time_base = aenc->time_base;
    }
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(fmt, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    // Passes on the packets an encoder has ready and stops when it wants more input or is
    // finished. Writing takes over the packet's data and leaves it blank, so one packet serves all
    // calls.
    auto drain = [&](AVCodecContext* c, AVStream* s) {
        while (ok && avcodec_receive_packet(c, pkt) == 0) {
            // The header call may change the stream's time base. At 10 fps, picture 3 becomes 300
            // in a millisecond base.
            av_packet_rescale_ts(pkt, c->time_base, s->time_base);
            pkt->stream_index = s->index;
            ok = av_interleaved_write_frame(fmt, pkt) >= 0;
        }
    };
    AVFrame* f = av_frame_alloc();
    for (size_t n = 0; ok && n < v.frames.size(); ++n) {
        f->format = AV_PIX_FMT_RGB32;
        f->width = int(v.width);
        f->height = int(v.height);
        ok = av_frame_get_buffer(f, 0) >= 0;
        for (uint32_t y = 0; ok && y < v.height; ++y)
            for (uint32_t x = 0; x < v.width; ++x) {
                uint8_t* px = f->data[0] + ptrdiff_t(y) * f->linesize[0] + 4 * x;
                // The input has no row padding, unlike the frame: with width 4, pixel (2, 1)
                // starts at byte 3 * (4 + 2) = 18.
                const uint8_t* in = v.frames[n].data() + 3 * (size_t(y) * v.width + x);
                px[0] = in[2], px[1] = in[1], px[2] = in[0], px[3] = 255;  // B, G, R, A in memory
            }
        f->pts = int64_t(n);
        ok = ok && avcodec_send_frame(venc, f) >= 0;
        // This also resets the frame's fields, so each round sets format and size again.
        av_frame_unref(f);
        drain(venc, vs);
    }
    // A null frame ends the input, so the encoder gives out what it still holds.
    if (ok) avcodec_send_frame(venc, nullptr), drain(venc, vs);
    if (aenc) {
        const int per = 1024;
        const size_t frames = v.samples.size() / size_t(v.channels);
        // 2500 sample frames go out as 1024, 1024 and 452, with times 0, 1024 and 2048 in units of
        // 1 / rate.
        for (size_t at = 0; ok && at < frames; at += per) {
            const int n = int(std::min<size_t>(per, frames - at));
            f->format = AV_SAMPLE_FMT_S16;
            f->nb_samples = n;
            f->sample_rate = v.rate;
            av_channel_layout_copy(&f->ch_layout, &aenc->ch_layout);
            ok = av_frame_get_buffer(f, 0) >= 0;
            if (ok) std::memcpy(f->data[0], v.samples.data() + at * size_t(v.channels), size_t(n) * size_t(v.channels) * 2);
            f->pts = int64_t(at);
            ok = ok && avcodec_send_frame(aenc, f) >= 0;
            av_frame_unref(f);
            drain(aenc, as);
        }
        if (ok) avcodec_send_frame(aenc, nullptr), drain(aenc, as);
    }
    // Also writes packets still queued for interleaving, so it comes before the file is closed.
    if (ok) ok = av_write_trailer(fmt) >= 0;
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
    if (fmt->pb) avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return ok;
}

}  // namespace videotest
