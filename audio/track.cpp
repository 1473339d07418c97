// Sound tracks: opening, frame delivery, the sound clock's tests, pause and resume, the reset
// at the first frame, closing.
#include "audio/track.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "audio/decompress.h"
#include "audio/driver.h"
#include "audio/service.h"
#include "audio/sound/waveout/waveout.h"
#include "movie/wide_math.h"
#include "movie/internal.h"

namespace {

// DueLow and LagLow count in 1/1024 bytes to keep the fraction of a frame's sound. Whole folds
// move into DueBase so the 32-bit counters do not overflow in a long movie.
constexpr uint32_t kDueFold = 262144000;  // 256000 bytes in 1/1024 units
constexpr uint32_t kLagFold = 33554432;   // 32768 bytes in 1/1024 units

// Bytes per sample frame of a track.
uint32_t FrameBytes(const SoundTrack* t) { return (t->Stereo ? 2u : 1u) * (t->Is16Bit ? 2u : 1u); }

// Moves a ring position on by n, at most the ring size. Landing exactly on RingEnd answers
// RingStart, so a stored position always lies inside the ring.
uint8_t* Advanced(const SoundTrack* t, uint8_t* p, uint32_t n) {
    const uint32_t before = static_cast<uint32_t>(t->RingEnd - p);
    return n < before ? p + n : t->RingStart + (n - before);
}

// Fills n bytes of the ring from p with silence, wrapping.
void FillSilence(SoundTrack* t, uint8_t* p, uint32_t n) {
    const uint32_t before = static_cast<uint32_t>(t->RingEnd - p);
    const uint32_t first = std::min(n, before);
    std::memset(p, SilenceByte(t), first);
    std::memset(t->RingStart, SilenceByte(t), n - first);
}

// The audio this frame holds for track k: the unpacked length of a compressed chunk, the bytes
// after the size field of a raw one, 0 without a chunk (or a compressed chunk too short to hold
// its length).
uint32_t ReadSize(const uint8_t* chunk) {
    uint32_t size;
    std::memcpy(&size, chunk, 4);
    return size;
}

uint32_t ChunkLength(const Quap* m, uint32_t k) {
    const uint8_t* c = m->AudioChunk[k];
    if (!c) return 0;
    const uint32_t size = ReadSize(c);
    // The size field counts its own 4 bytes, hence the subtraction; a compressed chunk needs 8 for
    // the size and the unpacked length.
    if (!(m->TrackDesc[k] & kTrackCompressed)) return size - 4;
    if (size < 8) return 0;
    uint32_t unpacked;
    std::memcpy(&unpacked, c + 4, 4);
    return unpacked;
}

// Puts one frame's sound for track k into the ring: cut it to the free room, add silence if the
// driver ran dry, write the audio, and publish the new byte count last.
void DeliverTrack(Quap* m, uint32_t k, uint32_t length) {
    SoundTrack* t = m->Tracks[k];
    const uint32_t queued = QueuedOf(t).load();
    if (queued + static_cast<uint64_t>(length) > t->RingSize) {
        // With a ring of 8192 bytes and 8000 queued, a 400-byte chunk is cut to 192; the rest is
        // lost and counted as an overflow.
        length = t->RingSize - queued;
        // A compressed chunk decodes whole sample frames only.
        if (m->TrackDesc[k] & kTrackCompressed) length -= length % FrameBytes(t);
        t->Overflows += 1;
    }
    // The delivery after an answered starvation clears both marks, so one starvation does not
    // bring a cushion with every following frame.
    if (t->StarvationAnswered) {
        t->StarvationAnswered = 0;
        StarvedOf(t).store(0);
    }
    uint32_t silence = 0;
    if (StarvedOf(t).load()) {
        t->StarvationAnswered = 1;
        // The silence brings this delivery up to Prebuffer bytes, as far as the ring has room: a
        // Prebuffer of 16384 and a chunk of 4096 give 12288. A track that has delivered nothing
        // yet gets none.
        if (length < t->Prebuffer && t->Delivered != 0) {
            silence = std::min(t->Prebuffer - length, t->RingSize - queued - length);
            if (silence != 0) {
                t->SoundSkips += 1;
                FillSilence(t, t->WritePos, silence);
                // Delivered grows by the same silence below, so the due position has to move with
                // it or the picture would run ahead of the sound by that much.
                t->DueBase += silence;
                t->WritePos = Advanced(t, t->WritePos, silence);
            }
        }
    }
    if (length != 0) {
        const uint8_t* chunk = m->AudioChunk[k];
        if (m->TrackDesc[k] & kTrackCompressed) {
            if (!DecompressAudio(chunk + 8, length, AudioTreeWorkspace, t->RingStart, t->RingEnd,
                                 t->WritePos, chunk + ReadSize(chunk))) {
                // Sound that cannot be decoded plays as silence.
                MarkMalformed(m);
                // Overwrites whatever the decoder wrote before failing. The length still counts as
                // delivered, so the sound clock keeps its pace.
                FillSilence(t, t->WritePos, length);
            }
        } else {
            CopyRawAudio(chunk, length, t->RingStart, t->RingEnd, t->WritePos);
        }
    }
    t->Delivered += silence + length;
    t->WritePos = Advanced(t, t->WritePos, length);
    // Raised only once the bytes are in the ring, because a service on the timer thread may copy
    // out anything this counter covers.
    QueuedOf(t).fetch_add(silence + length);
}

uint32_t TracksOfMovie(const Quap* m) {
    uint32_t n = 0;
    for (const SoundTrack* t : m->Tracks) n += t != nullptr;
    return n;
}

}  // namespace

