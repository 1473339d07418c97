/*
 * Opens media files with libavformat, decodes them with libavcodec and converts the results to
 * indexed or RGB pictures and to sound samples. Input opens the file and picks a stream, Codec
 * decodes that stream's packets, and the frames that come back are converted by libswscale or
 * libswresample. ProbeMedia stops at the packets and works out sizes and durations from them.
 * MediaReader keeps its place in the file between calls, so its Open must succeed before Next is
 * called. Times of different streams are brought to one scale, 10-microsecond units, before they
 * are compared. Small owning structs release the library objects on early returns and exceptions
 * alike.
 */
#include "tools/media_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The libraries stay silent: their messages are for developers, ours for users.
void Quiet() {
    // A local static is initialised once even when several threads arrive together, so the
    // process-wide log level is set a single time.
    static const bool once = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)once;
}

// Owns the demuxer context. The destructor also suits a failed open, since avformat_close_input
// accepts a pointer that holds null.
struct Input {
    AVFormatContext* format = nullptr;
    ~Input() { avformat_close_input(&format); }
    bool Open(const std::string& path, std::string& error) {
        Quiet();
        // Text is no medium, though the libraries would show it as one.
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 || !std::strcmp(format->iformat->name, "tty")) {
            // A failed avformat_open_input has already freed the context and left null, so this
            // close serves the case of a text file that did open.
            if (format) avformat_close_input(&format);
            format = nullptr;
            error = "not a picture, video or sound file that can be read";
            return false;
        }
        // Some formats give size, rate or sample format only in their packets, so a few are read
        // ahead here. The library keeps them and av_read_frame still returns them later, so no
        // picture or sound is lost.
        if (avformat_find_stream_info(format, nullptr) < 0) {
            error = "the file is damaged: its streams cannot be read";
            return false;
        }
        return true;
    }
    // Answers the stream's index or a negative error code, which need not be -1: callers must test
    // for below 0.
    int Video() const { return av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0); }
    // The n-th sound stream, or -1.
    int Sound(int n) const {
        // The count goes down at sound streams alone, because && skips n-- for the others. With
        // streams video, sound, sound and n = 1, stream 1 lowers n to 0 and stream 2 is the
        // answer.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && n-- == 0) return int(i);
        return -1;
    }
};

struct Codec {
    AVCodecContext* context = nullptr;
    ~Codec() { avcodec_free_context(&context); }
    // The word in what completes the messages: "pictures" gives "its pictures cannot be decoded".
    // The stream is needed for its parameters and time base, which are set on the context before
    // it is opened.
    bool Open(const AVStream* stream, unsigned threads, const char* what, std::string& error) {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            error = std::string("no decoder for its ") + avcodec_get_name(stream->codecpar->codec_id) + " " + what;
            return false;
        }
        context = avcodec_alloc_context3(codec);
        if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) {
            error = "out of memory";
            return false;
        }
        // Thread count and packet time base must be in place before avcodec_open2, which sets up
        // the decoder's threads. The time base tells the decoder the unit of the packets' times.
        context->thread_count = int(threads);
        context->pkt_timebase = stream->time_base;
        if (avcodec_open2(context, codec, nullptr) < 0) {
            error = std::string("its ") + what + " cannot be decoded";
            return false;
        }
        return true;
    }
};

// One packet is reused for a whole file: av_packet_unref drops its data after each read, and the
// destructor frees the packet itself.
struct Packet {
    AVPacket* p = av_packet_alloc();
    ~Packet() { av_packet_free(&p); }
};
struct FrameBox {
    AVFrame* f = av_frame_alloc();
    ~FrameBox() { av_frame_free(&f); }
};

// Grey counts as indexed because MediaReader::Next gives it a grey ramp as palette. Next tests for
// the same two formats, so change both together or the probe and the pictures will disagree.
bool IndexedFormat(int format) { return format == AV_PIX_FMT_PAL8 || format == AV_PIX_FMT_GRAY8; }

// Tries the average rate first, then the library's base rate. A value outside 0.01 to 1000 is
// passed over as no real frame rate: 30000/1001 gives about 29.97, while 90000/1 is skipped.
double StreamRate(const AVStream* s) {
    for (AVRational r : {s->avg_frame_rate, s->r_frame_rate})
        if (r.num > 0 && r.den > 0) {
            const double v = av_q2d(r);
            if (v > 0.01 && v < 1000) return v;
        }
    return 0;
}

