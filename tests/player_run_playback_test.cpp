// Whole movies played by the player on the headless back ends with the virtual clock and
// recorded: every present's picture is the movie's frame as the screen shows it, every track's
// sound is the movie's decoded track, and every frame is shown when the sound clock reached it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/track.h"
#include "platform/desktop/backend.h"
#include "platform/headless/headless_sound.h"
#include "tests/recorded_media.h"
#include "tests/player_run_support.h"

using namespace playertest;
using quapenc::TestMovie;

namespace {

struct SoundMatch {
    bool Matched = false;
    size_t Recorded = 0, Expected = 0;  // bytes of each matched
    uint32_t Insertions = 0;
    std::vector<std::pair<size_t, size_t>> Runs;  // PCM position before which, and length
};

// Matches a recording against the expected PCM: first the 4-byte probe of silence, then the PCM
// where runs of silence may come between its bytes (each run one insertion). A run is taken as
// short as lets the next bytes match, as silence-valued samples may follow it.
SoundMatch MatchWithInsertions(const std::vector<uint8_t>& rec, const std::vector<uint8_t>& pcm,
                               uint8_t silence) {
    SoundMatch m;
    size_t i = 0, j = 0;
    for (; i < 4; ++i)
        if (i >= rec.size() || rec[i] != silence) return m;
    // Whether the recording from a agrees with the PCM from b for 64 bytes (or to an end).
    auto agrees = [&](size_t a, size_t b) {
        for (size_t n = 0; n < 64 && a + n < rec.size() && b + n < pcm.size(); ++n)
            if (rec[a + n] != pcm[b + n]) return false;
        return true;
    };
    for (;;) {
        while (i < rec.size() && j < pcm.size() && rec[i] == pcm[j]) ++i, ++j;
        if (i == rec.size() || j == pcm.size()) break;
        // A run of silence [s, e) lies between the PCM's bytes. It may have begun before the
        // mismatch where the PCM's own bytes were silence too: try the latest start first and
        // the shortest run.
        bool found = false;
        for (size_t back = 0; back <= 64 && back <= i - 4 && back <= j && !found; ++back) {
            const size_t s = i - back;
            if (back && (rec[s] != silence || pcm[j - back] != silence)) break;
            for (size_t e = s + 1; e <= rec.size() && rec[e - 1] == silence; ++e)
                if (agrees(e, j - back)) {
                    m.Runs.push_back({j - back, e - s});
                    i = e;
                    j -= back;
                    found = true;
                    break;
                }
        }
        if (!found) break;
        ++m.Insertions;
    }
    m.Recorded = i;
    m.Expected = j;
    m.Matched = i == rec.size();
    return m;
}

// The first present track: the master, whose clock paces the frames.
uint32_t MasterOf(const quapenc::Movie& movie) {
    uint32_t master = 0;
    while (master < 7 && !movie.Format.Tracks[master].Present) ++master;
    return master;
}

// What a track plays of a movie: a frame whose master track has no sound delivers nothing to
// any track; the writer completes the last unit of a track with silence.
std::vector<uint8_t> PlayedPcm(const quapenc::Movie& movie, uint32_t track) {
    const uint32_t master = MasterOf(movie);
    std::vector<uint8_t> out;
    for (const quapenc::Frame& f : movie.Frames)
        if (!f.Audio[master].empty()) out.insert(out.end(), f.Audio[track].begin(), f.Audio[track].end());
    const quapenc::TrackFormat& t = movie.Format.Tracks[track];
    const uint32_t unit = t.Compressed ? (t.Stereo ? 2 : 1) * (t.Bits16 ? 2 : 1) : 4;
    while (out.size() % unit) out.push_back(t.Bits16 ? 0 : 0x80);
    return out;
}

struct TableLine {
    uint32_t Present, FrameNum, Clock;
    int64_t Played;
};

std::vector<TableLine> ReadTable(const std::string& path, std::string* header) {
    std::ifstream in(path);
    std::vector<TableLine> lines;
    std::getline(in, *header);
    TableLine l;
    while (in >> l.Present >> l.FrameNum >> l.Clock >> l.Played) lines.push_back(l);
    return lines;
}

// How a screen of this depth shows an 8-bit colour component.
uint8_t Through(uint8_t v, int depth, int bits) {
    if (depth == 16 || depth == 15) {
        const int kept = depth == 15 ? 5 : bits;
        return static_cast<uint8_t>(desk::DeskExpand(v >> (8 - kept), kept));
    }
    return v;
}

struct Screen {
    int Depth;
    const char* Switches;  // the display type asked for
};

class PlayerRunPlayback
    : public ::testing::TestWithParam<std::tuple<TestMovie, Screen, bool /*sound*/>> {};

TEST_P(PlayerRunPlayback, RecordsTheMovieAsTheScreenShowsIt) {
    const auto [kind, screen, sound] = GetParam();
    const quapenc::Movie input = quapenc::MakeTestMovie(kind);
    const std::vector<quapenc::ExpectedFrame> expected = quapenc::ExpectedFrames(input);
    MovieFile file(kind);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string dir = ::testing::TempDir() + "quap_record_" + std::to_string(getpid()) + "_" + name;
    std::filesystem::remove_all(dir);

    testsupport::SetEnvironment("QUAPLEX_RECORD", dir.c_str());
    HeadlessSoundRecordTo(dir);
    PlayerRun run;
    run.ScreenDepth = screen.Depth;
    run.OnPresent = [&](Quap* movie, uint32_t present) {
        for (uint32_t k = 0; k < 7; ++k)
            if (movie->Tracks[k]) run.SoundSkips[k] = movie->Tracks[k]->SoundSkips;
        // The table's line for this present is in the file already, not only at the end.
        std::string firstLine;
        EXPECT_EQ(ReadTable(dir + "/frames.tsv", &firstLine).size(), present + 1);
    };
    run.Run(std::string(screen.Switches) + (sound ? "" : " /T0"), Names({&file}));
    HeadlessSoundRecordTo("");
    testsupport::SetEnvironment("QUAPLEX_RECORD", nullptr);

    std::string header;
    const std::vector<TableLine> table = ReadTable(dir + "/frames.tsv", &header);
    EXPECT_EQ(header, "present\tframe\tclock_ms\tplayed_bytes");
    const uint32_t frames = static_cast<uint32_t>(input.Frames.size());
    ASSERT_EQ(table.size(), frames) << "every frame presented once, none skipped";

    const uint32_t width = input.Format.Width, height = input.Format.Height;
    const uint32_t coded = width / 4 * 4, codedRows = height / 4 * 4;
    const bool has16 = screen.Depth == 16;
    for (uint32_t n = 0; n < frames; ++n) {
        EXPECT_EQ(table[n].Present, n);
        EXPECT_EQ(table[n].FrameNum, n);
        const RgbPng png = ReadRgbPng(dir + "/frame_" + std::string(5 - std::to_string(n).size(), '0') +
                                      std::to_string(n) + ".png");
        ASSERT_EQ(png.Width, width) << "present " << n;
        ASSERT_EQ(png.Height, height) << "present " << n;
        const quapenc::ExpectedFrame& e = expected[n];
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                // Outside the coded area the frame buffer keeps colour 0.
                const uint8_t index = (x < coded && y < codedRows) ? e.Picture[y * coded + x] : 0;
                const uint8_t* shown = &png.Rgb[(size_t(y) * width + x) * 3];
                const uint8_t want[3] = {Through(e.Palette[index * 3], screen.Depth, 5),
                                         Through(e.Palette[index * 3 + 1], screen.Depth, has16 ? 6 : 5),
                                         Through(e.Palette[index * 3 + 2], screen.Depth, 5)};
                if (screen.Depth == 8) {
                    // On a 256-colour screen the movie's colours keep their own entries inside
                    // the usable range (red moved by one where it met a static colour); the
                    // others are remapped to the nearest colour the screen has.
                    if (index < 10 || index >= 246) continue;
                    wrong += shown[1] != want[1] || shown[2] != want[2] ||
                             std::abs(int(shown[0]) - int(want[0])) > 1;
                    continue;
                }
                wrong += std::memcmp(shown, want, 3) != 0;
            }
        EXPECT_EQ(wrong, 0u) << "present " << n << " pixels unlike the movie's";
    }

