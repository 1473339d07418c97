// quap encode, sound: every audio format made into tracks and exported again gives back its PCM;
// each frame carries the samples of its period; sound longer than the pictures adds frames.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/encode_test_support.h"

using namespace encodetest;

namespace {

constexpr uint32_t kPresent = 1u << 30, kCompressed = 1u << 31, kStereo = 1u << 28, k16Bit = 1u << 29;

struct Pictures {
    TempDir dir;
    std::vector<Image> images;
    std::string args;
    explicit Pictures(uint32_t count) {
        for (uint32_t f = 0; f < count; ++f) {
            Image im = Indexed(8, 4);
            for (uint32_t i = 0; i < 32; ++i) im.pixels[i] = uint8_t(i + 10 * f);
            for (uint32_t i = 0; i < 768; ++i) im.palette[i] = Widen(uint8_t(i % 64));
            const std::string name = dir / Numbered("p", f, ".png");
            EXPECT_TRUE(WritePng(name, im));
            AddArg(args, name);
            images.push_back(im);
        }
    }
};

// The PCM a track of the given depth holds for a 16-bit or 8-bit file, as libsndfile reads it.
std::vector<uint8_t> ExpectedPcm(const std::string& path, bool bits16) {
    return PcmBytes(ReadSoundShorts(path), bits16);
}

// Raw tracks are stored in whole 4-byte units: the last one is completed with silence.
std::vector<uint8_t> WithRawPadding(std::vector<uint8_t> pcm, bool bits16) {
    while (pcm.size() % 4) pcm.push_back(bits16 ? 0 : 0x80);
    return pcm;
}

}  // namespace

