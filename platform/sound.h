// Sound output services, in the system's own terms: the wave output (blocks written one after
// another, each marked done once played), the looping buffer output (buffers played in a loop
// with a play cursor, written through locked regions) and the back ends behind them.
//
// One back end serves the whole process, chosen at the first use by QUAPLEX_AUDIO: "win32",
// "sdl", "headless" or "none" (every output open fails). Without the variable: the first of
// win32 and sdl that is registered (when the clock is real), else headless. A name that is not
// registered gives none.
#pragma once

#include <cstdint>

// A PCM format record.
struct PlatformPcmFormat {
    uint16_t FormatTag;  // 1: PCM
    uint16_t Channels;
    uint32_t SamplesPerSec;
    uint32_t AvgBytesPerSec;
    uint16_t BlockAlign;
    uint16_t BitsPerSample;
};
inline constexpr uint16_t kPcmFormatTag = 1;

// A wave output block header: 32 bytes, as the sound driver lays them out beside its blocks.
struct PlatformWaveHeader {
    uint8_t* Data;
    uint32_t Length;
    uint32_t Flags;        // kWaveDone, kWavePrepared
    uint64_t Reserved[2];  // the output's own
};
static_assert(sizeof(PlatformWaveHeader) == 32);
enum : uint32_t { kWaveDone = 1, kWavePrepared = 2 };

// Error numbers answered by the services (0 is success).
enum : uint32_t {
    kSoundNoDevice = 2,     // no output device
    kSoundBadFormat = 32,   // format not supported
    kSoundNoMemory = 7,
    kSoundInvalid = 11,     // bad argument
};

// Buffer creation flags of the looping buffer output.
enum : uint32_t {
    kLoopCtrlPan = 0x40,
    kLoopCtrlVolume = 0x80,
    kLoopGetCurrentPosition2 = 0x10000,
    kLoopGlobalFocus = 0x8000,
};

struct PlatformWaveOut;
struct PlatformLoopOutput;
struct PlatformLoopBuffer;

// What a back end implements. stream names the sound track an output is for (0 to 6); a
// recording back end keeps one recording per stream.
struct PlatformSoundBackend {
    const char* Name;
    // Wave output.
    uint32_t (*WaveOpen)(PlatformWaveOut** out, const PlatformPcmFormat* format, uint32_t stream);
    uint32_t (*WaveWrite)(PlatformWaveOut* out, PlatformWaveHeader* header);
    // Brings the done flags of the written headers up to date.
    void (*WavePoll)(PlatformWaveOut* out);
    // Stops playing; every written header is marked done.
    void (*WaveReset)(PlatformWaveOut* out);
    void (*WaveClose)(PlatformWaveOut* out);
    // Looping buffer output.
    uint32_t (*LoopCreate)(PlatformLoopOutput** out);
    uint32_t (*LoopSetWindow)(PlatformLoopOutput* out, uintptr_t window);
    uint32_t (*LoopSetPrimaryFormat)(PlatformLoopOutput* out, const PlatformPcmFormat* format);
    uint32_t (*LoopCreateBuffer)(PlatformLoopOutput* out, const PlatformPcmFormat* format,
                                 uint32_t bytes, uint32_t flags, uint32_t stream,
                                 PlatformLoopBuffer** buffer);
    void (*LoopRelease)(PlatformLoopOutput* out);
    uint32_t (*BufferPlay)(PlatformLoopBuffer* b);  // looping, from the present position
    uint32_t (*BufferStop)(PlatformLoopBuffer* b);
    uint32_t (*BufferSetPosition)(PlatformLoopBuffer* b, uint32_t offset);
    uint32_t (*BufferGetPosition)(PlatformLoopBuffer* b, uint32_t* playCursor);
    // Locks bytes at offset: one region, or two when they wrap past the buffer's end.
    uint32_t (*BufferLock)(PlatformLoopBuffer* b, uint32_t offset, uint32_t bytes, void** part1,
                           uint32_t* size1, void** part2, uint32_t* size2);
    uint32_t (*BufferUnlock)(PlatformLoopBuffer* b);
    void (*BufferRelease)(PlatformLoopBuffer* b);
    // Whether the looping buffer output exists at all, asked when the DSOUND.DLL facility is
    // looked up (null: it always does). A back end whose output is an optional system library
    // answers missing without it, and the driver then takes the wave output.
    bool (*LoopAvailable)();
};

// Registers a back end under its name (a later one of the same name replaces it).
void PlatformRegisterSound(const PlatformSoundBackend* backend);
// The back end chosen for the process (the none back end when nothing else serves).
const PlatformSoundBackend* PlatformSound();
// Chooses again by name, for tests; null repeats the choice from QUAPLEX_AUDIO.
void PlatformChooseSound(const char* name);

// The looping buffer output's entry, as the run-time facility "DSOUND.DLL" answers it for the
// symbol "DirectSoundCreate": creates the output object of the chosen back end.
typedef uint32_t (*PlatformLoopCreateEntry)(PlatformLoopOutput** out);

// The window the looping buffer output serves when no window was given: a finder that the
// desktop installs (null: none, answered 0).
void PlatformSetSoundWindowFinder(uintptr_t (*finder)());
uintptr_t PlatformFindSoundWindow();
