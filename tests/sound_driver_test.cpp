// The waveOut and DirectSound drivers on the headless back end and the virtual clock, and the
// driver selection.
#include <cstring>

#include "audio/sound/directsound/directsound.h"
#include "audio/sound/waveout/waveout.h"
#include "platform/desktop/backend.h"
#include "platform/desktop/sound_window.h"
#include "platform/desktop/winapi.h"
#include "tests/sound_support.h"
#ifdef _WIN32
#include "platform/win32/sound/win32_sound.h"
#endif

using namespace soundtest;
using namespace testsupport;

namespace {

// A track record set up as the track opening does, without a movie.
struct Track {
    SoundTrack t{};
    std::vector<uint8_t> ring;
    Track(uint32_t rate, bool sixteen, bool stereo, uint32_t ringSize = 65536, uint32_t number = 0) {
        ring.assign(ringSize, 0);
        t.RingStart = t.ReadPos = t.WritePos = ring.data();
        t.RingEnd = ring.data() + ringSize;
        t.RingSize = ringSize;
        t.SampleRate = rate;
        t.Is16Bit = sixteen;
        t.Stereo = stereo;
        t.BytesPerSecond = rate * (sixteen ? 2 : 1) * (stereo ? 2 : 1);
        t.Number = number;
    }
    // Queues n bytes of value v behind what is queued.
    void Queue(uint32_t n, uint8_t v = 0x11) {
        for (uint32_t i = 0; i < n; ++i) {
            *t.WritePos = v;
            if (++t.WritePos == t.RingEnd) t.WritePos = t.RingStart;
        }
        t.Queued += n;
    }
};

// Counts the track as open, so that the library's service calls reach the driver.
struct Opened {
    Track& track;
    bool ok;
    Opened(Track& tr, uint32_t flags = 0) : track(tr), ok(SoundDriverSlots.OpenTrack(&tr.t, flags)) {
        if (ok) OpenTrackCount += 1;
    }
    ~Opened() {
        if (!ok) return;
        SoundDriverSlots.CloseTrack(&track.t);
        OpenTrackCount -= 1;
    }
};

void Sleep(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) PlatformSleep(1);
}

using WaveOut = SoundTest;

TEST_F(WaveOut, BlockSizesAndTheProbe) {
    ASSERT_TRUE(QuapSelectWaveOut());
    struct Case { uint32_t rate; bool sixteen, stereo; uint32_t block; } cases[] = {
        {22050, true, false, 12288}, {8000, false, false, 4096}, {44100, true, true, 45056}, {20, false, false, 4096},
    };
    for (const Case& c : cases) {
        Track tr(c.rate, c.sixteen, c.stereo);
        DebugCapture debug;
        const uint32_t t0 = PlatformClock();
        Opened o(tr);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(tr.t.DriverSize, c.block);
        EXPECT_EQ(debug.text, "Using standard waveOut\r\n");
        // The probe took the device the time of four bytes; both blocks are free again.
        EXPECT_LE(PlatformClock() - t0, 4000 / tr.t.BytesPerSecond + 1);
        EXPECT_TRUE(tr.t.Wave.Header[0]->Flags & kWaveDone);
        EXPECT_TRUE(tr.t.Wave.Header[1]->Flags & kWaveDone);
        EXPECT_EQ(HeadlessSoundCount().WaveOutputs, 1u);
    }
    EXPECT_EQ(HeadlessSoundCount().WaveOutputs, 0u);
}

TEST_F(WaveOut, DevicesThatFailOrStallAreNotUsed) {
    ASSERT_TRUE(QuapSelectWaveOut());
    Track tr(22050, true, false);
    {
        HeadlessSound().WaveOpenError = 4;
        DebugCapture debug;
        Opened o(tr);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(debug.text, "Using standard waveOut\r\nWaveOut open failed - error #: 4\r\n");
    }
    HeadlessSound().WaveOpenError = 0;
    HeadlessSound().Stalled = true;
    const uint32_t t0 = PlatformClock();
    Opened o(tr);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(PlatformClock() - t0, 1000u);
    EXPECT_EQ(HeadlessSoundCount().WaveOutputs, 0u);
}

