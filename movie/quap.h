// The movie library's public interface, what an embedding program includes: the movie handle,
// its record and the operations a player calls. The library's inner operations (block reads,
// frame preparation, counted allocation) are in movie/internal.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

struct TreeSet;
struct DecodeTarget;
struct SoundTrack;

enum : uint32_t {
    kQuapMagic = 0x32585051u,  // "QPX2" read as a little-endian word
    kQuapHeaderSize = 104,
    kQuapMaxTracks = 7,
};

// Open flags (second argument of QuapOpen).
enum : uint32_t {
    kOpenPanControl = 0x20,
    kOpenVolumeControl = 0x40,
    kOpenRateOverride = 0x80,
    kOpenFillRing = 0x100,
    kOpenPreload = 0x200,
    kOpenNeverSkip = 0x400,
    kOpenSimulateSpeed = 0x800,
    kOpenByHandle = 0x1000,
    kOpenTrack0 = 0x2000,  // track k is kOpenTrack0 << k
    kOpenTrackMask = 0xFE000,
    kOpenInterlaced = 0x100000,
    kOpenDoubled = 0x200000,
    kOpenCallerRecord = 0x2000000,
};

// Header flags.
enum : uint32_t {
    kHeaderRingFrame = 1,
    kHeaderInterlaced = 2,
    kHeaderDoubled = 4,
};

// Track descriptor bits.
enum : uint32_t {
    kTrackRateMask = 0x00FFFFFF,
    kTrackStereo = 1u << 28,
    kTrack16Bit = 1u << 29,
    kTrackPresent = 1u << 30,
    kTrackCompressed = 1u << 31,
};

// The movie handle. It starts with a copy of the file header.
struct Quap {
    // Header copy (104 bytes).
    uint32_t Magic;
    uint32_t Width;
    uint32_t Height;
    uint32_t Frames;
    int32_t FramePeriod;
    uint32_t HeaderFlags;
    uint32_t AudioSize[kQuapMaxTracks];
    uint32_t TreesSize;
    uint32_t TreeSize[4];
    uint32_t TrackDesc[kQuapMaxTracks];
    uint32_t Reserved;

    uint32_t NewPalette;
    uint8_t Palette[768];
    uint32_t FrameNum;
    uint32_t ChangedRect[4];
    uint32_t OpenFlags;
    uint32_t TargetX, TargetY;
    uint32_t LargestFrame;
    uint32_t PeakRate;
    uint32_t PeakRateFrame;
    uint32_t ReadError;
    QuapFile File;
    uint32_t IOBufferSize;
    TreeSet* Trees;
    DecodeTarget* Target;
    uint32_t TargetSize;
    uint32_t RebuildColours;
    uint16_t* ColourTable;
    uint32_t DataStart;
    uint8_t* IOBuffer;
    uint8_t* FrameData;
    int32_t PaletteFrame;
    uint32_t* FrameSizes;
    uint8_t* FrameTypes;
    uint8_t* PaletteChunk;
    uint8_t* AudioChunk[kQuapMaxTracks];
    uint8_t* VideoChunk;
    uint32_t ReportState;
    uint32_t CurrentSpan[4];
    uint32_t Released;
    uint32_t NextDue;
    uint32_t Period;
    SoundTrack* Tracks[kQuapMaxTracks];
    int32_t MasterTrack;
    uint32_t SoundWait;
    uint32_t SoundPaused;
    uint8_t* RingBase;
    uint8_t* RingWrap;
    uint8_t* RingRead;
    uint8_t* RingWrite;
    uint32_t RingFill;
    uint32_t RingSize;
    uint32_t StreamPos;
    uint32_t ReadBytes;
    uint32_t ReadTime;
    uint32_t IdleReadBytes;
    uint32_t IdleReadTime;
    uint32_t PeakRingFill;
    uint32_t MemoryInUse;
    uint32_t FrameStart;
    uint32_t DecodeStart;
    uint32_t BlitStart;
    uint32_t FirstDecode;
    uint32_t OpenTime;
    uint32_t OpenReadTime;
    uint32_t FramesDecoded;
    uint32_t FramesSkipped;
    uint32_t BlitTime;
    uint32_t DecodeTime;
    uint32_t SlowestTime;
    uint32_t SecondSlowestTime;
    uint32_t SlowestFrame;
    uint32_t SecondSlowestFrame;
    uint32_t AverageFrame;
    uint32_t PeakMemory;
    uint32_t ReadSpeed;
    uint32_t RectQueue[1 + 4 * 4];
    uint32_t PauseFrame;
    uint32_t TreesRemapped;
    uint32_t UsedColoursKnown;
    uint8_t UsedColours[256];

    // Fields this build adds to the record.
    // Set once the movie met data that cannot be right (a chunk running past its frame, a code
    // naming an absent tree, ...). Never cleared.
    uint32_t Malformed;
    // Sum of all stored frame sizes.
    uint32_t TotalFrameBytes;
    // One past the current frame's last byte; the chunk pointers all lie before it. At least 8
    // readable bytes follow it (the decoders' look-ahead).
    uint8_t* FrameEnd;
    // The two-level lookup tables built from Trees when the movie is opened (FastTablesSize
    // bytes, counted), or null when the trees need none or they could not be built.
    uint32_t* FastTables;
    uint32_t FastTablesSize;
};