TEST(EncodeSound, EveryFormatComesBackSampleForSample) {
    // The tone written as 16-bit samples comes back exactly from every lossless format of 16 bits
    // or more (float and 24-bit files included: they hold the same levels); 8-bit files hold the
    // top byte of each sample.
    struct Case {
        const char* name;
        int format, rate, channels;
        bool bits16;
    };
    const Case cases[] = {
        {"WAV 8-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1, false},
        {"WAV 16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, true},
        {"WAV 24-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1, true},
        {"WAV 32-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 8000, 1, true},
        {"WAV float stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 2, true},
        {"WAV double mono", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 8000, 1, true},
        {"AIFF float mono", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 8000, 1, true},
        {"FLAC 16-bit mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 32000, 1, true},
        {"FLAC 8-bit stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 11025, 2, false},
        {"AIFF 8-bit mono", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 16000, 1, false},
    };
    Pictures pics(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sound = pics.dir / "sound";
        const std::vector<short> tone = Tone(size_t(c.rate * 0.35), c.channels, 440, c.rate);
        ASSERT_TRUE(WriteSound(sound, c.format, c.rate, c.channels, tone));
        const std::vector<uint8_t> pcm = PcmBytes(tone, c.bits16);
        const uint32_t frameBytes = uint32_t(c.channels) * (c.bits16 ? 2 : 1);
        const uint64_t samples = pcm.size() / frameBytes;
        for (bool raw : {false, true}) {
            SCOPED_TRACE(raw ? "raw" : "compressed");
            RoundTrip rt;
            ASSERT_TRUE(rt.Run("--fps 10 --audio " + Quote(sound) + (raw ? " --raw-audio" : "") + pics.args))
                << rt.encode.err << rt.exportRun.err;
            // One picture, then frames that repeat it while the sound lasts: 1/10 s each.
            uint64_t frames = 1;
            while (SamplesBefore(frames, uint64_t(c.rate), 10000) < samples) ++frames;
            const MovieLayout l = rt.Layout();
            EXPECT_EQ(l.frames, frames);
            EXPECT_EQ(l.trackDesc[0], uint32_t(c.rate) | kPresent | (raw ? 0 : kCompressed) |
                                          (c.channels == 2 ? kStereo : 0) | (c.bits16 ? k16Bit : 0));
            uint32_t largest = 0;
            for (const auto& u : l.unpacked) largest = std::max<uint32_t>(largest, uint32_t(std::max<int64_t>(u[0], 0)));
            EXPECT_EQ(l.audioSize[0], largest);
            ASSERT_EQ(rt.FrameCount(), frames);
            for (uint32_t f = 0; f < frames; ++f) EXPECT_EQ(rt.Frame(f).pixels, pics.images[0].pixels) << f;
            WavFile w = rt.Track(0);
            ASSERT_TRUE(w.ok);
            EXPECT_EQ(w.rate, c.rate);
            EXPECT_EQ(w.channels, c.channels);
            EXPECT_EQ(w.bytes, raw ? WithRawPadding(pcm, c.bits16) : pcm);
        }
    }
}

namespace {

// 16-bit little-endian PCM bytes as samples.
std::vector<short> Samples16(const std::vector<uint8_t>& bytes) {
    std::vector<short> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = short(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return s;
}

bool WriteFloatSound(const std::string& path, int format, int rate, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    const bool ok = sf_writef_float(f, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    return sf_close(f) == 0 && ok;
}

}  // namespace

TEST(EncodeSound, SamplesBeyondFullScaleClipAndAllAreRounded) {
    Pictures pics(1);
    // Float samples past full scale clip to the end of the range; the others round to the
    // nearest 16-bit level (x 32768), halves upwards.
    const std::vector<float> in = {1.5f, -1.75f, 1.0f, -1.0f, 0.5f + 0.5f / 32768, 0.25f + 0.4f / 32768,
                                   -0.25f - 0.6f / 32768, -0.5f - 0.5f / 32768, 3e-5f, 0.0f};
    const std::vector<short> want = {32767, -32768, 32767, -32768, 16385, 8192, -8193, -16384, 1, 0};
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_DOUBLE}) {
        const std::string sound = pics.dir / "loud.wav";
        std::vector<float> samples;
        for (int r = 0; r < 80; ++r) samples.insert(samples.end(), in.begin(), in.end());
        ASSERT_TRUE(WriteFloatSound(sound, format, 8000, samples));
        RoundTrip rt;
        ASSERT_TRUE(rt.Run("--fps 10 --audio " + Quote(sound) + pics.args)) << rt.encode.err;
        const std::vector<short> got = Samples16(rt.Track(0).bytes);
        ASSERT_EQ(got.size(), samples.size());
        for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(got[i], want[i]) << "sample " << i;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(in.size()), got.end() - ptrdiff_t(in.size())));
    }

    // A loud square wave through Ogg Vorbis decodes beyond full scale around each edge: those
    // samples clip instead of turning into clicks of the opposite sign, and the level is kept.
    std::vector<float> square;
    for (int i = 0; i < 22050; ++i) square.push_back((i / 50) % 2 ? -0.99f : 0.99f);
    const std::string ogg = pics.dir / "square.ogg";
    ASSERT_TRUE(WriteFloatSound(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, square));
    SF_INFO info{};
    SNDFILE* f = sf_open(ogg.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> decoded(size_t(info.frames));
    ASSERT_EQ(sf_readf_float(f, decoded.data(), info.frames), info.frames);
    sf_close(f);
    RoundTrip rt;
    ASSERT_TRUE(rt.Run("--fps 10 --audio " + Quote(ogg) + pics.args)) << rt.encode.err;
    const std::vector<short> got = Samples16(rt.Track(0).bytes);
    ASSERT_EQ(got.size(), decoded.size());
    size_t beyond = 0, wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (decoded[i] >= 1.0f) ++beyond, wrong += got[i] != 32767;
        else if (decoded[i] <= -1.0f) ++beyond, wrong += got[i] != -32768;
        else if (decoded[i] > 0.5f) wrong += got[i] < 16000;
        else if (decoded[i] < -0.5f) wrong += got[i] > -16000;
    }
    EXPECT_GT(beyond, 100u);  // the fixture does go beyond full scale
    EXPECT_EQ(wrong, 0u);
}

TEST(EncodeSound, DeeperSoundStoredAs16BitIsSaidOnce) {
    Pictures pics(1);
    const struct {
        int format;
        const char* says;
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "24-bit sound stored as 16-bit"},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "32-bit float sound stored as 16-bit"},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, nullptr},
    };
    for (const auto& c : cases) {
        const std::string sound = pics.dir / "s.wav";
        ASSERT_TRUE(WriteSound(sound, c.format, 8000, 1, Tone(800, 1, 300, 8000)));
        RoundTrip rt;
        rt.encode = RunQuap("encode --fps 10 --audio " + Quote(sound) + pics.args + " -o " + Quote(rt.movie));
        ASSERT_EQ(rt.encode.status, 0) << rt.encode.err;
        EXPECT_EQ(rt.encode.err, c.says ? "quap encode: " + sound + ": " + c.says + "\n" : std::string()) << c.format;
        // Asked for: nothing to say.
        rt.encode = RunQuap("encode --fps 10 --audio-bits 16 --audio " + Quote(sound) + pics.args + " -o " + Quote(rt.movie));
        EXPECT_EQ(rt.encode.err, "");
    }
}

TEST(EncodeSound, EachFrameCarriesTheSamplesOfItsPeriod) {
    // 29.97 frames per second is 33.36 ms, 1471.176 samples at 44100 Hz: the fraction carries
    // over from frame to frame. Frame 0 also carries the lead (by default half a second in
    // whole frames: 14 periods), every later frame the period that many frames further on, the
    // last frames none.
    Pictures pics(90);
    const std::string sound = pics.dir / "s.wav";
    ASSERT_TRUE(WriteSound(sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, Tone(44100 * 3, 1, 300, 44100)));
    const struct {
        const char* option;
        uint64_t lead;
    } cases[] = {{"", 14}, {" --audio-lead 0", 0}, {" --audio-lead 100", 2}, {" --audio-lead 1", 1}};
    for (const auto& c : cases) {
        RoundTrip rt;
        ASSERT_TRUE(rt.Run("--fps 29.97" + std::string(c.option) + " --audio " + Quote(sound) + pics.args))
            << rt.encode.err;
        const MovieLayout l = rt.Layout();
        ASSERT_EQ(l.frames, 90u);  // 90 frames of 33.36 ms hold 3 seconds and a little more
        uint64_t total = 0;
        for (uint32_t f = 0; f < l.frames; ++f) {
            const uint64_t end = std::min<uint64_t>(SamplesBefore(f + 1 + c.lead, 44100, 3336), 132300);
            const uint64_t start = f == 0 ? 0 : std::min<uint64_t>(SamplesBefore(f + c.lead, 44100, 3336), 132300);
            ASSERT_EQ(l.unpacked[f][0], end > start ? int64_t(2 * (end - start)) : -1) << c.option << " frame " << f;
            total += end - start;
        }
        EXPECT_EQ(total, 132300u);
        EXPECT_EQ(rt.Track(0).bytes, ExpectedPcm(sound, true));
    }
}

TEST(EncodeSound, SoundLongerThanThePicturesAddsFramesUnlessCut) {
    Pictures pics(3);
    const std::string sound = pics.dir / "s.wav";
    ASSERT_TRUE(WriteSound(sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, Tone(8000, 1, 500, 8000)));
    const std::vector<uint8_t> pcm = ExpectedPcm(sound, true);

    RoundTrip longer;
    ASSERT_TRUE(longer.Run("--fps 10 --audio-lead 0 --audio " + Quote(sound) + pics.args)) << longer.encode.err;
    ASSERT_EQ(longer.FrameCount(), 10u);
    for (uint32_t f = 0; f < 10; ++f) EXPECT_EQ(longer.Frame(f).pixels, pics.images[std::min(f, 2u)].pixels) << f;
    EXPECT_EQ(longer.Track(0).bytes, pcm);
    // The added frames repeat the picture: nothing but skip blocks and sound.
    const std::vector<uint8_t> bytes = ReadBytes(longer.movie);
    const MovieLayout l = longer.Layout();
    for (uint32_t f = 3; f < 10; ++f) EXPECT_EQ(l.types[f], 2) << f;

    RoundTrip cut;
    ASSERT_TRUE(cut.Run("--fps 10 --cut-audio --audio " + Quote(sound) + pics.args)) << cut.encode.err;
    ASSERT_EQ(cut.FrameCount(), 3u);
    EXPECT_EQ(cut.Track(0).bytes, std::vector<uint8_t>(pcm.begin(), pcm.begin() + 2 * 2400));

    // Pictures that outlast the sound: the frames after it have no sound chunk.
    Pictures many(6);
    const std::string shortSound = many.dir / "short.wav";
    ASSERT_TRUE(WriteSound(shortSound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, Tone(1700, 1, 500, 8000)));
    RoundTrip shorter;
    ASSERT_TRUE(shorter.Run("--fps 10 --audio-lead 0 --audio " + Quote(shortSound) + many.args)) << shorter.encode.err;
    const MovieLayout s = shorter.Layout();
    ASSERT_EQ(s.frames, 6u);
    EXPECT_EQ(s.unpacked[0][0], 1600);
    EXPECT_EQ(s.unpacked[1][0], 1600);
    EXPECT_EQ(s.unpacked[2][0], 200);
    for (uint32_t f = 3; f < 6; ++f) EXPECT_EQ(s.unpacked[f][0], -1) << f;
    EXPECT_EQ(shorter.Track(0).bytes, ExpectedPcm(shortSound, true));
}

TEST(EncodeSound, TracksKeepTheirOrderAndTrackZeroLastsAsLongAsTheLongest) {
    Pictures pics(2);
    const std::string a = pics.dir / "a.wav", b = pics.dir / "b.flac", c = pics.dir / "c.wav";
    ASSERT_TRUE(WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, Tone(2400, 1, 300, 8000)));
    ASSERT_TRUE(WriteSound(b, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 11025, 2, Tone(11025, 2, 200, 11025)));
    ASSERT_TRUE(WriteSound(c, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, Tone(8000, 1, 700, 16000)));
    RoundTrip rt;
    ASSERT_TRUE(rt.Run("--fps 10 --audio " + Quote(a) + " --audio " + Quote(b) + " --audio " + Quote(c) + pics.args))
        << rt.encode.err;
    const MovieLayout l = rt.Layout();
    ASSERT_EQ(l.frames, 10u);  // the second track lasts a second
    EXPECT_EQ(l.trackDesc[0] & 0xFFFFFF, 8000u);
    EXPECT_EQ(l.trackDesc[1] & 0xFFFFFF, 11025u);
    EXPECT_EQ(l.trackDesc[2] & 0xFFFFFF, 16000u);
    EXPECT_EQ(l.trackDesc[3], 0u);
    // Every frame that carries sound for any track carries it for track 0 too, so that a player
    // plays the others along with it: all but the last five (the lead of five periods).
    for (uint32_t f = 0; f < 10; ++f) {
        EXPECT_EQ(l.unpacked[f][0] > 0, f < 5) << f;
        for (uint32_t k = 1; k < 3; ++k) EXPECT_TRUE(l.unpacked[f][k] <= 0 || l.unpacked[f][0] > 0) << f;
    }
    std::vector<uint8_t> first = ExpectedPcm(a, false);
    first.resize(8000, 0x80);
    EXPECT_EQ(rt.Track(0).bytes, first);
    EXPECT_EQ(rt.Track(1).bytes, ExpectedPcm(b, true));
    EXPECT_EQ(rt.Track(2).bytes, ExpectedPcm(c, true));
}

TEST(EncodeSound, DepthChannelsAndRateChangeOnRequest) {
    Pictures pics(1);
    const std::string stereo = pics.dir / "st.wav", eight = pics.dir / "e.wav";
    ASSERT_TRUE(WriteSound(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 2, Tone(4000, 2, 330, 16000)));
    ASSERT_TRUE(WriteSound(eight, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, Tone(2000, 1, 330, 8000)));
    const std::vector<short> s = ReadSoundShorts(stereo), e = ReadSoundShorts(eight);

    RoundTrip mono;
    ASSERT_TRUE(mono.Run("--fps 10 --mono --audio " + Quote(stereo) + pics.args)) << mono.encode.err;
    std::vector<short> mixed;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const int sum = s[i] + s[i + 1];
        mixed.push_back(short((sum >= 0 ? sum + 1 : sum - 1) / 2));
    }
    EXPECT_EQ(mono.Track(0).channels, 1);
    EXPECT_EQ(mono.Track(0).bytes, PcmBytes(mixed, true));

    RoundTrip to8;
    ASSERT_TRUE(to8.Run("--fps 10 --audio-bits 8 --audio " + Quote(stereo) + pics.args)) << to8.encode.err;
    std::vector<uint8_t> want8;
    for (short v : s) want8.push_back(uint8_t(std::min((v + 128) >> 8, 127) + 128));
    EXPECT_EQ(to8.Track(0).bytes, want8);

    RoundTrip to16;
    ASSERT_TRUE(to16.Run("--fps 10 --audio-bits 16 --audio " + Quote(eight) + pics.args)) << to16.encode.err;
    EXPECT_EQ(to16.Track(0).bytes, PcmBytes(e, true));

    RoundTrip resampled;
    ASSERT_TRUE(resampled.Run("--fps 10 --audio-rate 8000 --audio " + Quote(stereo) + pics.args))
        << resampled.encode.err;
    WavFile w = resampled.Track(0);
    EXPECT_EQ(w.rate, 8000);
    EXPECT_EQ(w.channels, 2);
    EXPECT_NEAR(double(w.bytes.size()) / 4, 2000.0, 4.0);

    // More than two channels: refused, or mixed down to one.
    const std::string four = pics.dir / "four.wav";
    ASSERT_TRUE(WriteSound(four, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 4, Tone(800, 4, 100, 8000)));
    RoundTrip refused;
    EXPECT_FALSE(refused.Run("--audio " + Quote(four) + pics.args));
    EXPECT_EQ(refused.encode.status, 1);
    EXPECT_NE(refused.encode.err.find("4 channels"), std::string::npos) << refused.encode.err;
    RoundTrip mixedDown;
    ASSERT_TRUE(mixedDown.Run("--fps 10 --mono --audio " + Quote(four) + pics.args)) << mixedDown.encode.err;
    EXPECT_EQ(mixedDown.Track(0).bytes.size(), 1600u);
}

