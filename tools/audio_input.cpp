#include "tools/audio_input.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <memory>

namespace {

struct SndCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

constexpr uint32_t kMaxRate = 0xFFFFFF;

}  // namespace

bool ReadAudio(const std::string& path, const AudioOptions& options, AudioTrack& track, std::string& error) {
    try {
        SF_INFO info{};
        std::unique_ptr<SNDFILE, SndCloser> file(sf_open(path.c_str(), SFM_READ, &info));
        if (!file) {
            error = sf_strerror(nullptr);
            return false;
        }
        if (info.channels < 1 || info.samplerate < 1) {
            error = "the sound file has no channels or no sample rate";
            return false;
        }
        if (info.channels > 2 && !options.Mono) {
            error = std::to_string(info.channels) +
                    " channels: a track is mono or stereo (--mono mixes the channels down to one)";
            return false;
        }
        const int subtype = info.format & SF_FORMAT_SUBMASK;
        const bool source8 = subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8;
        sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

        // Everything as 16-bit samples first: 8-bit samples come as exact multiples of 256.
        const size_t channels = size_t(info.channels);
        std::vector<short> samples;
        std::vector<short> block(4096 * channels);
        for (;;) {
            const sf_count_t n = sf_readf_short(file.get(), block.data(), 4096);
            if (n <= 0) break;
            samples.insert(samples.end(), block.begin(), block.begin() + size_t(n) * channels);
        }
        if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
            error = sf_strerror(file.get());
            return false;
        }

        size_t outChannels = channels;
        if (options.Mono && channels > 1) {
            const size_t frames = samples.size() / channels;
            for (size_t i = 0; i < frames; ++i) {
                int sum = 0;
                for (size_t c = 0; c < channels; ++c) sum += samples[i * channels + c];
                // Rounded to the nearest, halves away from zero.
                const int half = int(channels / 2);
                samples[i] = short((sum >= 0 ? sum + half : sum - half) / int(channels));
            }
            samples.resize(frames);
            outChannels = 1;
        }

        uint32_t rate = uint32_t(info.samplerate);
        bool exact8 = source8;
        if (options.Rate && options.Rate != rate) {
            const double ratio = double(options.Rate) / rate;
            if (!src_is_valid_ratio(ratio)) {
                error = "cannot resample from " + std::to_string(rate) + " Hz to " + std::to_string(options.Rate) + " Hz";
                return false;
            }
            const size_t inFrames = samples.size() / outChannels;
            std::vector<float> in(samples.size());
            src_short_to_float_array(samples.data(), in.data(), int(samples.size()));
            const size_t outFrames = size_t(double(inFrames) * ratio) + 16;
            std::vector<float> out(outFrames * outChannels);
            SRC_DATA d{};
            d.data_in = in.data();
            d.data_out = out.data();
            d.input_frames = long(inFrames);
            d.output_frames = long(outFrames);
            d.src_ratio = ratio;
            d.end_of_input = 1;
            const int e = src_simple(&d, SRC_SINC_MEDIUM_QUALITY, int(outChannels));
            if (e) {
                error = src_strerror(e);
                return false;
            }
            samples.resize(size_t(d.output_frames_gen) * outChannels);
            src_float_to_short_array(out.data(), samples.data(), int(samples.size()));
            rate = options.Rate;
            exact8 = false;
        }
        if (rate > kMaxRate) {
            error = "the sample rate " + std::to_string(rate) + " Hz is too high (at most 16777215)";
            return false;
        }

        track.Rate = rate;
        track.Stereo = outChannels == 2;
        track.Bits16 = options.Bits ? options.Bits == 16 : !source8;
        track.Pcm.clear();
        if (track.Bits16) {
            track.Pcm.resize(samples.size() * 2);
            for (size_t i = 0; i < samples.size(); ++i) {
                track.Pcm[2 * i] = uint8_t(uint16_t(samples[i]));
                track.Pcm[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
            }
        } else {
            track.Pcm.resize(samples.size());
            for (size_t i = 0; i < samples.size(); ++i) {
                const int s = samples[i];
                const int v = exact8 ? s >> 8 : std::min((s + 128) >> 8, 127);
                track.Pcm[i] = uint8_t(v + 128);
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}