// Checks the format, sizes the ring, then opens the track in the driver. On failure the caller
// frees the SoundTrack itself; the ring is already released here.
bool OpenSoundTrack(Quap* m, uint32_t n) {
    if (!SoundDriverSelected()) QuapSelectWaveOut();
    SoundTrack* t = m->Tracks[n];
    const uint32_t desc = m->TrackDesc[n];
    const uint32_t rate = desc & kTrackRateMask;
    if (!(desc & kTrackPresent) || rate == 0) return false;
    const bool sixteen = desc & kTrack16Bit, stereo = desc & kTrackStereo;
    const uint32_t bps = rate * (sixteen ? 2 : 1) * (stereo ? 2 : 1);

    // Every figure of the track must fit its 32-bit field, and its ring a sane size.
    const uint64_t bpf = quapmath::MulDiv64(uint64_t(bps) * 1024, m->Period, 100000);
    if (bpf > 0xFFFFFFFFu) return false;
    // Half a second of sound in 1/1024 bytes. LagLow starts this far ahead of DueLow and both
    // advance together.
    const uint64_t lag = static_cast<uint64_t>(bps) * 512;
    if (bpf + lag + kDueFold > 0xFFFFFFFFull) return false;
    // One second plus two video frames of sound, raised to a multiple of 4096: 176400 + 14112
    // becomes 192512.
    uint64_t ring = (bps + bpf / 512 + 4095) & ~uint64_t(4095);
    ring = std::max<uint64_t>(ring, 8192);
    if (ring > kMaxRingSize) return false;

    if (!AudioTreeWorkspace && !AllocAudioTreeWorkspace(m)) return false;
    std::memset(t, 0, sizeof *t);
    t->Number = n;
    t->BytesPerFrame = static_cast<uint32_t>(bpf);
    t->LagLow = static_cast<uint32_t>(lag);
    t->RingSize = static_cast<uint32_t>(ring);
    t->RingStart = static_cast<uint8_t*>(CountedAlloc(m, t->RingSize));
    if (!t->RingStart) {
        m->MemoryInUse -= t->RingSize;
        return false;
    }
    t->ReadPos = t->WritePos = t->RingStart;
    t->RingEnd = t->RingStart + t->RingSize;
    t->BytesPerSecond = bps;
    t->SampleRate = rate;
    t->Is16Bit = sixteen;
    t->Stereo = stereo;
    // The driver reads the rate and format from the track, so those fields must be filled before
    // this call.
    if (!SoundDriverSlots.OpenTrack(t, m->OpenFlags)) {
        CountedFree(m, t->RingStart, t->RingSize);
        return false;
    }
    // The re-queued cushion of a resume must lie inside the ring.
    t->Prebuffer = std::min(m->AudioSize[n] & ~3u, t->RingSize);
    // The first track to open becomes the master, whose played bytes drive the waiting and
    // skipping of video.
    if (m->MasterTrack == -1) m->MasterTrack = static_cast<int32_t>(n);
    OpenTrackCount += 1;
    return true;
}