TEST(EncodeSound, SevenTracksFitAndEachKeepsItsFormat) {
    Pictures pics(1);
    std::string args = "--fps 10 --raw-audio";
    std::vector<std::vector<uint8_t>> want;
    for (int k = 0; k < 7; ++k) {
        const std::string name = pics.dir / Numbered("t", k, ".wav");
        const bool bits16 = k % 2 == 0;
        const int channels = k % 3 == 0 ? 2 : 1;
        ASSERT_TRUE(WriteSound(name, SF_FORMAT_WAV | (bits16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_U8), 8000 + 1000 * k,
                               channels, Tone(size_t(800 + 100 * k), channels, 100 + 50 * k, 8000)));
        args += " --audio " + Quote(name);
        want.push_back(WithRawPadding(ExpectedPcm(name, bits16), bits16));
    }
    RoundTrip rt;
    ASSERT_TRUE(rt.Run(args + pics.args)) << rt.encode.err;
    for (uint32_t k = 0; k < 7; ++k) {
        WavFile w = rt.Track(k);
        ASSERT_TRUE(w.ok) << k;
        EXPECT_EQ(w.rate, int(8000 + 1000 * k));
        // Track 0 is completed with silence to last as long as the longest of the others.
        if (k == 0)
            EXPECT_TRUE(std::equal(want[0].begin(), want[0].end(), w.bytes.begin())) << k;
        else
            EXPECT_EQ(w.bytes, want[k]) << k;
    }
}