// Rounds to the nearest unit: 3003 ticks of 1/90000 second are 3336.67 units and become 3337.
int64_t Units(int64_t ts, AVRational base) { return av_rescale_q(ts, base, AVRational{1, 100000}); }

}  // namespace

// Reads the file to its end but decodes nothing: each packet of the picture stream counts as one
// picture and gets one entry in Durations.
bool ProbeMedia(const std::string& path, MediaInfo& info, std::string& error) {
    try {
        Input in;
        if (!in.Open(path, error)) return false;
        const int v = in.Video();
        if (v < 0) {
            error = "the file holds no pictures";
            return false;
        }
        const AVStream* s = in.format->streams[v];
        info = {};
        // The library's sizes are signed. A negative one becomes 0 and is refused below as no
        // size, instead of wrapping to a huge unsigned number.
        info.Width = uint32_t(std::max(0, s->codecpar->width));
        info.Height = uint32_t(std::max(0, s->codecpar->height));
        if (info.Width == 0 || info.Height == 0) {
            error = "not a picture, video or sound file that can be read";
            return false;
        }
        // Both limits matter: 16384 x 16384 passes the side check but has four times the pixels
        // allowed, while 16384 x 4096 just fits. The product is taken in 64 bits so that it cannot
        // wrap.
        if (info.Width > kMaxPictureSide || info.Height > kMaxPictureSide ||
            uint64_t(info.Width) * info.Height > kMaxPicturePixels) {
            error = "the pictures are too large (" + std::to_string(info.Width) + " x " + std::to_string(info.Height) +
                    "; at most 16384 x 16384 and 64 million pixels)";
            return false;
        }
        info.Indexed = IndexedFormat(s->codecpar->format);
        info.FrameRate = StreamRate(s);
        info.HasSound = in.Sound(0) >= 0;
        // Every picture's time, from the packets alone.
        std::vector<int64_t> times;
        std::vector<int64_t> lasting;
        Packet pkt;
        int64_t lastDuration = 0;
        for (;;) {
            const int e = av_read_frame(in.format, pkt.p);
            if (e < 0) break;
            if (pkt.p->stream_index == v) {
                // The presentation time is preferred and the decoding time stands in for it. A
                // packet with neither is marked INT64_MIN, and one such mark makes the whole file
                // untimed below.
                int64_t t = pkt.p->pts != AV_NOPTS_VALUE ? pkt.p->pts : pkt.p->dts;
                times.push_back(t == AV_NOPTS_VALUE ? INT64_MIN : Units(t, s->time_base));
                if (pkt.p->duration > 0) lastDuration = Units(pkt.p->duration, s->time_base);
            }
            av_packet_unref(pkt.p);
        }
        if (times.empty()) {
            error = "the file holds no pictures";
            return false;
        }
        const int64_t nominal = info.FrameRate > 0 ? int64_t(std::llround(100000 / info.FrameRate)) : 0;
        const bool timed = std::find(times.begin(), times.end(), INT64_MIN) == times.end();
        // Packets come in decoding order, which differs from showing order when pictures are
        // predicted from later ones: times 0, 12000, 4000, 8000 must be sorted before neighbours
        // are subtracted.
        if (timed) std::sort(times.begin(), times.end());
        // A picture lasts until the next one starts; the last takes the latest packet duration
        // seen, or else the nominal period. Times 0, 4000, 10000 with a last duration of 4000 give
        // 4000, 6000, 4000. Untimed files use the nominal period throughout, 4000 at 25 frames per
        // second.
        for (size_t i = 0; i < times.size(); ++i) {
            int64_t d = nominal;
            if (timed && i + 1 < times.size()) d = times[i + 1] - times[i];
            else if (timed && lastDuration > 0) d = lastDuration;
            info.Durations.push_back(uint32_t(std::clamp<int64_t>(d, 0, 0x7FFFFFFF)));
        }
        // A single picture without a frame rate is a still, so a duration that its packet may
        // carry is dropped.
        if (times.size() == 1 && nominal == 0) info.Durations[0] = 0;
        return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

// What Next needs from one call to the next. Members are destroyed in reverse order, so the frame,
// packet and decoder go before the input they came from.
struct MediaReader::State {
    Input in;
    Codec codec;
    int stream = -1;
    Packet pkt;
    FrameBox frame;
    SwsContext* sws = nullptr;
    // The frame format and size that sws was built for; Next builds a new converter when a frame
    // differs.
    int swsFormat = -1, swsWidth = 0, swsHeight = 0;
    // flushed: the file is read out and the decoder was told so, though it may still hold
    // pictures. ended: it has given its last one, and later calls answer false at once.
    bool flushed = false, ended = false;
    ~State() { sws_freeContext(sws); }
};

MediaReader::MediaReader() : state_(new State) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
MediaReader::~MediaReader() = default;

bool MediaReader::Open(const std::string& path, unsigned threads, std::string& error) {
    State& s = *state_;
    if (!s.in.Open(path, error)) return false;
    s.stream = s.in.Video();
    if (s.stream < 0) {
        error = "the file holds no pictures";
        return false;
    }
    return s.codec.Open(s.in.format->streams[s.stream], threads, "pictures", error);
}

// Asks the decoder for a picture first and feeds it a packet when it wants more, since one packet
// need not yield one picture. The error is cleared at the start, so false with an empty error
// means the end.
bool MediaReader::Next(Picture& picture, std::string& error) {
    State& s = *state_;
    error.clear();
    try {
        for (;;) {
            if (s.ended) return false;
            const int r = avcodec_receive_frame(s.codec.context, s.frame.f);
            if (r == AVERROR_EOF) {
                s.ended = true;
                return false;
            }
            if (r == 0) break;
            if (r != AVERROR(EAGAIN)) {
                error = "the pictures are damaged";
                return false;
            }
            // A decoder that still asks for input after the flush has nothing more to give; ending
            // here keeps the loop from running forever.
            if (s.flushed) {
                s.ended = true;
                return false;
            }
            // Feed the next packet of the stream; a damaged packet is passed over.
            for (;;) {
                const int e = av_read_frame(s.in.format, s.pkt.p);
                if (e < 0) {
                    // The null packet starts draining: the decoder then hands out the pictures it
                    // held back for reordering or in its threads. Without it the last pictures of
                    // a video could be lost.
                    avcodec_send_packet(s.codec.context, nullptr);
                    s.flushed = true;
                    break;
                }
                const bool ours = s.pkt.p->stream_index == s.stream;
                if (ours) avcodec_send_packet(s.codec.context, s.pkt.p);
                av_packet_unref(s.pkt.p);
                if (ours) break;
            }
        }
        AVFrame* f = s.frame.f;
        const uint32_t w = uint32_t(f->width), h = uint32_t(f->height);
        // Checked on the decoded frame because its size may differ from the one the file
        // announced, or change in mid-stream.
        if (w == 0 || h == 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
            error = "a picture has a size that cannot be read";
            return false;
        }
        picture.Width = w;
        picture.Height = h;
        picture.Palette.fill(0);
        if (f->format == AV_PIX_FMT_PAL8 || f->format == AV_PIX_FMT_GRAY8) {
            picture.Indexed = true;
            picture.Pixels.resize(size_t(w) * h);
            // Copied row by row because linesize may exceed the width through padding, or be
            // negative for pictures stored bottom up; ptrdiff_t keeps that sign.
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(picture.Pixels.data() + size_t(y) * w, f->data[0] + ptrdiff_t(y) * f->linesize[0], w);
            for (uint32_t i = 0; i < 256; ++i) {
                if (f->format == AV_PIX_FMT_GRAY8) {
                    picture.Palette[3 * i] = picture.Palette[3 * i + 1] = picture.Palette[3 * i + 2] = uint8_t(i);
                } else {
                    uint32_t argb;
                    std::memcpy(&argb, f->data[1] + 4 * i, 4);
                    const uint32_t a = argb >> 24;
                    // Shifts of 16, 8 and 0 pick red, green and blue. Each is scaled by alpha to
                    // lay it over black, and 127 rounds to nearest: 200 at alpha 128 gives 25727 /
                    // 255 = 100, and alpha 255 leaves it at 200.
                    for (int c = 0; c < 3; ++c)
                        picture.Palette[3 * i + c] = uint8_t((((argb >> (16 - 8 * c)) & 255) * a + 127) / 255);
                }
            }
        } else {
            picture.Indexed = false;
            // The converter is kept between pictures, since building one for each frame would be
            // slow. After a failed build sws is null, so the next call tries again.
            if (!s.sws || s.swsFormat != f->format || s.swsWidth != f->width || s.swsHeight != f->height) {
                sws_freeContext(s.sws);
                s.sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                       AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                       nullptr, nullptr, nullptr);
                s.swsFormat = f->format, s.swsWidth = f->width, s.swsHeight = f->height;
                if (!s.sws) {
                    error = "the pictures' colour format cannot be converted";
                    return false;
                }
            }
            picture.Pixels.resize(size_t(w) * h * 3);
            uint8_t* out[4] = {picture.Pixels.data(), nullptr, nullptr, nullptr};
            // The output is one packed plane with no padding between rows, as Picture expects.
            const int outStride[4] = {int(w * 3), 0, 0, 0};
            sws_scale(s.sws, f->data, f->linesize, 0, f->height, out, outStride);
        }
        av_frame_unref(f);
        return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

bool ReadMediaSound(const std::string& path, const MediaSelection& sel, SoundSamples& sound, std::string& error) {
    try {
        sound = {};
        Input in;
        if (!in.Open(path, error)) {
            error = "not a sound file that can be read (WAV, AIFF, FLAC, Ogg, MP3, or a video with sound)";
            return false;
        }
        // A negative stream number is taken as 0, the first sound stream.
        const int a = in.Sound(std::max(0, sel.AudioStream));
        if (a < 0) {
            // A file the libraries took for a picture they cannot size is no medium at all.
            bool medium = false;
            for (unsigned i = 0; i < in.format->nb_streams; ++i)
                medium |= in.format->streams[i]->codecpar->width > 0 || in.format->streams[i]->codecpar->sample_rate > 0;
            error = !medium ? "not a sound file that can be read (WAV, AIFF, FLAC, Ogg, MP3, or a video with sound)"
                    : in.Sound(0) < 0 ? "the file holds no sound"
                                      : "the file has no sound stream " + std::to_string(sel.AudioStream);
            sound.Channels = 0;
            return false;
        }
        const AVStream* st = in.format->streams[a];
        Codec codec;
        if (!codec.Open(st, 1, "sound", error)) return false;
        AVCodecContext* c = codec.context;
        const int channels = c->ch_layout.nb_channels;
        if (channels < 1 || c->sample_rate < 1) {
            error = "the sound has no channels or no sample rate";
            return false;
        }
        // Time 0: the first picture, else the sound's own start.
        const int v = in.Video();
        // Stays unset when no picture start time is known; take then uses the first sound frame's
        // time, so that such sound begins at position 0.
        int64_t zero = AV_NOPTS_VALUE;  // in 10-microsecond units
        if (v >= 0 && in.format->streams[v]->start_time != AV_NOPTS_VALUE)
            zero = Units(in.format->streams[v]->start_time, in.format->streams[v]->time_base);
        SwrContext* swr = nullptr;
        AVChannelLayout layout = c->ch_layout;
        // Rate and channel layout are the same on both sides, so this changes nothing but the
        // sample format, to interleaved doubles that fit one output buffer.
        if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_DBL, c->sample_rate, &c->ch_layout, c->sample_fmt,
                                c->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
            swr_free(&swr);
            error = "the sound's sample format cannot be converted";
            return false;
        }
        // Holds a reference to swr and frees it on each later way out, including an exception
        // while the buffers grow.
        struct SwrFree {
            SwrContext*& s;
            ~SwrFree() { swr_free(&s); }
        } freeSwr{swr};
        const uint32_t rate = uint32_t(c->sample_rate);
        sound.Rate = rate;
        sound.Channels = uint32_t(channels);
        sound.Source8 = c->sample_fmt == AV_SAMPLE_FMT_U8 || c->sample_fmt == AV_SAMPLE_FMT_U8P;
        const int bytes = av_get_bytes_per_sample(c->sample_fmt);
        // Tells the user when precision is lost: 24-bit sound decoded into 32-bit samples is noted
        // as "24-bit". Float from a lossy codec gets no note, as there the float is the decoder's
        // choice and not the file's own format.
        if (bytes > 2) {
            const bool isFloat = c->sample_fmt == AV_SAMPLE_FMT_FLT || c->sample_fmt == AV_SAMPLE_FMT_FLTP ||
                                 c->sample_fmt == AV_SAMPLE_FMT_DBL || c->sample_fmt == AV_SAMPLE_FMT_DBLP;
            const bool lossy = !(avcodec_descriptor_get(c->codec_id) &&
                                 (avcodec_descriptor_get(c->codec_id)->props & AV_CODEC_PROP_LOSSLESS));
            if (!lossy || !isFloat)
                sound.Note = std::to_string(c->bits_per_raw_sample > 0 ? c->bits_per_raw_sample : 8 * bytes) +
                             (isFloat ? "-bit float" : "-bit") + " sound stored as 16-bit";
        }
        // The samples of the selection, by position: sample n of the stream plays at zero + n / rate.
        const int64_t first = int64_t(std::llround(std::max(0.0, sel.Start) * rate));
        // The selection is the half-open range from first to last. At 44100 Hz, a Start of 1.5 and
        // a Duration of 2 give 66150 up to, but not including, 154350.
        const int64_t last = sel.Duration >= 0 ? first + int64_t(std::llround(sel.Duration * rate)) : INT64_MAX;
        int64_t position = INT64_MIN;  // of the next sample decoded
        std::vector<double> buffer;
        // Converts one decoded frame and stores the samples inside the selection; a null frame
        // fetches what the converter still holds. The first output fixes position from that
        // frame's time, and from then on it advances by counting samples. Answers false when the
        // conversion fails.
        auto take = [&](AVFrame* f) -> bool {
            const int n = f ? f->nb_samples : 0;
            // This is an upper bound used to size the buffer; swr_convert answers how many samples
            // it really wrote.
            const int out = swr_get_out_samples(swr, n);
            if (out <= 0) return true;
            buffer.resize(size_t(out) * size_t(channels));
            uint8_t* o[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
            const int got = swr_convert(swr, o, out, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, n);
            if (got < 0) return false;
            if (position == INT64_MIN) {
                position = 0;
                const int64_t ts = f && f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : AV_NOPTS_VALUE;
                if (ts != AV_NOPTS_VALUE) {
                    const int64_t t = Units(ts, st->time_base);
                    if (zero == AV_NOPTS_VALUE) zero = t;
                    // Sound starting half a second after time 0 at 48000 Hz gives 50000 * 48000 /
                    // 100000 = 24000. Sound starting earlier gives a negative position, and its
                    // samples are skipped until first is reached.
                    position = (t - zero) * int64_t(rate) / 100000;
                }
            }
            for (int i = 0; i < got; ++i, ++position) {
                if (position < first || position >= last) continue;
                // Sound that starts after the first picture begins with silence.
                while (int64_t(sound.Frames()) < position - first) sound.Samples.insert(sound.Samples.end(), size_t(channels), 0);
                for (int k = 0; k < channels; ++k) sound.Samples.push_back(Sample16(buffer[size_t(i) * channels + k]));
            }
            return true;
        };
        Packet pkt;
        FrameBox frame;
        bool damaged = false;
        // Takes out every frame that is ready after each packet, so that the decoder has room for
        // the next. A failed conversion is remembered and reported once reading is over.
        auto drain = [&] {
            while (avcodec_receive_frame(c, frame.f) == 0) {
                if (!take(frame.f)) damaged = true;
                av_frame_unref(frame.f);
            }
        };
        while (av_read_frame(in.format, pkt.p) >= 0) {
            if (pkt.p->stream_index == a) {
                avcodec_send_packet(c, pkt.p);
                drain();
            }
            av_packet_unref(pkt.p);
            // Nothing after the selection is needed, so a short part of a long file ends the
            // reading early.
            if (position != INT64_MIN && position >= last) break;
        }
        // The order matters: the decoder is flushed first, its last frames pass through the
        // converter, and then the converter itself is emptied. After an early stop, take drops the
        // samples beyond last.
        avcodec_send_packet(c, nullptr);
        drain();
        if (!take(nullptr)) damaged = true;
        if (damaged) {
            error = "the sound is damaged";
            return false;
        }
        if (sound.Samples.empty()) {
            error = "the file holds no sound in the part selected";
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

// Both pictures are packed rows of width * 3 bytes without padding, so the caller must provide
// newWidth * newHeight * 3 bytes at out.
bool ScaleRgb(const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out, uint32_t newWidth,
              uint32_t newHeight) {
    Quiet();
    SwsContext* sws = sws_getContext(int(width), int(height), AV_PIX_FMT_RGB24, int(newWidth), int(newHeight),
                                     AV_PIX_FMT_RGB24, SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!sws) return false;
    const uint8_t* src[4] = {in, nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(width * 3), 0, 0, 0};
    uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(newWidth * 3), 0, 0, 0};
    const int lines = sws_scale(sws, src, srcStride, 0, int(height), dst, dstStride);
    sws_freeContext(sws);
    // sws_scale answers the number of rows written; fewer than the new height, or a negative
    // error, counts as failure.
    return lines == int(newHeight);
}