void OpenSoundTracks(Quap* m, uint32_t flags) {
    for (uint32_t n = 0; n < kQuapMaxTracks; ++n) {
        if (!(flags & (kOpenTrack0 << n))) continue;
        m->Tracks[n] = static_cast<SoundTrack*>(CountedAlloc(m, sizeof(SoundTrack)));
        if (m->Tracks[n] && OpenSoundTrack(m, n)) {
            m->OpenFlags |= kOpenTrack0 << n;
            continue;
        }
        if (m->Tracks[n]) AlignedFree(m->Tracks[n]);
        // Taken back whether the allocation or the opening failed; the open flag is set only on
        // success.
        m->MemoryInUse -= sizeof(SoundTrack);
        m->Tracks[n] = nullptr;
    }
}

// Called per frame: advances the master's due position by one frame of sound, then delivers the
// frame's chunks to the open tracks.
void DeliverFrameSound(Quap* m) {
    if (m->MasterTrack == -1 || m->SoundPaused) return;
    if (m->Period != 0) m->SoundWait = 1;
    SoundTrack* master = m->Tracks[m->MasterTrack];
    master->DueLow += master->BytesPerFrame;
    master->LagLow += master->BytesPerFrame;
    while (master->DueLow > kDueFold && master->LagLow > kLagFold) {
        master->DueLow -= kDueFold;
        master->LagLow -= kDueFold;
        master->DueBase += kDueFold / 1024;
    }

    uint32_t first = kQuapMaxTracks;
    for (uint32_t k = 0; k < kQuapMaxTracks; ++k)
        if (m->OpenFlags & (kOpenTrack0 << k)) {
            first = k;
            break;
        }
    // The first open track decides for the frame: if it has no sound, the other tracks are not
    // delivered either.
    if (first < kQuapMaxTracks) {
        const uint32_t length = ChunkLength(m, first);
        m->Tracks[first]->NoSound = length == 0;
        if (length != 0) {
            // Lets the driver empty what it can from the rings first, which leaves more room for
            // the new chunks.
            QuapServiceSound();
            for (uint32_t k = first; k < kQuapMaxTracks; ++k)
                if (m->OpenFlags & (kOpenTrack0 << k))
                    DeliverTrack(m, k, k == first ? length : ChunkLength(m, k));
        }
    }

    // Due sound must not pass what was delivered, or SoundClockWait would wait for bytes that
    // never play. Taking DueLow off LagLow keeps the half-second gap.
    if (DuePosition(master) > master->Delivered) {
        master->LagLow -= master->DueLow;
        master->DueLow = 0;
        master->DueBase = master->Delivered;
    }
}

// True when the played sound has reached the lag limit, half a second past the due position, so
// the picture is late. It also cancels the wait for this frame.
bool ShouldSkipVideo(Quap* m) {
    if (m->MasterTrack == -1 || m->SoundPaused) return false;
    SoundTrack* master = m->Tracks[m->MasterTrack];
    if (master->NoSound) return false;
    if (LagLimit(master) > SoundDriverSlots.PlayedBytes(master)) return false;
    m->SoundWait = 0;
    return true;
}

