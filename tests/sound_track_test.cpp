// Sound tracks against a stand-in driver whose clock the test sets: opening, delivery, the
// sound clock's tests, pause and resume, the reset at the first frame and closing.
#include <cstring>

#include "audio/decompress.h"
#include "tests/sound_support.h"

using namespace soundtest;
using namespace testsupport;

namespace {

// Holds what the driver slots answer (played, resumeOk, openOk) and counts the calls they receive,
// so a test can set the sound clock by hand and check which driver calls the track code made.
struct FakeDriver {
    uint32_t played = 0;
    bool resumeOk = true;
    bool openOk = true;
    uint32_t opens = 0, pauses = 0, resumes = 0, resets = 0, closes = 0, services = 0;
    uint32_t openFlags = 0;
};
// Global because the slot functions capture nothing and have no other way to reach their state.
FakeDriver fake;

// Starts from zeroed counters and default answers, so calling it again inside a test gives each
// case fresh counts. The initialisers are positional: their order must match the slots' order.
void InstallFake() {
    fake = FakeDriver{};
    SoundDriverSlots = {
        [](SoundTrack*, uint32_t flags) { return fake.opens++, fake.openFlags = flags, fake.openOk; },
        [](SoundTrack*) { fake.pauses++; },
        [](SoundTrack*) { return fake.resumes++, fake.resumeOk; },
        [](SoundTrack*) { return fake.played; },
        [](SoundTrack*) { fake.resets++; },
        [](SoundTrack*) { fake.closes++; },
        [] { fake.services++; },
    };
}

// A raw audio chunk of n bytes, each byte its index plus seed.
std::vector<uint8_t> RawChunk(uint32_t n, uint8_t seed = 1) {
    std::vector<uint8_t> c;
    // The size word counts its own four bytes: 1840 bytes of sound are announced as 1844.
    Put32(c, n + 4);
    // Values wrap at 256. With a different seed per frame, a byte found in the ring tells which
    // chunk and offset it came from.
    for (uint32_t i = 0; i < n; ++i) c.push_back(uint8_t(i + seed));
    return c;
}

// A frame holding raw chunks for the tracks given (empty: no chunk for that track).
std::vector<uint8_t> Frame(const std::vector<std::vector<uint8_t>>& chunks, uint8_t& type) {
    std::vector<uint8_t> f;
    type = 0;
    for (size_t k = 0; k < chunks.size(); ++k) {
        if (chunks[k].empty()) continue;
        // Track k is announced by bit k + 1, so track 0 gives 2 and tracks 0 and 1 together give
        // 6. Chunks follow in track order, and an empty one leaves both its bit and its bytes out.
        type |= uint8_t(2u << k);
        f.insert(f.end(), chunks[k].begin(), chunks[k].end());
    }
    f.push_back(0);
    return f;
}

// The rate is or-ed in unshifted, so it must stay clear of the flag bits; the largest the tests
// use is 0xFFFFFF.
uint32_t Desc(uint32_t rate, bool sixteen, bool stereo) {
    return kTrackPresent | rate | (sixteen ? kTrack16Bit : 0u) | (stereo ? kTrackStereo : 0u);
}

// A movie whose track 0 (and 1, with desc1) gets the given chunk sizes frame by frame.
RawMovie TrackMovie(int32_t period, uint32_t desc0, const std::vector<uint32_t>& sizes,
                    uint32_t audioSize = 0, uint32_t desc1 = 0) {
    RawMovie m;
    m.framePeriod = period;
    m.trackDesc[0] = desc0;
    m.trackDesc[1] = desc1;
    m.audioSize[0] = m.audioSize[1] = audioSize;
    for (size_t i = 0; i < sizes.size(); ++i) {
        uint8_t type;
        // The frame index is the seed, so frame 1's sound starts at byte value 1. Size 0 makes a
        // frame without a chunk for track 0, while track 1, when described, still gets its 100
        // bytes.
        std::vector<std::vector<uint8_t>> chunks = {sizes[i] ? RawChunk(sizes[i], uint8_t(i)) : std::vector<uint8_t>{}};
        if (desc1) chunks.push_back(RawChunk(100, 7));
        m.frames.push_back(Frame(chunks, type));
        m.types.push_back(type);
    }
    return m;
}

// Keeps a movie file and its open handle together. The file member is declared first, so it exists
// before QuapOpen reads its path and is removed only after the destructor has closed the movie.
struct Movie {
    TempFile file;
    Quap* movie;
    Movie(const RawMovie& m, uint32_t flags = kOpenTrack0)
        : file(Build(m)), movie(QuapOpen(file.path.c_str(), flags | kOpenPreload, -1)) {}
    ~Movie() { QuapClose(movie); }
    // Needs a movie that opened; the answer is null for a track that did not.
    SoundTrack* T(uint32_t k = 0) const { return movie->Tracks[k]; }
};

class SoundTracks : public SoundTest {
protected:
    void SetUp() override {
        // The base set-up empties the driver slots, so the fake has to be installed after it.
        SoundTest::SetUp();
        InstallFake();
    }
};

TEST_F(SoundTracks, RingSizesAndUnusableTracks) {
    struct Case {
        uint32_t desc;
        int32_t period;
        uint32_t ring;  // 0: the track does not open
        // In 1024ths of a byte. A negative period counts 1/100000 s: 44100 bytes/s * 0.04166 s =
        // 1837.2 bytes, times 1024 and cut to 1881298. A positive period counts milliseconds: 100
        // * 0.04 * 1024 = 4096.
        uint32_t bytesPerFrame;
    } cases[] = {
        {Desc(22050, true, false), -4166, 49152, 1881298},
        {Desc(11025, false, false), -10000, 16384, 1128960},
        {Desc(44100, true, true), -3333, 188416, 6020517},
        {Desc(44100, false, false), 0, 45056, 0},
        {Desc(100, false, false), 40, 8192, 4096},
        {22050, 40, 0, 0},                              // not present
        {kTrackPresent | kTrack16Bit, 40, 0, 0},        // rate 0
        {Desc(0xFFFFFF, true, true), 40, 0, 0},         // ring above 16 MiB
        {Desc(22050, true, false), -0x7FFFFFFF, 0, 0},  // a frame's sound beyond 32 bits
        {Desc(0xFFFFFF, true, true), -0x7FFFFFFF, 0, 0},  // ... beyond 64 bits on the way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        RawMovie raw = TrackMovie(c.period, c.desc, {4});
        // The same movie opened without tracks, as the baseline: the difference in MemoryInUse
        // below is what the sound alone costs.
        Movie none(raw, 0);
        Movie m(raw);
        ASSERT_NE(m.movie, nullptr);
        if (c.ring == 0) {
            EXPECT_EQ(m.T(), nullptr);
            EXPECT_EQ(m.movie->OpenFlags & kOpenTrackMask, 0u);
            EXPECT_EQ(m.movie->MasterTrack, -1);
            continue;
        }
        ASSERT_NE(m.T(), nullptr);
        EXPECT_EQ(m.movie->OpenFlags & kOpenTrackMask, kOpenTrack0);
        EXPECT_EQ(m.T()->RingSize, c.ring);
        EXPECT_EQ(m.T()->BytesPerFrame, c.bytesPerFrame);
        // Half a second of sound in 1024ths of a byte, the lead at which a picture counts as late.
        EXPECT_EQ(m.T()->LagLow, m.T()->BytesPerSecond * 512);
        EXPECT_EQ(m.movie->MemoryInUse - none.movie->MemoryInUse,
                  sizeof(SoundTrack) + c.ring + kAudioTreeWorkspaceSize);
    }
    // The shared workspace goes with the last track, and each case's movies are closed by now.
    EXPECT_EQ(AudioTreeWorkspace, nullptr);
}

TEST_F(SoundTracks, OnlyTracksThatOpenAreKeptAndTheFirstIsMaster) {
    RawMovie raw = TrackMovie(40, Desc(11025, false, false), {4}, 0, 0);
    raw.trackDesc[2] = Desc(8000, false, false);
    {
        // Asks for track 1, which the movie lacks, and track 2. Track 0 is present but not
        // requested, so the master is 2.
        Movie m(raw, kOpenTrack0 << 1 | kOpenTrack0 << 2 | kOpenPanControl);
        EXPECT_EQ(m.movie->OpenFlags & kOpenTrackMask, kOpenTrack0 << 2);
        EXPECT_EQ(m.movie->MasterTrack, 2);
        EXPECT_EQ(OpenTrackCount, 1u);
        EXPECT_EQ(fake.openFlags & kOpenPanControl, kOpenPanControl);
    }
    EXPECT_EQ(fake.closes, 1u);
    // A driver that cannot open the output: the movie opens without sound.
    fake.openOk = false;
    Movie m(raw, kOpenTrack0 | kOpenTrack0 << 2);
    EXPECT_EQ(m.movie->OpenFlags & kOpenTrackMask, 0u);
    EXPECT_EQ(m.movie->MasterTrack, -1);
    EXPECT_EQ(OpenTrackCount, 0u);
}

TEST_F(SoundTracks, WorkedClockExample) {
    Movie m(TrackMovie(-4166, Desc(22050, true, false), {1840, 1840, 1840}));
    SoundTrack* t = m.T();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(QuapDecodeFrame(m.movie), 0);
    EXPECT_EQ(DuePosition(t), 1837u);
    // Half a second, 22050 bytes, beyond the due position of 1837.
    EXPECT_EQ(LagLimit(t), 23887u);
    EXPECT_EQ(t->Queued, 1840u);
    EXPECT_EQ(t->Delivered, 1840u);
    QuapAdvance(m.movie);
    fake.played = 1828;
    EXPECT_EQ(QuapMustWait(m.movie), 1u);
    // A frame is released 8 bytes early: 1829 + 8 reaches 1837, while 1828 + 8 does not.
    fake.played = 1829;
    EXPECT_EQ(QuapMustWait(m.movie), 0u);
    EXPECT_EQ(m.movie->SoundWait, 0u);
    fake.played = 0;
    EXPECT_EQ(QuapMustWait(m.movie), 0u);  // disarmed until the next frame
    EXPECT_EQ(QuapDecodeFrame(m.movie), 0);
    // The fractions are kept between frames: 2 * 1881298 / 1024 = 3674.4. Over many frames, adding
    // whole bytes would drift.
    EXPECT_EQ(DuePosition(t), 3674u);
    EXPECT_EQ(LagLimit(t), 25724u);
    // Half a second ahead: the picture is dropped and the frame not waited for.
    QuapAdvance(m.movie);
    // This is the limit once the third frame has been added: (22579200 + 3 * 1881298) / 1024 =
    // 27561, or 25724 + 1837.
    fake.played = LagLimit(t) + 1837;
    EXPECT_EQ(QuapDecodeFrame(m.movie), 1);
    EXPECT_EQ(m.movie->SoundWait, 0u);
    EXPECT_EQ(QuapMustWait(m.movie), 0u);
}

TEST_F(SoundTracks, TheClockFoldsWithoutChangingThePosition) {
    Movie m(TrackMovie(-4166, Desc(22050, true, false), {1840}));
    SoundTrack* t = m.T();
    // Places the low part 100 short of 256000 * 1024, so the next frame's 1881298 carries it over.
    // The fold moves 256000 whole bytes into DueBase and takes 262144000 off both low parts, which
    // keeps them from overflowing in a long movie.
    t->DueLow = 262144000 - 100;
    t->LagLow = t->DueLow + 22579200;
    t->Delivered = 0x7FFFFFFFu;  // no clamp
    const uint32_t lead = LagLimit(t) - DuePosition(t);
    DeliverFrameSound(m.movie);
    EXPECT_EQ(t->DueBase, 256000u);
    EXPECT_EQ(t->DueLow, 1881298u - 100);
    EXPECT_EQ(DuePosition(t), (262144000u - 100 + 1881298) / 1024);
    EXPECT_EQ(LagLimit(t) - DuePosition(t), lead);
}

TEST_F(SoundTracks, OverflowIsCutToTheRingsRoom) {
    Movie m(TrackMovie(-4166, Desc(22050, true, false), {1000, 60000}));
    SoundTrack* t = m.T();
    QuapDecodeFrame(m.movie);
    QuapAdvance(m.movie);
    QuapDecodeFrame(m.movie);
    EXPECT_EQ(t->Overflows, 1u);
    // A full ring has ReadPos equal to WritePos, just like an empty one, so only Queued tells them
    // apart. Here 1000 + 48152 fills all 49152 bytes and the write position wraps to the start.
    EXPECT_EQ(t->Queued, 49152u);
    EXPECT_EQ(t->Delivered, 49152u);
    EXPECT_EQ(t->WritePos, t->RingStart);
    // The cut chunk's first 48152 bytes landed after the first chunk.
    EXPECT_EQ(t->RingStart[1000], 1);
    EXPECT_EQ(t->RingStart[49151], uint8_t(48151 + 1));
}

TEST_F(SoundTracks, StarvationIsAnsweredOnceWithSilence) {
    Movie m(TrackMovie(-4166, Desc(22050, true, false), {1840, 1836, 1840, 1840}, 45943));
    SoundTrack* t = m.T();
    // The movie's 45943 is cut down to a multiple of 4.
    EXPECT_EQ(t->Prebuffer, 45940u);
    QuapDecodeFrame(m.movie);
    QuapAdvance(m.movie);
    // Stands in for the driver's report that the device ran dry.
    t->Starved = 1;
    QuapDecodeFrame(m.movie);
    EXPECT_EQ(t->SoundSkips, 1u);
    // The silence tops the new chunk up to the prebuffer: 45940 - 1836 = 44104. The due position
    // moves by the same amount, since the device plays the silence too and the pictures must wait
    // for it.
    EXPECT_EQ(t->DueBase, 44104u);
    EXPECT_EQ(t->Delivered, 1840u + 44104 + 1836);
    EXPECT_EQ(t->StarvationAnswered, 1u);
    EXPECT_EQ(t->RingStart[1839], uint8_t(1839));
    for (uint32_t i : {1840u, 20000u, 1840u + 44103}) EXPECT_EQ(t->RingStart[i], 0) << i;
    EXPECT_EQ(t->RingStart[1840 + 44104], 1);  // frame 1's chunk starts at byte value 1
    // The next delivery clears the report, and inserts nothing however the driver reports.
    QuapAdvance(m.movie);
    QuapDecodeFrame(m.movie);
    EXPECT_EQ(t->Starved, 0u);
    EXPECT_EQ(t->StarvationAnswered, 0u);
    EXPECT_EQ(t->SoundSkips, 1u);
}

// The master decides for all tracks: frame 1 has a chunk for track 1, yet that track's Delivered
// stays at 100.
TEST_F(SoundTracks, AFrameWithoutMasterSoundDeliversNothing) {
    Movie m(TrackMovie(-4166, Desc(22050, true, false), {1840, 0, 1840}, 0, Desc(8000, false, false)),
            kOpenTrack0 | kOpenTrack0 << 1);
    QuapDecodeFrame(m.movie);
    EXPECT_EQ(m.T(1)->Delivered, 100u);
    QuapAdvance(m.movie);
    fake.played = 1u << 30;
    EXPECT_EQ(QuapDecodeFrame(m.movie), 0);  // never late without sound
    EXPECT_EQ(m.T()->NoSound, 1u);
    // Two frames would make 3674 bytes due, but only 1840 were delivered. Without the pull-back
    // the wait would be for sound that never comes. The lag limit moves along, keeping its half
    // second.
    EXPECT_EQ(m.T(1)->Delivered, 100u);
    // The due position is pulled back to what was delivered.
    EXPECT_EQ(DuePosition(m.T()), 1840u);
    EXPECT_EQ(m.T()->LagLow - m.T()->DueLow, 22579200u);
}

TEST_F(SoundTracks, UntimedMoviesNeitherWaitNorSkip) {
    Movie m(TrackMovie(0, Desc(22050, true, false), {1840, 1840}));
    // Far beyond any limit, to show that a zero period switches off the lateness test as well as
    // the wait.
    fake.played = 1u << 30;
    EXPECT_EQ(QuapDecodeFrame(m.movie), 0);
    EXPECT_EQ(m.movie->SoundWait, 0u);
    QuapAdvance(m.movie);
    EXPECT_EQ(QuapMustWait(m.movie), 0u);
}

TEST_F(SoundTracks, PauseDropsAndResumeRequeuesTheLastPrebuffer) {
    struct Case {
        bool advance;
        uint32_t word;
        // The requeued sound is blanked when the movie has moved on from the paused frame, or when
        // the top bit of the word is set.
        bool silenced;
    } cases[] = {{false, 1, false}, {true, 1, true}, {false, 0x80000001u, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word + c.advance);
        InstallFake();
        Movie m(TrackMovie(-4166, Desc(22050, true, false), {1840, 1840, 1840, 1840}, 1000));
        SoundTrack* t = m.T();
        QuapDecodeFrame(m.movie);
        QuapAdvance(m.movie);
        QuapDecodeFrame(m.movie);
        QuapAdvance(m.movie);
        t->Queued = 500;  // the driver took the rest
        EXPECT_TRUE(QuapSetSoundActive(m.movie, 0));
        // The second pause must change nothing; the counter stays at 1.
        EXPECT_TRUE(QuapSetSoundActive(m.movie, 0));
        EXPECT_EQ(fake.pauses, 1u);
        EXPECT_EQ(m.movie->SoundPaused, 1u);
        EXPECT_EQ(m.movie->PauseFrame, 2u);
        EXPECT_EQ(t->Queued, 0u);
        // Bytes dropped from the queue were never played, so they leave the delivered count as
        // well: 3680 - 500 = 3180.
        EXPECT_EQ(t->Delivered, 3680u - 500);
        EXPECT_EQ(t->ReadPos, t->WritePos);
        // Paused: no delivery, no wait.
        EXPECT_EQ(QuapMustWait(m.movie), 0u);
        if (c.advance) QuapAdvance(m.movie);

        fake.played = 2000;
        EXPECT_TRUE(QuapSetSoundActive(m.movie, c.word));
        EXPECT_EQ(m.movie->SoundPaused, 0u);
        EXPECT_EQ(fake.resumes, 1u);
        EXPECT_EQ(t->Queued, 1000u);
        EXPECT_EQ(t->Delivered, 3180u + 1000);
        EXPECT_EQ(t->ReadPos, t->WritePos - 1000);
        // The clock restarts at the driver's position, with the requeued prebuffer still ahead of
        // it.
        EXPECT_EQ(t->DueBase, 2000u);
        EXPECT_EQ(t->DueLow, 0u);
        EXPECT_EQ(t->Starved, 0u);
        // The last 1000 of frame 1's 1840 bytes begin at its byte 840, whose value is 841 mod 256
        // = 73.
        const uint8_t expected = c.silenced ? 0 : uint8_t(840 + 1);  // frame 1's byte 840
        EXPECT_EQ(t->ReadPos[0], expected);
        EXPECT_TRUE(QuapSetSoundActive(m.movie, 1));  // not paused: nothing changes
        EXPECT_EQ(fake.resumes, 1u);
    }
}

TEST_F(SoundTracks, AFailedResumeLeavesTheMoviePaused) {
    Movie m(TrackMovie(-4166, Desc(22050, true, false), {1840, 1840}, 1000));
    QuapDecodeFrame(m.movie);
    QuapAdvance(m.movie);
    QuapSetSoundActive(m.movie, 0);
    fake.resumeOk = false;
    EXPECT_FALSE(QuapSetSoundActive(m.movie, 1));
    EXPECT_EQ(m.movie->SoundPaused, 1u);
    EXPECT_FALSE(QuapSetSoundActive(nullptr, 1));
    // With no track open there is nothing to pause: the call succeeds and the movie is not marked
    // paused.
    Movie silent(TrackMovie(40, 0, {4}));
    EXPECT_TRUE(QuapSetSoundActive(silent.movie, 0));
    EXPECT_EQ(silent.movie->SoundPaused, 0u);
}

TEST_F(SoundTracks, ResetAtTheFirstFrameOnlyWhenTheMovieHoldsAllTracks) {
    RawMovie raw = TrackMovie(-4166, Desc(22050, true, false), {1840, 1840});
    Movie m(raw);
    QuapDecodeFrame(m.movie);
    QuapAdvance(m.movie);
    QuapDecodeFrame(m.movie);
    {
        // Another movie with sound open: no reset.
        Movie other(raw);
        // Advancing past the second and last frame returns to frame 0. Two tracks are open in all
        // and this movie holds one, so its counts run on.
        QuapAdvance(m.movie);
        EXPECT_EQ(m.movie->FrameNum, 0u);
        EXPECT_EQ(fake.resets, 0u);
        EXPECT_EQ(m.T()->Delivered, 3680u);
    }
    QuapDecodeFrame(m.movie);
    QuapAdvance(m.movie);
    QuapDecodeFrame(m.movie);
    QuapAdvance(m.movie);
    EXPECT_EQ(fake.resets, 1u);
    SoundTrack* t = m.T();
    EXPECT_EQ(t->Queued, 0u);
    EXPECT_EQ(t->ReadPos, t->WritePos);
    EXPECT_EQ(t->Delivered, 0u);
    EXPECT_EQ(t->DueBase + t->DueLow, 0u);
    // The lag limit goes back to its opening half second, not to zero; otherwise the first frames
    // would count as late.
    EXPECT_EQ(t->LagLow, 22579200u);
}

TEST_F(SoundTracks, ClosingFreesTracksAndTheWorkspaceWithTheLastOne) {
    RawMovie raw = TrackMovie(-4166, Desc(22050, true, false), {1840});
    // On the heap so that the test chooses when it closes: after b, as the last holder of the
    // workspace.
    auto* a = new Movie(raw);
    {
        Movie b(raw);
        EXPECT_EQ(OpenTrackCount, 2u);
    }
    EXPECT_NE(AudioTreeWorkspace, nullptr);
    delete a;
    EXPECT_EQ(OpenTrackCount, 0u);
    EXPECT_EQ(AudioTreeWorkspace, nullptr);
    EXPECT_EQ(fake.closes, 2u);
}

TEST_F(SoundTracks, CopyFromRingWrapsAtTheEnd) {
    uint8_t ring[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
    struct Case { uint32_t read, count, next; std::vector<uint8_t> bytes; } cases[] = {
        {2, 3, 5, {3, 4, 5}}, {5, 3, 0, {6, 7, 8}}, {6, 4, 2, {7, 8, 1, 2}}, {0, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        uint8_t* next = CopyFromRing(out, ring + c.read, ring, ring + 8, c.count);
        EXPECT_EQ(next - ring, c.next);
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.count), c.bytes);
    }
}

}  // namespace