TEST_F(WaveOut, OneBlockPerServiceAndTheStarvationReport) {
    ASSERT_TRUE(QuapSelectWaveOut());
    Track tr(8000, false, false);
    Opened o(tr);
    ASSERT_TRUE(o.ok);
    // Both blocks free: the device has nothing to play.
    tr.Queue(3);
    QuapServiceSound();
    EXPECT_EQ(tr.t.Starved, 1u);
    EXPECT_EQ(tr.t.Queued, 3u);  // 3 bytes make no block
    EXPECT_EQ(SoundDriverSlots.PlayedBytes(&tr.t), 0u);
    tr.t.Starved = 0;
    tr.Queue(1);
    QuapServiceSound();
    EXPECT_EQ(tr.t.Queued, 0u);
    EXPECT_EQ(tr.t.Wave.Header[0]->Length, 4u);
    EXPECT_EQ(tr.t.Wave.SpanBytes, 4u);
    // Two blocks at most, one per service; the ring keeps the rest.
    tr.Queue(3 * 4096 + 100);
    QuapServiceSound();
    QuapServiceSound();
    EXPECT_EQ(tr.t.Queued, 2u * 4096 + 100);
    Sleep(1);  // the 4-byte block has played
    tr.t.Starved = 0;
    QuapServiceSound();
    QuapServiceSound();
    EXPECT_EQ(tr.t.Queued, 4096u + 100);
    EXPECT_EQ(tr.t.Starved, 0u);
    EXPECT_EQ(tr.t.ReadPos - tr.t.RingStart, 4 + 2 * 4096);
}

TEST_F(WaveOut, TheSpanClockCountsWrittenBytesAtTheByteRate) {
    ASSERT_TRUE(QuapSelectWaveOut());
    Track tr(8000, false, false);
    Opened o(tr);
    tr.Queue(2000);
    QuapServiceSound();  // 2000 bytes: a span of 250 ms
    EXPECT_EQ(tr.t.Wave.SpanLength, 250u);
    Sleep(100);
    EXPECT_EQ(SoundDriverSlots.PlayedBytes(&tr.t), 800u);
    tr.Queue(800);  // queued behind the span: it grows
    QuapServiceSound();
    EXPECT_EQ(tr.t.Wave.SpanBytes, 2800u);
    EXPECT_EQ(tr.t.Wave.SpanLength, 350u);
    Sleep(1000);
    EXPECT_EQ(SoundDriverSlots.PlayedBytes(&tr.t), 2800u);  // never past what was written
    // After idle time a new span starts: the idle time is not counted.
    tr.Queue(400);
    QuapServiceSound();
    EXPECT_EQ(tr.t.Wave.PlayedBefore, 2800u);
    Sleep(25);
    EXPECT_EQ(SoundDriverSlots.PlayedBytes(&tr.t), 3000u);
    SoundDriverSlots.ResetTrack(&tr.t);
    EXPECT_EQ(SoundDriverSlots.PlayedBytes(&tr.t), 0u);
    EXPECT_TRUE(tr.t.Wave.Header[0]->Flags & tr.t.Wave.Header[1]->Flags & kWaveDone);
}

TEST_F(WaveOut, PauseClosesAndResumeReopensTheDevice) {
    ASSERT_TRUE(QuapSelectWaveOut());
    Track tr(8000, false, false);
    Opened o(tr);
    SoundDriverSlots.PauseTrack(&tr.t);
    EXPECT_EQ(tr.t.Device, nullptr);
    EXPECT_EQ(HeadlessSoundCount().WaveOutputs, 0u);
    tr.Queue(100);
    QuapServiceSound();  // nothing goes to a closed device
    EXPECT_EQ(tr.t.Queued, 100u);
    {
        DebugCapture debug;
        EXPECT_TRUE(SoundDriverSlots.ResumeTrack(&tr.t));
        EXPECT_EQ(debug.text, "Using standard waveOut\r\n");
    }
    SoundDriverSlots.PauseTrack(&tr.t);
    HeadlessSound().WaveOpenError = 2;
    EXPECT_FALSE(SoundDriverSlots.ResumeTrack(&tr.t));
}