uint32_t SoundClockWait(Quap* m) {
    if (!m->SoundWait || m->SoundPaused) return 0;
    SoundTrack* master = m->Tracks[m->MasterTrack];
    // The 8 bytes of slack end the wait when the played count stops just short of the due
    // position.
    const uint32_t played = SoundDriverSlots.PlayedBytes(master) + 8;
    if (DuePosition(master) > played) {
        QuapReadIdle(m);
        return 1;
    }
    m->SoundWait = 0;
    return 0;
}

bool QuapSetSoundActive(Quap* m, uint32_t active) {
    if (!m) return false;
    if (m->MasterTrack == -1) return true;
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    if (active == 0) {
        if (!m->SoundPaused) {
            m->PauseFrame = m->FrameNum;
            m->SoundPaused = 1;
            for (SoundTrack* t : m->Tracks) {
                if (!t) continue;
                SoundDriverSlots.PauseTrack(t);
                // Bytes the driver had not yet taken are withdrawn from Delivered and dropped by
                // moving ReadPos up to WritePos.
                t->Delivered -= QueuedOf(t).load();
                QueuedOf(t).store(0);
                t->ReadPos = t->WritePos;
            }
        }
        QuapServiceSound();
        return true;
    }
    if (m->SoundPaused) {
        for (SoundTrack* t : m->Tracks) {
            if (!t) continue;
            // Read before ResumeTrack, since the DirectSound driver restarts its played figures
            // with the new buffer.
            const uint32_t played = SoundDriverSlots.PlayedBytes(t);
            if (m->FrameNum != 0) {
                const uint32_t p = t->Prebuffer;
                const uint32_t behind = static_cast<uint32_t>(t->WritePos - t->RingStart);
                // Steps back p bytes from WritePos to replay the sound last written, wrapping if
                // needed: in a ring of 192512 with WritePos at offset 10000, a p of 16384 gives
                // offset 186128.
                t->ReadPos = p <= behind ? t->WritePos - p : t->WritePos + (t->RingSize - p);
                t->Delivered += p - QueuedOf(t).load();
                QueuedOf(t).store(p);
                // If the movie moved to another frame during the pause, or the top bit of active
                // asks for it, the old sound no longer fits and the cushion is silence instead.
                if (m->FrameNum != m->PauseFrame || (active & 0x80000000u))
                    FillSilence(t, t->ReadPos, p);
                t->LagLow -= t->DueLow;
                t->DueLow = 0;
                t->DueBase = played;
            }
            if (!SoundDriverSlots.ResumeTrack(t)) return false;
            QuapServiceSound();
            // The cushion was just queued again, so an old starvation mark must not make the next
            // delivery add another.
            StarvedOf(t).store(0);
        }
        m->SoundPaused = 0;
    }
    QuapServiceSound();
    return true;
}

void ResetSoundAtFirstFrame(Quap* m) {
    if (m->MasterTrack == -1 || m->Tracks[m->MasterTrack]->Delivered == 0) return;
    // Skips the reset while another movie has sound tracks open.
    if (TracksOfMovie(m) != OpenTrackCount) return;
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    for (SoundTrack* t : m->Tracks) {
        if (!t) continue;
        SoundDriverSlots.ResetTrack(t);
        QueuedOf(t).store(0);
        t->ReadPos = t->WritePos;
        // Must come before DueLow is cleared: it brings LagLow back to its half-second lead.
        t->LagLow -= t->DueLow;
        t->DueBase = t->DueLow = t->Delivered = 0;
    }
}

void CloseSoundTracks(Quap* m) {
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    for (SoundTrack*& t : m->Tracks) {
        if (!t) continue;
        // The driver must let go first: its service reads the ring, and its list runs through the
        // SoundTrack about to be freed.
        SoundDriverSlots.CloseTrack(t);
        AlignedFree(t->RingStart);
        AlignedFree(t);
        t = nullptr;
        OpenTrackCount -= 1;
    }
    m->MasterTrack = -1;
    // The tree workspace is shared by all movies, so it goes only with the last open track of any
    // of them.
    if (OpenTrackCount == 0) FreeAudioTreeWorkspace();
}
