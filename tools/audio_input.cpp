/*
 * Turns a sound file into the PCM bytes of a movie track in two stages. ReadSoundFile decodes to
 * interleaved 16-bit samples, trying libsndfile first and the media reader only for files
 * libsndfile does not know; SoundSamples.Channels carries that distinction between the two.
 * MakeTrack then mixes, resamples and packs, in that order, reusing the sample buffer it is given.
 * Failures come back as false with a one-line reason, running out of memory included.
 */
#include "tools/audio_input.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <memory>

#include "tools/media_input.h"
#include "tools/tool_common.h"

namespace {

// Lets unique_ptr close the file on each way out of ReadWithSndfile, an exception from a growing
// vector included.
struct SndCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// The largest 24-bit number, 16777215. MakeTrack's error message spells it out, so the two have to
// change together.
constexpr uint32_t kMaxRate = 0xFFFFFF;

// What a sample format loses on the way to 16 bits, said once to the user.
const char* DepthNote(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_24: return "24-bit sound stored as 16-bit";
        case SF_FORMAT_PCM_32: return "32-bit sound stored as 16-bit";
        case SF_FORMAT_FLOAT: return "32-bit float sound stored as 16-bit";
        case SF_FORMAT_DOUBLE: return "64-bit float sound stored as 16-bit";
        default: return "";
    }
}

// libsndfile: every sample format read at full scale +-1.0 (libsndfile's own normalisation of
// integer and float samples alike), then rounded and clipped to 16 bits. Answers false with
// sound.Channels == 0 when libsndfile does not know the file.
bool ReadWithSndfile(const std::string& path, SoundSamples& sound, std::string& error) {
    // Zeroed because libsndfile wants the format field to be 0 when a file is opened for reading.
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) return false;
    if (info.channels < 1 || info.samplerate < 1) {
        // Any value but 0 will do: it tells ReadSoundFile that the file was recognised, so this
        // error stands and no second reader is tried.
        sound.Channels = 1;
        error = "the sound file has no channels or no sample rate";
        return false;
    }
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    sound.Rate = uint32_t(info.samplerate);
    sound.Channels = uint32_t(info.channels);
    sound.Source8 = subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8;
    sound.Note = DepthNote(subtype);
    sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    const size_t channels = size_t(info.channels);
    std::vector<double> block(4096 * channels);
    sound.Samples.clear();
    // The header's frame count serves only to reserve memory, and an implausible one is ignored.
    // How much is stored depends on what the loop actually reads.
    if (info.frames > 0 && uint64_t(info.frames) < (uint64_t(1) << 32))
        sound.Samples.reserve(size_t(info.frames) * channels);
    for (;;) {
        // The count is in frames, not samples: 4096 stereo frames fill 8192 values of the block.
        const sf_count_t n = sf_readf_double(file.get(), block.data(), 4096);
        if (n <= 0) break;
        for (size_t i = 0; i < size_t(n) * channels; ++i) sound.Samples.push_back(Sample16(block[i]));
    }
    // A read of 0 frames can mean the end or an error; only the library's error state tells them
    // apart.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        error = "the sound file is damaged or cut off";
        return false;
    }
    return true;
}

}  // namespace