TEST_F(WaveOut, SelectionHoldsOnceMade) {
    EXPECT_TRUE(QuapSelectWaveOut());
    const SoundDriver slots = SoundDriverSlots;
    EXPECT_FALSE(QuapSelectWaveOut());
    EXPECT_FALSE(QuapSelectDirectSound(nullptr));
    EXPECT_EQ(std::memcmp(&slots, &SoundDriverSlots, sizeof slots), 0);
    ResetSoundDriverSlots();
    EXPECT_TRUE(QuapSelectDirectSound(nullptr));
    EXPECT_TRUE(QuapSelectDirectSound(nullptr));
    EXPECT_FALSE(QuapSelectWaveOut());
}

TEST_F(WaveOut, WithoutTheLoopingOutputTheFirstTrackTakesWaveOut) {
    static PlatformSoundBackend noLoop = *PlatformSound();
    noLoop.Name = "no looping output";
    noLoop.LoopCreate = nullptr;
    PlatformRegisterSound(&noLoop);
    PlatformChooseSound("no looping output");
    EXPECT_FALSE(QuapSelectDirectSound(nullptr));
    EXPECT_FALSE(SoundDriverSelected());
    const auto bytes = SoundMovie(40, 2, {{true, 8000, false, false, false}},
                                  [](uint32_t, uint32_t) { return std::vector<uint8_t>(320, 7); });
    OpenMovie m(bytes, kOpenTrack0);
    EXPECT_EQ(m.movie->MasterTrack, 0);
    EXPECT_TRUE(QuapSelectDirectSound(nullptr) == false && SoundDriverSelected());
    EXPECT_EQ(HeadlessSoundCount().WaveOutputs, 1u);
}

// ---- DirectSound ----------------------------------------------------------------------------

class DirectSound : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_TRUE(QuapSelectDirectSound(nullptr));
    }
};

// The driver's window goes back to none at the end of a test that gave one.
struct ForgetSoundWindow {
    ~ForgetSoundWindow() { QuapSetSoundWindow(nullptr); }
};

TEST_F(DirectSound, BuffersTheirFlagsAndTheOutputObject) {
    struct Case { uint32_t rate; bool sixteen, stereo; uint32_t movieFlags, size, flags; } cases[] = {
        {22050, true, false, 0, 24576, 0x18000},
        {44100, true, true, kOpenPanControl, 90112, 0x18040},
        {8000, false, false, kOpenVolumeControl | kOpenPanControl, 4096, 0x180C0},
    };
    for (const Case& c : cases) {
        Track tr(c.rate, c.sixteen, c.stereo);
        DebugCapture debug;
        Opened o(tr, c.movieFlags);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(tr.t.DriverSize, c.size);
        EXPECT_EQ(HeadlessSoundCount().LastBufferFlags, c.flags);
        EXPECT_EQ(HeadlessSoundCount().LoopOutputs, 1u);
        EXPECT_EQ(tr.t.Ds.Stopped, 1u);
        const std::string object = std::to_string(reinterpret_cast<intptr_t>(nullptr));
        EXPECT_EQ(debug.text.rfind("Using DirectSound\n\r\nDirectSound using HWND: 0\r\nUsing lpDS: ", 0), 0u)
            << debug.text;
        EXPECT_NE(debug.text.find("\r\nCreated sound buffer #:"), std::string::npos);
    }
    // The last track closed: the object the driver made is released.
    EXPECT_EQ(HeadlessSoundCount().LoopOutputs, 0u);
    EXPECT_EQ(HeadlessSoundCount().LoopBuffers, 0u);
    EXPECT_EQ(PlatformTimerCount(), 0u);
}

