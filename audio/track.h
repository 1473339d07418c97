// Sound tracks: one ring buffer per opened track, fed frame by frame, and the sound clock that
// keeps the pictures in step with what the sound device has played.
#pragma once

#include <atomic>
#include <cstdint>

struct Quap;
struct PlatformWaveHeader;
struct PlatformLoopBuffer;

// Driver words of the waveOut driver.
struct WaveOutWords {
    uint32_t PlayedBefore;          // bytes played before the current span
    PlatformWaveHeader* Header[2];  // header 0 is also the block allocation
    uint32_t SpanStart;             // clock reading when the span began; 0: no span yet
    uint32_t SpanLength;            // milliseconds
    uint32_t SpanBytes;
};

// Driver words of the DirectSound driver.
struct DirectSoundWords {
    PlatformLoopBuffer* Buffer;  // null while paused
    uint32_t WriteOffset;
    uint32_t Stopped;
    uint32_t BytesWritten;  // sound bytes (not silence) put into the buffer since the last reset
    uint32_t FreeRoom;
    uint32_t LastCursor;
    uint32_t TailStart;     // kNoTail: no silence tail
    uint32_t TailEnd;
    uint32_t LastPlayed;
    uint32_t LastChange;
    uint32_t Largest;
    uint32_t Flags;         // buffer creation flags
};
inline constexpr uint32_t kNoTail = 0xFFFFFFFFu;

// One opened sound track. Queued and Starved are shared with a driver's timer thread and are
// only changed through QueuedOf / StarvedOf.
struct SoundTrack {
    uint8_t* RingStart;
    uint8_t* RingEnd;
    uint8_t* ReadPos;
    uint8_t* WritePos;
    uint32_t Queued;
    uint32_t BytesPerSecond;
    uint32_t RingSize;
    uint32_t BytesPerFrame;  // 1/1024 byte
    uint32_t DueLow;         // 1/1024 byte
    uint32_t DueBase;
    uint32_t LagLow;         // 1/1024 byte
    uint32_t Delivered;
    uint32_t Overflows;
    uint32_t SoundSkips;
    uint32_t Prebuffer;
    SoundTrack* Next;        // the driver's list
    void* Device;            // waveOut device
    uint32_t DriverSize;     // output block or buffer size
    uint32_t SampleRate;
    uint32_t NoSound;        // the frame being decoded has no audio for this track
    uint32_t Is16Bit;
    uint32_t Stereo;
    uint32_t Starved;
    uint32_t StarvationAnswered;
    union {
        WaveOutWords Wave;
        DirectSoundWords Ds;
    };
    // The track's number in its movie (0 to 6): which recording an output feeds.
    uint32_t Number;
};

inline std::atomic_ref<uint32_t> QueuedOf(SoundTrack* t) { return std::atomic_ref<uint32_t>(t->Queued); }
inline std::atomic_ref<uint32_t> StarvedOf(SoundTrack* t) { return std::atomic_ref<uint32_t>(t->Starved); }

inline uint8_t SilenceByte(const SoundTrack* t) { return t->Is16Bit ? 0 : 0x80; }
inline uint32_t DuePosition(const SoundTrack* t) { return t->DueBase + t->DueLow / 1024; }
inline uint32_t LagLimit(const SoundTrack* t) { return t->DueBase + t->LagLow / 1024; }

// Largest ring a track may have; a track that would need more is not opened.
inline constexpr uint32_t kMaxRingSize = 16u << 20;

// Sets up track n of the movie in its record (already in movie->Tracks[n]) and opens the
// driver's output for it. False when the track is absent, unusable, or cannot be opened.
bool OpenSoundTrack(Quap* movie, uint32_t n);
// Opens every track asked for in flags (lowest first), as QuapOpen does; the bits of the tracks
// that opened go into movie->OpenFlags.
void OpenSoundTracks(Quap* movie, uint32_t flags);
// Puts the current frame's audio chunks into the track rings.
void DeliverFrameSound(Quap* movie);
// True when the sound is half a second or more ahead of this frame (its picture is dropped).
bool ShouldSkipVideo(Quap* movie);
// The sound branch of QuapMustWait for a movie with a master track: 1 while the frame waits.
uint32_t SoundClockWait(Quap* movie);
// The reset at the first frame (the movie restarts at frame 0).
void ResetSoundAtFirstFrame(Quap* movie);
// Closes all the movie's tracks.
void CloseSoundTracks(Quap* movie);