// The record's size in this build; a caller-supplied record must be at least this large.
inline constexpr uint32_t QuapRecordSize = sizeof(Quap);

// 19 statistics handed out at the end of playback.
struct QuapSummary {
    uint32_t TotalTime;
    uint32_t Period;
    uint32_t OpenTime;
    uint32_t FramesPlayed;
    uint32_t FramesSkipped;
    uint32_t SoundSkips;
    uint32_t BlitTime;
    uint32_t PlaybackReadTime;
    uint32_t DecodeTime;
    uint32_t IdleReadTime;
    uint32_t DeviceSpeed;
    uint32_t SlowestTime;
    uint32_t SecondSlowestTime;
    uint32_t SlowestFrame;
    uint32_t SecondSlowestFrame;
    uint32_t AverageFrame;
    uint32_t PeakMemory;
    uint32_t RingSize;
    uint32_t PeakRingFill;
};

// Mode argument of QuapSetDecodeTarget.
enum : uint32_t {
    kTargetBottomUp = 1,
    kTargetPixelMask = 0xC0000000u,  // both clear: 8-bit pixels, else 16-bit
    kTarget555 = 0x80000000u,
    kTarget565 = 0xC0000000u,
};

// Rectangle modes of QuapChangedRect.
enum : uint32_t {
    kRectsMerged = 0,   // spans merged while the area stays within 5/4 of theirs
    kRectsBounding = 1, // one bounding rectangle of all spans
    kRectsQueued = 2,   // build nothing; hand out what is queued
};

// Opens source (a zero-terminated file name; an open file handle with kOpenByHandle; a record of
// QuapRecordSize bytes whose first word holds the handle with kOpenByHandle | kOpenCallerRecord)
// with the open flags above and a read-ahead ring of extra bytes (-1: chosen by the movie).
// Answers the movie, with frame 0 read and prepared, or null.
Quap* QuapOpen(const void* source, uint32_t flags, int32_t extra);
// Releases everything the movie owns (a caller's record is left zero-filled); null does nothing.
void QuapClose(Quap* movie);

// Sets the simulated read speed in bytes per second (0: none) for movies opened later with
// kOpenSimulateSpeed.
void QuapSetReadSpeed(uint32_t bytesPerSecond);
// Sets the frame rate for movies opened later with kOpenRateOverride: > 0 frames per second,
// 0 as fast as possible, < 0 minus the period in 10-microsecond units.
void QuapSetFrameRate(int32_t rate);

// Makes buffer the movie's decode target: the picture's top-left pixel at (x, y), pitch bytes
// from one buffer line to the next, height lines in the buffer (for bottom-up buffers), mode the
// kTarget bits. A null buffer releases the movie's target.
void QuapSetDecodeTarget(Quap* movie, uint32_t x, uint32_t y, uint32_t pitch, uint32_t height,
                         uint8_t* buffer, uint32_t mode);
// Fits the movie's colours to the caller's count palette entries (layout flags: 4 four-byte
// entries, 8 a leading pad byte, 2 blue first, 1 two-byte components); keep is the index that
// only its own colour may map to.
void QuapRemapColours(Quap* movie, const void* entries, uint32_t count, uint32_t layout,
                      uint32_t keep);

// Delivers the current frame's sound and decodes its picture into the decode target (unless it
// is skipped); answers 1 when the sound found the frame late, else 0.
uint8_t QuapDecodeFrame(Quap* movie);
// Hands out the next changed rectangle of the last decoded frame into the movie's ChangedRect
// (x, y, width, height) in a kRects mode; answers 1, or 0 when there is none (more).
uint32_t QuapChangedRect(Quap* movie, uint32_t mode);
// Moves to the next frame (looping through the ring frame or back to the start), reads and
// prepares it.
void QuapAdvance(Quap* movie);
// Answers 1 while the next frame is not yet due (after a little background reading), 0 when it
// may be decoded.
uint32_t QuapMustWait(Quap* movie);
// Fills summary with the movie's playback statistics.
void QuapGetSummary(Quap* movie, QuapSummary* summary);

// Sound. QuapSetSoundActive pauses the movie's tracks (active 0) or resumes them (bit 31 of a
// resuming word silences the re-queued sound); false for a null movie or a failed resume.
bool QuapSetSoundActive(Quap* movie, uint32_t active);
// Driver selection, once per process: waveOut (the default, taken by the first track when
// nothing was selected) or DirectSound (null: the driver makes its own output object). Each
// answers whether sound goes through that driver.
bool QuapSelectWaveOut();
bool QuapSelectDirectSound(void* directSound);
// The window DirectSound's output serves.
void QuapSetSoundWindow(void* window);
// Feeds the sound driver during long computations; does nothing while no track is open.
void QuapServiceSound();

// The debug switch: debug text goes to the debug output while its low byte is 1. Read from the
// user's profile by the first open; QuapReadDebugSwitch reads it unless it has been read.
extern uint32_t DebugSwitch;
void QuapReadDebugSwitch();