TEST_F(DirectSound, ACallersObjectIsNeverReleased) {
    PlatformLoopOutput* own = nullptr;
    ASSERT_EQ(PlatformSound()->LoopCreate(&own), 0u);
    ResetSoundDriverSlots();
    ASSERT_TRUE(QuapSelectDirectSound(own));
    int window = 0;
    QuapSetSoundWindow(&window);
    EXPECT_EQ(HeadlessSoundCount().Window, reinterpret_cast<uintptr_t>(&window));
    {
        Track tr(22050, true, false);
        Opened o(tr);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(PlatformTimerCount(), 1u);
        SoundDriverSlots.PauseTrack(&tr.t);
        EXPECT_EQ(HeadlessSoundCount().LoopBuffers, 0u);
        EXPECT_TRUE(SoundDriverSlots.ResumeTrack(&tr.t));
    }
    EXPECT_EQ(PlatformTimerCount(), 0u);
    EXPECT_EQ(HeadlessSoundCount().LoopOutputs, 1u);
    QuapSetSoundWindow(nullptr);
    PlatformSound()->LoopRelease(own);
}

// Windows of the desktop for the window search: own (this program's instance) or another
// module's, made in order, so that the last one made is in front.
struct DeskWindows {
    std::vector<desk::HWND> made;
    explicit DeskWindows(const std::vector<bool>& own) {
        EXPECT_TRUE(desk::DeskReset(640, 480, 8));
        desk::WNDCLASSA wc{};
        wc.lpfnWndProc = desk::DefWindowProcA;
        wc.lpszClassName = "SoundWindowTest";
        desk::RegisterClassA(&wc);
        static char otherModule;
        for (bool o : own)
            made.push_back(desk::CreateWindowExA(
                0, "SoundWindowTest", "w", desk::WS_POPUP | desk::WS_VISIBLE, 0, 0, 64, 64,
                nullptr, nullptr,
                o ? desk::GetModuleHandleA(nullptr) : reinterpret_cast<desk::HINSTANCE>(&otherModule),
                nullptr));
    }
    ~DeskWindows() {
        for (desk::HWND w : made) desk::DestroyWindow(w);
    }
    uintptr_t operator[](int i) const { return i < 0 ? 0 : reinterpret_cast<uintptr_t>(made[i]); }
};

TEST_F(DirectSound, TheWindowSearchOfTheDesktop) {
    // front: a window brought to the front after all were made; child: a window given the
    // child style; expected: index of the window found (-1: none).
    struct Case { std::vector<bool> own; int front, child, expected; } cases[] = {
        {{}, -1, -1, -1},
        {{true, true}, -1, -1, 0},         // the last own window in Z order, not the front one
        {{true, true}, 0, -1, 1},          // Z order, not the order of making
        {{false, true, false}, -1, -1, 1}, // another module's windows in front are passed over
        {{false, false}, -1, -1, 1},       // no own window: the first window of the process
        {{true, false}, -1, 0, 1},         // an own window of child style does not count
    };
    for (const Case& c : cases) {
        DeskWindows w(c.own);
        if (c.front >= 0) desk::BringWindowToTop(w.made[c.front]);
        if (c.child >= 0)
            desk::SetWindowLongA(w.made[c.child], desk::GWL_STYLE,
                                 static_cast<desk::LONG>(desk::WS_CHILD | desk::WS_VISIBLE));
        EXPECT_EQ(desk::FindSoundWindow(), w[c.expected]) << c.own.size() << c.front << c.child;
        EXPECT_EQ(PlatformFindSoundWindow(), w[c.expected]);
    }
}

