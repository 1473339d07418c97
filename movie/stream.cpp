// Bringing a movie's bytes into memory: preloaded, or streamed through a read-ahead ring that
// is filled in whole 4096-byte blocks while the player waits and drained as frames are read.
#include <algorithm>
#include <cstring>

#include "audio/service.h"
#include "audio/track.h"
#include "movie/internal.h"
#include "platform/clock.h"

uint32_t DefaultReadSpeed = 0;
uint32_t OpenTrackCount = 0;

namespace {

constexpr uint32_t kBlock = 4096;
constexpr uint32_t kPiece = 16384;

// Resets the ring to empty.
void EmptyRing(Quap* movie) {
    movie->RingRead = movie->RingWrite = movie->RingBase;
    movie->RingWrap = movie->RingBase + movie->RingSize;
    movie->RingFill = 0;
}

// Finishes a foreground read: counts it and applies the simulated read speed.
void FinishRead(Quap* movie, uint32_t t0, uint32_t fromFile) {
    movie->ReadBytes += fromFile;
    WaitForReadSpeed(movie, t0, fromFile);
    movie->ReadTime += PlatformClock() - t0;
}

// Reads straight from the file, timed and counted, bypassing the ring.
uint32_t ReadDirect(Quap* movie, uint8_t* destination, uint32_t count) {
    const uint32_t t0 = PlatformClock();
    uint32_t got = PlatformRead(movie->File, destination, count);
    FinishRead(movie, t0, got);
    return got;
}

}  // namespace

void QuapSetReadSpeed(uint32_t bytesPerSecond) { DefaultReadSpeed = bytesPerSecond; }

uint32_t QuapReadBlock(Quap* movie, void* destination, uint32_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    if (!movie->RingBase) return ReadDirect(movie, out, count);

    const uint32_t t0 = PlatformClock();
    uint32_t fromFile = 0, delivered = 0;
    for (;;) {
        // Hand out what the ring holds.
        while (movie->RingFill > 0 && count > 0) {
            uint32_t k = std::min({static_cast<uint32_t>(movie->RingWrap - movie->RingRead),
                                   count, movie->RingFill});
            std::memcpy(out, movie->RingRead, k);
            movie->RingFill -= k;
            movie->StreamPos += k;
            movie->RingRead += k;
            if (movie->RingRead == movie->RingWrap) {
                movie->RingRead = movie->RingBase;
                movie->RingWrap = movie->RingBase + movie->RingSize;
                if (movie->RingFill == 0) movie->RingWrite = movie->RingBase;
            }
            delivered += k;
            count -= k;
            out += k;
        }
        QuapServiceSound();
        // The bulk goes straight to the destination in whole blocks.
        bool shortRead = false;
        while (count > kBlock) {
            uint32_t piece = count > kPiece ? kPiece : count & ~(kBlock - 1);
            uint32_t got = PlatformRead(movie->File, out, piece);
            count -= got;
            out += got;
            delivered += got;
            fromFile += got;
            movie->StreamPos += got;
            QuapServiceSound();
            if (got < piece && count > 0) {
                movie->ReadError = 1;
                shortRead = true;
                break;
            }
        }
        if (shortRead || count == 0) break;
        // The last partial block goes through the ring; its rest stays there.
        uint32_t got = PlatformRead(movie->File, movie->RingBase, kBlock);
        fromFile += got;
        movie->RingRead = movie->RingBase;
        movie->RingWrite = movie->RingBase + got;
        movie->RingWrap = movie->RingBase + movie->RingSize;
        movie->RingFill = got;
        if (got < count) {
            movie->ReadError = 1;
            break;
        }
    }
    FinishRead(movie, t0, fromFile);
    return delivered;
}

void QuapReadFrame(Quap* movie) {
    if (movie->OpenFlags & kOpenPreload) return;
    movie->FrameData = movie->IOBuffer;
    uint32_t size = movie->FrameSizes[movie->FrameNum];
    uint32_t got = QuapReadBlock(movie, movie->IOBuffer, size);
    // Whatever a short read did not deliver reads as zeros rather than as an older frame.
    if (got < size) std::memset(movie->IOBuffer + got, 0, size - got);
}

uint32_t QuapReadIdle(Quap* movie) {
    if (!movie || movie->FrameNum >= movie->Frames) return 0;
    if (!movie->RingBase || movie->RingSize - movie->RingFill < kBlock) return 0;
    const uint32_t t0 = PlatformClock();
    uint32_t got = PlatformRead(movie->File, movie->RingWrite, kBlock);
    movie->RingFill += got;
    movie->RingWrite += got;
    if (movie->RingWrite > movie->RingWrap) {
        movie->RingWrap = movie->RingWrite;
        movie->RingWrite = movie->RingBase;
    }
    if (movie->RingFill > movie->PeakRingFill) movie->PeakRingFill = movie->RingFill;
    movie->IdleReadBytes += got;
    WaitForReadSpeed(movie, t0, got);
    movie->IdleReadTime += PlatformClock() - t0;
    return got;
}

void QuapSeekFrame(Quap* movie) {
    if (movie->FrameNum == 0) {
        std::memset(movie->Palette, 0, sizeof movie->Palette);
        ResetSoundAtFirstFrame(movie);
    }
    uint32_t offset = 0;
    for (uint32_t i = 0; i < movie->FrameNum; ++i) offset += movie->FrameSizes[i];
    if (movie->OpenFlags & kOpenPreload) {
        movie->FrameData = movie->IOBuffer + offset;
        return;
    }
    const uint32_t target = movie->DataStart + offset;
    if (movie->StreamPos <= target && target - movie->StreamPos <= movie->RingFill) {
        // The frame is already in the ring: drop what lies before it.
        uint32_t drop = target - movie->StreamPos;
        movie->RingFill -= drop;
        movie->RingRead += drop;
        if (movie->RingRead >= movie->RingWrap) {
            movie->RingRead = movie->RingBase + (movie->RingRead - movie->RingWrap);
            movie->RingWrap = movie->RingBase + movie->RingSize;
        }
    } else {
        EmptyRing(movie);
        PlatformSeek(movie->File, target);
        if (target % kBlock != 0) {
            // Read up to the next block boundary, timed and counted like any stream read.
            uint32_t got = ReadDirect(movie, movie->RingBase, kBlock - target % kBlock);
            movie->RingWrite = movie->RingBase + got;
            movie->RingFill = got;
        }
    }
    movie->StreamPos = target;
    QuapReadFrame(movie);
}