bool ReadSoundFile(const std::string& path, SoundSamples& sound, std::string& error) {
    try {
        if (const std::string problem = FileProblem(path); !problem.empty()) {
            error = problem;
            return false;
        }
        sound = {};
        if (ReadWithSndfile(path, sound, error)) return true;
        if (sound.Channels) return false;  // libsndfile knew the file and found it damaged
        // Drops whatever the first attempt left behind before the second reader fills the
        // structure.
        sound = {};
        MediaSelection all;
        if (ReadMediaSound(path, all, sound, error)) return true;
        return false;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

bool MakeTrack(SoundSamples&& sound, const AudioOptions& options, AudioTrack& track, std::string& error) {
    try {
        if (sound.Channels < 1 || sound.Rate < 1) {
            error = "the sound has no channels or no sample rate";
            return false;
        }
        if (sound.Channels > 2 && !options.Mono) {
            error = std::to_string(sound.Channels) +
                    " channels: a track is mono or stereo (--mono mixes the channels down to one)";
            return false;
        }
        std::vector<short>& samples = sound.Samples;
        const size_t channels = sound.Channels;
        size_t outChannels = channels;
        if (options.Mono && channels > 1) {
            const size_t frames = samples.size() / channels;
            // Mixing in place works because frame i is read from i * channels onwards before
            // samples[i] is written, so no unread sample is overwritten.
            for (size_t i = 0; i < frames; ++i) {
                int sum = 0;
                for (size_t c = 0; c < channels; ++c) sum += samples[i * channels + c];
                // Rounded to the nearest, halves away from zero.
                const int half = int(channels / 2);
                // Integer division cuts towards zero, so half is added away from zero first: a
                // stereo sum of 3 gives 4 / 2 = 2, and -3 gives -4 / 2 = -2. The cast to int keeps
                // the division signed.
                samples[i] = short((sum >= 0 ? sum + half : sum - half) / int(channels));
            }
            samples.resize(frames);
            outChannels = 1;
        }

        uint32_t rate = sound.Rate;
        bool exact8 = sound.Source8;
        if (options.Rate && options.Rate != rate) {
            const double ratio = double(options.Rate) / rate;
            if (!src_is_valid_ratio(ratio)) {
                error = "cannot resample from " + std::to_string(rate) + " Hz to " + std::to_string(options.Rate) + " Hz";
                return false;
            }
            const size_t inFrames = samples.size() / outChannels;
            std::vector<float> in(samples.size());
            src_short_to_float_array(samples.data(), in.data(), int(samples.size()));
            // An estimate with 16 frames to spare: 1000 frames from 44100 to 22050 Hz get room for
            // 516.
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
                error = "cannot resample the sound to " + std::to_string(options.Rate) + " Hz";
                return false;
            }
            // Cut to the number of frames really produced. The input was copied to floats, so the
            // old samples can be overwritten.
            samples.resize(size_t(d.output_frames_gen) * outChannels);
            // The filter can overshoot full scale near loud peaks; Sample16 clips there instead of
            // wrapping.
            for (size_t i = 0; i < samples.size(); ++i) samples[i] = Sample16(out[i]);
            rate = options.Rate;
            // Resampled values are no longer multiples of 256, so the 8-bit path below has to
            // round them.
            exact8 = false;
        }
        // Checked after resampling, so a file with a higher rate is accepted when options.Rate
        // brings it down.
        if (rate > kMaxRate) {
            error = "the sample rate " + std::to_string(rate) + " Hz is too high (at most 16777215)";
            return false;
        }

        // The track is first written here; the refusals above leave it as it was.
        track.Rate = rate;
        track.Stereo = outChannels == 2;
        track.Bits16 = options.Bits ? options.Bits == 16 : !sound.Source8;
        // The note is for a depth the user did not choose; with Bits given, there is nothing to
        // point out.
        track.Note = options.Bits ? "" : sound.Note;
        track.Pcm.clear();
        if (track.Bits16) {
            track.Pcm.resize(samples.size() * 2);
            for (size_t i = 0; i < samples.size(); ++i) {
                // Low byte first on any host: -2 is 0xFFFE and becomes FE FF.
                track.Pcm[2 * i] = uint8_t(uint16_t(samples[i]));
                track.Pcm[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
            }
        } else {
            track.Pcm.resize(samples.size());
            for (size_t i = 0; i < samples.size(); ++i) {
                const int s = samples[i];
                // Rounding 32767 gives (32767 + 128) >> 8 = 128, which after the shift to unsigned
                // would be 256 and wrap to 0; the limit of 127 makes it 255. At the other end,
                // -32768 becomes 0.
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

bool ReadAudio(const std::string& path, const AudioOptions& options, AudioTrack& track, std::string& error) {
    SoundSamples sound;
    return ReadSoundFile(path, sound, error) && MakeTrack(std::move(sound), options, track, error);
}