    // Sound: each track's recording is the 4 silent bytes of the output's opening probe, then
    // the track's decoded PCM with only the silence insertions the track counted, up to where
    // the last frame's sound was played when the movie closed.
    SoundMatch matches[7];
    for (uint32_t k = 0; k < 7; ++k) {
        const std::string wav = dir + "/sound_" + std::to_string(k) + ".wav";
        if (!sound || !input.Format.Tracks[k].Present) {
            EXPECT_FALSE(std::filesystem::exists(wav)) << wav;
            continue;
        }
        const std::vector<uint8_t> pcm = PlayedPcm(input, k);
        const WavFile recorded = ReadWav(wav);
        ASSERT_TRUE(recorded.ok) << wav;
        const uint8_t silence = input.Format.Tracks[k].Bits16 ? 0 : 0x80;
        const SoundMatch m = MatchWithInsertions(recorded.bytes, pcm, silence);
        matches[k] = m;
        EXPECT_TRUE(m.Matched) << "track " << k << ": unlike the movie's sound at byte " << m.Recorded;
        EXPECT_EQ(m.Insertions, run.SoundSkips[k]) << "track " << k;
        const size_t frameBytes = pcm.size() / frames + 16;
        EXPECT_GE(m.Expected + frameBytes, pcm.size()) << "track " << k << " played to its end";
    }
    if (sound && MasterOf(input) < 7) {
        // The master's due position frame by frame, as delivery keeps it: a frame's share of
        // sound is added to it, inserted silence moves it on, and it never passes what was
        // delivered.
        const uint32_t master = MasterOf(input);
        const quapenc::TrackFormat& t = input.Format.Tracks[master];
        const uint64_t bps = uint64_t(t.Rate) * (t.Stereo ? 2 : 1) * (t.Bits16 ? 2 : 1);
        const int32_t fp = input.Format.FramePeriod;
        const uint64_t period = fp < 0 ? uint64_t(-int64_t(fp)) : uint64_t(fp) * 100;
        const uint64_t bytesPerFrame = bps * 1024 * period / 100000;
        uint64_t dueLow = 0, dueBase = 0, delivered = 0, data = 0;
        const int64_t ms = static_cast<int64_t>(bps / 1000) + 1;
        for (uint32_t n = 0; n + 1 < frames && period; ++n) {
            dueLow += bytesPerFrame;
            const size_t length = input.Frames[n].Audio[master].size();
            if (length) {
                for (const auto& [at, run] : matches[master].Runs)
                    if (at == data) dueBase += run, delivered += run;
                delivered += length;
                data += length;
            }
            if (dueBase + dueLow / 1024 > delivered) dueBase = delivered, dueLow = 0;
            const int64_t due = static_cast<int64_t>(dueBase + dueLow / 1024);
            // Frame n + 1 is released at the first millisecond the sound clock reached frame n's
            // due position less 8 bytes, then presented at once (the virtual clock stands still).
            // The played bytes are read after the decode, which may begin a new span of the
            // output's clock: they agree with the release to within a millisecond of sound.
            EXPECT_GE(table[n + 1].Played + 8, due - ms) << "frame " << n + 1;
            EXPECT_LT(table[n + 1].Played + 8, due + ms) << "frame " << n + 1;
        }
    } else {
        for (const TableLine& l : table) EXPECT_EQ(l.Played, -1);
    }
    if (!getenv("KEEP_RECORD")) std::filesystem::remove_all(dir);
}

std::string CaseName(const ::testing::TestParamInfo<PlayerRunPlayback::ParamType>& info) {
    const auto& [kind, screen, sound] = info.param;
    std::string type = screen.Switches;
    for (char& c : type)
        if (c == '/') c = '_';
    return std::string(quapenc::TestMovieName(kind)) + "_" + std::to_string(screen.Depth) + "bit" +
           type + (sound ? "_sound" : "_silent");
}

INSTANTIATE_TEST_SUITE_P(
    Movies, PlayerRunPlayback,
    ::testing::Combine(::testing::ValuesIn(quapenc::AllTestMovies()),
                       ::testing::Values(Screen{32, ""}, Screen{32, "/V3"}, Screen{32, "/V4"},
                                         Screen{16, ""}, Screen{16, "/V388"}, Screen{8, ""}),
                       ::testing::Bool()),
    CaseName);

}  // namespace