TEST_F(DirectSound, AnObjectItMakesServesTheFoundWindowUnlessOneWasGiven) {
    DeskWindows w({true, false});
    {
        Track tr(22050, true, false);
        DebugCapture debug;
        Opened o(tr);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(HeadlessSoundCount().Window, w[0]);
        EXPECT_NE(debug.text.find("DirectSound using HWND: " + std::to_string(w[0]) + "\r\n"),
                  std::string::npos)
            << debug.text;
    }
    int given = 0;
    QuapSetSoundWindow(&given);
    ForgetSoundWindow forget;
    {
        Track tr(22050, true, false);
        Opened o(tr);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(HeadlessSoundCount().Window, reinterpret_cast<uintptr_t>(&given));
    }
}

TEST_F(DirectSound, CreationFailures) {
    Track tr(22050, true, false);
    {
        // The first buffer creation fails; the retry without global focus succeeds.
        HeadlessSound().BufferFailures = 1;
        Opened o(tr);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(HeadlessSoundCount().BufferCreations, 2u);
        EXPECT_EQ(HeadlessSoundCount().LastBufferFlags, 0x10000u);
    }
    {
        HeadlessSound().BufferFailures = 2;
        HeadlessSound().BufferError = 77;
        DebugCapture debug;
        Opened o(tr);
        EXPECT_FALSE(o.ok);
        EXPECT_NE(debug.text.find("Unable to create sound buffer - Error #: 77\r\n"), std::string::npos);
        EXPECT_EQ(HeadlessSoundCount().LoopOutputs, 0u);
        EXPECT_EQ(PlatformTimerCount(), 0u);
    }
    HeadlessSound().LoopCreateError = 5;
    DebugCapture debug;
    Opened o(tr);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(debug.text, "Using DirectSound\n\r\nUnable to create DirectSound object - error #: 5\r\n");
}

TEST_F(DirectSound, FillSilenceTailStarvationAndRestart) {
    Track tr(8000, false, false);  // 8000 bytes a second, a buffer of 4096
    Opened o(tr);
    ASSERT_TRUE(o.ok);
    const DirectSoundWords& d = tr.t.Ds;
    // An empty ring keeps the buffer stopped and its clock still.
    Sleep(200);
    EXPECT_EQ(d.Stopped, 1u);
    EXPECT_EQ(SoundDriverSlots.PlayedBytes(&tr.t), 0u);
    tr.Queue(3000, 0x11);
    Sleep(75);  // the timer's service fills the buffer from its start and plays it
    EXPECT_EQ(d.Stopped, 0u);
    EXPECT_EQ(d.BytesWritten, 3000u);
    EXPECT_EQ(tr.t.Queued, 0u);
    EXPECT_EQ(d.WriteOffset, 3000u);
    // Less than a fifth of the buffer still to play: a quarter buffer of silence follows.
    uint32_t last = 0;
    for (uint32_t ms = 0; ms < 1000 && d.TailStart == kNoTail; ++ms) {
        Sleep(1);
        const uint32_t p = SoundDriverSlots.PlayedBytes(&tr.t);
        EXPECT_GE(p, last);
        last = p;
    }
    ASSERT_NE(d.TailStart, kNoTail);
    EXPECT_EQ(d.TailStart, 3000u);
    EXPECT_EQ(d.TailEnd, 3000u + 1024);
    EXPECT_EQ(tr.t.Starved, 1u);
    // The cursor reaches the tail: the buffer stops and rewinds.
    for (uint32_t ms = 0; ms < 1000 && !d.Stopped; ++ms) Sleep(1);
    EXPECT_EQ(d.Stopped, 1u);
    EXPECT_EQ(d.TailStart, kNoTail);
    EXPECT_EQ(SoundDriverSlots.PlayedBytes(&tr.t), 3000u);
    // Sound again: it restarts from offset 0.
    tr.t.Starved = 0;
    tr.Queue(100, 0x22);
    Sleep(75);
    EXPECT_EQ(d.Stopped, 0u);
    EXPECT_EQ(d.WriteOffset, 100u);
    EXPECT_EQ(d.BytesWritten, 3100u);
    EXPECT_GE(SoundDriverSlots.PlayedBytes(&tr.t), 3000u);
}

TEST_F(DirectSound, OneServiceOfAPlayingBufferAtItsLimits) {
    // A 4096-byte buffer (8000 bytes a second), held still at a chosen cursor: a quarter is
    // 1024, four fifths 3276.8. Each row sets the driver's words, queues ring bytes, runs one
    // service and checks what it made of them.
    struct Case {
        const char* what;
        uint32_t write, free, lastCursor, tailStart, tailEnd, queued, cursor;
        uint32_t wantWrite, wantFree, wantTailStart, wantTailEnd, wantStopped, wantStarved, wantWritten;
    } cases[] = {
        {"progress frees room, the queue is copied", 3000, 2000, 1000, kNoTail, 0, 600, 1500,
         3600, 1900, kNoTail, 0, 0, 0, 600},
        {"whole 4-byte units only", 3000, 2000, 1000, kNoTail, 0, 7, 1500,
         3004, 2496, kNoTail, 0, 0, 0, 4},
        {"a quarter free is not enough", 3000, 500, 1000, kNoTail, 0, 600, 1524,
         3000, 1024, kNoTail, 0, 0, 0, 0},
        {"four fifths free: no tail yet", 3000, 3000, 1000, kNoTail, 0, 2, 1276,
         3000, 3276, kNoTail, 0, 0, 0, 0},
        {"more than four fifths: a tail after the last bytes", 3000, 3000, 1000, kNoTail, 0, 2, 1277,
         4026, 3275, 3002, 4026, 0, 1, 2},
        {"a tail that wraps", 3800, 3300, 0, kNoTail, 0, 3, 0,
         731, 3297, 3803, 731, 0, 1, 3},
        {"cursor in a wrapped tail, after its start: starved", 731, 3300, 3900, 3803, 731, 0, 4000,
         0, 4096, kNoTail, 0, 1, 1, 0},
        {"cursor before a wrapped tail's end: not in it", 731, 3300, 3900, 3803, 731, 0, 100,
         731, 3596, 3803, 731, 0, 0, 0},
        {"cursor inside a tail: starved", 2000, 3000, 1000, 1500, 2000, 0, 1600,
         0, 4096, kNoTail, 0, 1, 1, 0},
        {"everything written has played: starved", 3000, 3000, 1000, kNoTail, 0, 0, 2096,
         0, 4096, kNoTail, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        Track tr(8000, false, false, 8192);
        Opened o(tr);
        ASSERT_TRUE(o.ok);
        DirectSoundWords& d = tr.t.Ds;
        Sleep(20);  // past the service limit; the timer's service finds nothing to start
        const PlatformSoundBackend* out = PlatformSound();
        out->BufferStop(d.Buffer);  // the cursor stands where it is put
        out->BufferSetPosition(d.Buffer, c.cursor);
        d.Stopped = 0;
        d.WriteOffset = c.write;
        d.FreeRoom = c.free;
        d.LastCursor = c.lastCursor;
        d.TailStart = c.tailStart;
        d.TailEnd = c.tailEnd;
        d.BytesWritten = 0;
        tr.t.Starved = 0;
        tr.Queue(c.queued, 0x33);
        SoundDriverSlots.ServiceSound();
        EXPECT_EQ(d.WriteOffset, c.wantWrite) << c.what;
        EXPECT_EQ(d.FreeRoom, c.wantFree) << c.what;
        EXPECT_EQ(d.TailStart, c.wantTailStart) << c.what;
        if (c.wantTailStart != kNoTail) {
            EXPECT_EQ(d.TailEnd, c.wantTailEnd) << c.what;
        }
        EXPECT_EQ(d.Stopped, c.wantStopped) << c.what;
        EXPECT_EQ(tr.t.Starved, c.wantStarved) << c.what;
        EXPECT_EQ(d.BytesWritten, c.wantWritten) << c.what;
        if (c.wantTailStart != kNoTail && !c.wantStopped) {
            // The queued bytes come first, then silence up to the tail's end.
            void *p1, *p2;
            uint32_t n1, n2;
            const uint32_t m = 1024 + c.queued;
            ASSERT_EQ(out->BufferLock(d.Buffer, c.write, m, &p1, &n1, &p2, &n2), 0u);
            std::vector<uint8_t> got(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
            if (n2) got.insert(got.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + n2);
            out->BufferUnlock(d.Buffer);
            std::vector<uint8_t> want(m, 0x80);
            std::fill(want.begin(), want.begin() + c.queued, 0x33);
            EXPECT_EQ(got, want) << c.what;
        }
    }
}

TEST_F(DirectSound, PlayedBytesNeverDecreases) {
    Track tr(8000, false, false);
    Opened o(tr);
    tr.Queue(4000);
    Sleep(75);
    Sleep(100);
    const uint32_t p = SoundDriverSlots.PlayedBytes(&tr.t);
    EXPECT_GT(p, 0u);
    // A service that finds less played than was answered does not take the clock back.
    tr.t.Ds.FreeRoom -= 200;
    EXPECT_GE(SoundDriverSlots.PlayedBytes(&tr.t), p);
    SoundDriverSlots.ResetTrack(&tr.t);
    EXPECT_EQ(SoundDriverSlots.PlayedBytes(&tr.t), 0u);
}

TEST_F(DirectSound, PauseReleasesTheBufferAndResumeStartsStopped) {
    Track tr(8000, false, false);
    Opened o(tr);
    tr.Queue(2000);
    Sleep(80);
    SoundDriverSlots.PauseTrack(&tr.t);
    EXPECT_EQ(tr.t.Ds.Buffer, nullptr);
    EXPECT_EQ(HeadlessSoundCount().LoopOutputs, 0u);  // the driver's object goes with the last buffer
    Sleep(200);  // the service passes over it
    EXPECT_TRUE(SoundDriverSlots.ResumeTrack(&tr.t));
    EXPECT_EQ(tr.t.Ds.Stopped, 1u);
    EXPECT_EQ(tr.t.Ds.BytesWritten, 2000u);
    HeadlessSound().LoopCreateError = 3;
    SoundDriverSlots.PauseTrack(&tr.t);
    EXPECT_FALSE(SoundDriverSlots.ResumeTrack(&tr.t));
}

}  // namespace

namespace {

using SoundBackends = SoundTest;

TEST_F(SoundBackends, ChosenByQuaplexAudio) {
#ifdef _WIN32
    // The Windows back end, registered as QuapPly.exe registers it, is the default; it plays in
    // real time, which a virtual clock cannot follow.
    RegisterWin32Sound();
    const char* const kDefault = "win32";
#else
    const char* const kDefault = "headless";  // the tests link no SDL back end
#endif
    struct Case { const char* env; bool virtualClock; const char* chosen; } cases[] = {
        {nullptr, false, kDefault}, {nullptr, true, "headless"}, {"none", false, "none"},
        {"headless", false, "headless"}, {"nonsense", false, "none"}, {"sdl", false, "none"},
        {"sdl", true, "headless"},
#ifdef _WIN32
        {"win32", false, "win32"}, {"win32", true, "headless"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + (c.virtualClock ? " virtual" : ""));
        testsupport::SetEnvironment("QUAPLEX_AUDIO", c.env);
        PlatformSetVirtualClock(c.virtualClock);
        PlatformChooseSound(nullptr);
        EXPECT_STREQ(PlatformSound()->Name, c.chosen);
    }
    // With none, every output fails.
    PlatformChooseSound("none");
    PlatformWaveOut* w;
    PlatformLoopOutput* l;
    PlatformPcmFormat f{kPcmFormatTag, 1, 8000, 8000, 1, 8};
    EXPECT_EQ(PlatformSound()->WaveOpen(&w, &f, 0), uint32_t(kSoundNoDevice));
    EXPECT_EQ(PlatformSound()->LoopCreate(&l), uint32_t(kSoundNoDevice));
}

}  // namespace
