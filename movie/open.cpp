// Opening and closing a movie.
#include <algorithm>
#include <cstring>

#include "audio/decompress.h"
#include "audio/track.h"
#include "movie/internal.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "video/fast_tables.h"
#include "video/target.h"
#include "video/trees.h"

namespace {

constexpr uint32_t kBlock = 4096;

// Everything a failed open has to give back.
struct OpenState {
    Quap* movie = nullptr;
    bool callerRecord = false;
    bool byHandle = false;
    QuapFile file = kInvalidFile;
    uint32_t tablesSize = 0;
    uint32_t treeSetSize = 0;
};

// Gives back what a failed open has taken so far; answers false for the step that failed.
bool Fail(OpenState& s) {
    Quap* m = s.movie;
    if (m) {
        CountedFree(m, m->RingBase, m->RingSize + kBlock);
        CountedFree(m, m->Trees, s.treeSetSize);
        CountedFree(m, m->FastTables, m->FastTablesSize);
        CountedFree(m, m->FrameTypes, s.tablesSize);
        if (!s.callerRecord) AlignedFree(m);
        else std::memset(m, 0, QuapRecordSize);
    }
    if (!s.byHandle && s.file != kInvalidFile) PlatformClose(s.file);
    return false;
}

// Refuses a movie whose own sizes cannot be right, before anything is allocated for them.
bool Damaged(OpenState& s, const char* what) {
    DebugText("Damaged Quaplex file: ");
    DebugText(what);
    DebugText("\r\n");
    return Fail(s);
}

// Frame-size statistics over the N table entries; w is one second's worth of frames.
void FrameStatistics(Quap* m, uint32_t n, uint32_t w) {
    const uint32_t* size = m->FrameSizes;
    uint32_t largest = 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        largest = std::max(largest, size[i]);
        total += size[i];
    }
    m->LargestFrame = largest;
    m->AverageFrame = static_cast<uint32_t>(total / n);
    m->PeakRateFrame = 1;
    if (n - 1 < w) {
        m->PeakRate = static_cast<uint32_t>(total);
        return;
    }
    // Sliding window sums S(i) for i = 1 .. N-1-w; the windows at 0 and at N-w are not examined.
    m->PeakRate = 0;
    uint32_t sum = 0;
    for (uint32_t i = 1; i <= w; ++i) sum += size[i];  // S(1)
    for (uint32_t i = 1; i + w <= n - 1; ++i) {
        if (i > 1) sum += size[i + w - 1] - size[i - 1];
        if (sum > m->PeakRate) {
            m->PeakRate = sum;
            m->PeakRateFrame = i + 1;
        }
    }
}

// The trees' two-level lookup tables in one counted block. Without them (trees that need none,
// no memory) the decoder walks long codes through the trees alone, so this never fails the open.
void BuildMovieFastTables(Quap* m) {
    m->FastTables = nullptr;
    m->FastTablesSize = 0;
    const uint32_t size = FastTablesSize(m->Trees);
    if (size == 0) return;
    auto* block = static_cast<uint32_t*>(CountedAlloc(m, size));
    if (block && BuildFastTables(m->Trees, block, size)) {
        m->FastTables = block;
        m->FastTablesSize = size;
        return;
    }
    CountedFree(m, block, size);
    if (!block) m->MemoryInUse -= size;
}

}  // namespace

void QuapReadDebugSwitch() {
    if (DebugSwitch == 0)
        DebugSwitch = static_cast<uint32_t>(PlatformProfileInt("Quaplex", "Debug", 0)) | 0x1000;
}

namespace {

// What the steps of an open share: the caller's arguments, what the file holds, and everything a
// failed open has to give back.
struct Opening {
    uint32_t flags = 0;
    int32_t extra = -1;
    uint32_t start = 0;      // the clock when the open began
    uint64_t available = 0;  // the movie's bytes in the file, from its first byte on
    uint64_t treesEnd = 0;   // offset of the frame data from the movie's first byte
    uint64_t total = 0;      // sum of all stored frame sizes
    OpenState s;
};

// Gets the file: the caller's handle (possibly inside the caller's record) or the named file.
bool OpenFile(Opening& o, const void* source, uint32_t* startPos) {
    OpenState& s = o.s;
    s.byHandle = o.flags & kOpenByHandle;
    // A caller's record holds a handle, so it only goes with opening by handle; without that
    // flag the movie gets a record of its own, which QuapClose must free.
    if (!s.byHandle) o.flags &= ~kOpenCallerRecord;
    s.callerRecord = o.flags & kOpenCallerRecord;
    *startPos = 0;
    if (s.byHandle) {
        QuapFile handle;
        if (s.callerRecord)
            std::memcpy(&handle, source, sizeof handle);
        else
            handle = static_cast<QuapFile>(reinterpret_cast<uintptr_t>(source));
        if (handle != kInvalidFile) {
            DebugLine("QuapOpen - file handle: ", static_cast<int32_t>(handle));
            *startPos = PlatformTell(handle);
            if (*startPos != 0xFFFFFFFFu) s.file = handle;
        }
    } else {
        const char* name = static_cast<const char*>(source);
        DebugText("QuapOpen - file: ");
        DebugText(name);
        DebugText("\r\n");
        s.file = PlatformOpenRead(name);
    }
    if (s.file == kInvalidFile) {
        DebugText("Couldn't open the Quaplex file\r\n");
        return false;
    }
    return true;
}

// Takes the record (the caller's or a new one) and zero-fills it.
Quap* TakeRecord(Opening& o, const void* source, uint32_t startPos) {
    OpenState& s = o.s;
    Quap* m = s.callerRecord ? static_cast<Quap*>(const_cast<void*>(source))
                             : static_cast<Quap*>(AlignedAlloc(QuapRecordSize));
    if (!m) {
        DebugText("Couldn't allocate Quap structure\r\n");
        Fail(s);
        return nullptr;
    }
    s.movie = m;
    std::memset(m, 0, QuapRecordSize);
    m->MemoryInUse = QuapRecordSize;
    m->PeakMemory = QuapRecordSize;
    m->File = s.file;
    m->StreamPos = startPos;
    if (o.flags & kOpenSimulateSpeed) m->ReadSpeed = DefaultReadSpeed;
    const uint32_t fileSize = PlatformFileSize(s.file);
    o.available = fileSize >= startPos ? fileSize - startPos : 0;
    return m;
}

// Header and tables: the header copy, the period, and the frame-size and frame-type tables.
bool ReadHeaderAndTables(Opening& o, Quap* m, uint32_t* n, uint32_t* w) {
    OpenState& s = o.s;
    uint32_t got = QuapReadBlock(m, m, kQuapHeaderSize);
    if (got < 4 || m->Magic != kQuapMagic) {
        DebugText("Wasn't a Quaplex file\r\n");
        return Fail(s);
    }
    if (got < kQuapHeaderSize) return Damaged(s, "header");
    if (m->Frames == 0) return Damaged(s, "no frames");
    if (m->Width < 4 || m->Height < 4) return Damaged(s, "picture smaller than one block");
    if (static_cast<uint64_t>(m->Width) * m->Height * 2 * 2 > (1ull << 31))
        return Damaged(s, "picture too large");

    if (o.flags & kOpenRateOverride) m->FramePeriod = RateOverride;
    m->Period = m->FramePeriod >= 0 ? static_cast<uint32_t>(m->FramePeriod) * 100
                                    : 0u - static_cast<uint32_t>(m->FramePeriod);
    *w = m->Period == 0 ? 100000 : 100000 / m->Period;
    if (*w == 0) *w = 1;

    const uint64_t n64 = static_cast<uint64_t>(m->Frames) + (m->HeaderFlags & kHeaderRingFrame);
    const uint64_t tablesEnd = kQuapHeaderSize + 5 * n64;
    if (tablesEnd > o.available) return Damaged(s, "frame tables");
    *n = static_cast<uint32_t>(n64);

    s.tablesSize = 5 * *n + 4;
    uint8_t* tables = static_cast<uint8_t*>(CountedAlloc(m, s.tablesSize));
    if (!tables) {
        DebugText("Couldn't allocate track table\r\n");
        return Fail(s);
    }
    // The types take the block's first N bytes and the sizes follow at the next word boundary,
    // which the block's 4 spare bytes leave room for.
    m->FrameTypes = tables;
    m->FrameSizes = reinterpret_cast<uint32_t*>(tables + ((*n + 3) & ~3u));
    QuapReadBlock(m, m->FrameSizes, 4 * *n);
    QuapReadBlock(m, m->FrameTypes, *n);
    m->StreamPos += 5 * *n;
    o.treesEnd = tablesEnd + m->TreesSize;
    return true;
}

// Trees: unpacks the movie's Huffman trees into its TreeSet and builds their lookup tables.
bool UnpackMovieTrees(Opening& o, Quap* m) {
    OpenState& s = o.s;
    if (o.treesEnd > o.available) return Damaged(s, "trees block");
    uint64_t treeSum = 0;
    for (uint32_t size : m->TreeSize) treeSum += size;
    if (treeSum + kTreeSetBase >= (1u << 24)) return Damaged(s, "tree sizes");
    s.treeSetSize = static_cast<uint32_t>(treeSum) + QuapTreeSetBase();
    m->Trees = static_cast<TreeSet*>(CountedAlloc(m, s.treeSetSize));
    if (!m->Trees) return Fail(s);

    const uint32_t scratchSize = std::max<uint32_t>(8192, kBlock + ((m->TreesSize + 3) & ~3u));
    uint8_t* scratch = static_cast<uint8_t*>(CountedAlloc(m, scratchSize));
    if (!scratch) {
        DebugText("Couldn't allocate input buffer\r\n");
        return Fail(s);
    }
    QuapReadBlock(m, scratch + kBlock, m->TreesSize);
    bool treesOk = QuapUnpackTrees(scratch, m->TreesSize, m->Trees, m->TreeSize[0], m->TreeSize[1],
                                   m->TreeSize[2], m->TreeSize[3]);
    CountedFree(m, scratch, scratchSize);
    if (!treesOk) return Damaged(s, "trees");
    BuildMovieFastTables(m);
    m->StreamPos += m->TreesSize + kQuapHeaderSize;
    return true;
}

// Frame-size statistics over the table, checked against what the file holds.
bool MeasureFrames(Opening& o, Quap* m, uint32_t n, uint32_t w) {
    for (uint32_t i = 0; i < n; ++i) o.total += m->FrameSizes[i];
    const uint64_t dataAvailable = o.available - o.treesEnd;
    if (o.total + m->StreamPos > 0xFFFFFFFFull - 8) return Damaged(o.s, "frame sizes");
    FrameStatistics(m, n, w);
    if (m->LargestFrame > dataAvailable) return Damaged(o.s, "frame larger than the file");
    m->TotalFrameBytes = static_cast<uint32_t>(o.total);
    return true;
}

// Buffering: preload, or stream through a read-ahead ring; allocates the ring and the I/O
// buffer and brings frame 0 into memory.
bool SetUpBuffering(Opening& o, Quap* m) {
    OpenState& s = o.s;
    const uint64_t total = o.total;
    const uint64_t dataAvailable = o.available - o.treesEnd;
    bool preload = o.flags & kOpenPreload;
    if (!preload) {
        uint64_t ring;
        if (o.extra == -1) {
            ring = m->Period == 0 ? 12288 : m->PeakRate;
            ring = std::min<uint64_t>(ring, total / 4);
            ring = std::max<uint64_t>(ring, 12288);
            // A ring larger than what the file holds would only ever stay empty.
            ring = std::min<uint64_t>(ring, (dataAvailable + kBlock - 1) & ~uint64_t(kBlock - 1));
        } else {
            ring = static_cast<uint32_t>(o.extra);
        }
        ring = std::max<uint64_t>((ring + kBlock - 1) & ~uint64_t(kBlock - 1), 8192);
        if (total * 4 / 5 > ring) {
            m->RingSize = static_cast<uint32_t>(ring);
            m->IOBufferSize = m->LargestFrame;
        } else {
            preload = true;
        }
    }
    if (preload) {
        o.flags |= kOpenPreload;
        if (total > dataAvailable) return Damaged(s, "frame data larger than the file");
        m->IOBufferSize = static_cast<uint32_t>(total);
    }
    m->OpenFlags = o.flags;  // QuapReadFrame looks at the preload flag

    if (m->RingSize) {
        m->RingBase = static_cast<uint8_t*>(CountedAlloc(m, m->RingSize + kBlock));
        if (!m->RingBase) {
            m->RingSize = 0;
            return Fail(s);
        }
        m->RingRead = m->RingWrite = m->RingBase;
        m->RingWrap = m->RingBase + m->RingSize;
    }
    m->IOBuffer = static_cast<uint8_t*>(CountedAlloc(m, m->IOBufferSize + 8));
    if (!m->IOBuffer) {
        DebugText("Couldn't allocate I/O buffer\r\n");
        return Fail(s);
    }
    std::memset(m->IOBuffer + m->IOBufferSize, 0, 8);

    m->DataStart = m->StreamPos;
    if (preload) {
        QuapReadBlock(m, m->IOBuffer, m->IOBufferSize);
        if (!s.byHandle) PlatformClose(m->File);
        m->File = kInvalidFile;
        m->FrameData = m->IOBuffer;
    } else {
        // The partial block up to the next boundary, so that later reads fall on boundaries;
        // made directly, neither timed nor counted.
        if (m->StreamPos % kBlock != 0) {
            uint32_t got = PlatformRead(m->File, m->RingBase, kBlock - m->StreamPos % kBlock);
            m->RingWrite = m->RingBase + got;
            m->RingFill = got;
        }
        QuapReadFrame(m);
    }
    return true;
}

// Frame 0: decodes its palette against the all-zero palette of the fresh record.
void PrepareFirstFrame(Quap* m) {
    m->PaletteFrame = -1;
    QuapPrepareFrame(m);
}

// Tracks: opens the requested sound tracks, lowest first; a track that does not open leaves its
// bit clear and is no failure of the open.
void OpenTracks(Opening& o, Quap* m) {
    m->MasterTrack = -1;
    m->OpenFlags = o.flags & 0xFFC01FFFu;
    OpenSoundTracks(m, o.flags);
}

// The display layout the flags or the file ask for; a doubled or interlaced picture has twice
// the stored lines.
void ApplyLayout(Opening& o, Quap* m) {
    const uint32_t layout = o.flags & (kOpenInterlaced | kOpenDoubled);
    if (layout == kOpenInterlaced) m->HeaderFlags = (m->HeaderFlags | kHeaderInterlaced) & ~kHeaderDoubled;
    else if (layout == kOpenDoubled) m->HeaderFlags = (m->HeaderFlags | kHeaderDoubled) & ~kHeaderInterlaced;
    else if (layout) m->HeaderFlags &= ~(kHeaderInterlaced | kHeaderDoubled);
    const uint32_t bits = m->HeaderFlags & (kHeaderInterlaced | kHeaderDoubled);
    if (bits == kHeaderInterlaced) m->OpenFlags |= kOpenInterlaced;
    else if (bits == kHeaderDoubled) m->OpenFlags |= kOpenDoubled;
    if (m->OpenFlags & (kOpenInterlaced | kOpenDoubled)) m->Height *= 2;
}

// The open's time, and the background reading it did counted as foreground reading.
void FinishOpenTimings(const Opening& o, Quap* m) {
    m->OpenTime = PlatformClock() - o.start;
    m->ReadTime += m->IdleReadTime;
    m->ReadBytes += m->IdleReadBytes;
    m->IdleReadTime = 0;
    m->IdleReadBytes = 0;
    m->OpenReadTime = m->ReadTime;
}

}  // namespace

Quap* QuapOpen(const void* source, uint32_t flags, int32_t extra) {
    if (!source) return nullptr;
    QuapReadDebugSwitch();
    Opening o;
    o.flags = flags;
    o.extra = extra;
    o.start = PlatformClock();

    uint32_t startPos = 0;
    if (!OpenFile(o, source, &startPos)) return nullptr;
    Quap* m = TakeRecord(o, source, startPos);
    if (!m) return nullptr;
    uint32_t n = 0, w = 0;
    if (!ReadHeaderAndTables(o, m, &n, &w)) return nullptr;
    if (!UnpackMovieTrees(o, m)) return nullptr;
    if (!MeasureFrames(o, m, n, w)) return nullptr;
    if (!SetUpBuffering(o, m)) return nullptr;
    PrepareFirstFrame(m);
    OpenTracks(o, m);

    m->NextDue = 0xFFFFFFFFu;
    if (o.flags & kOpenFillRing)
        while (QuapReadIdle(m) != 0) {
        }
    ApplyLayout(o, m);
    FinishOpenTimings(o, m);

    DebugLine("QuapOpen returned: ", DebugAddress(m));
    return m;
}

void QuapClose(Quap* movie) {
    if (!movie) return;
    DebugLine("QuapClose: ", DebugAddress(movie));
    if (movie->MasterTrack != -1) CloseSoundTracks(movie);
    if (OpenTrackCount == 0) FreeAudioTreeWorkspace();
    if (movie->File != kInvalidFile && !(movie->OpenFlags & kOpenByHandle)) PlatformClose(movie->File);
    QuapReleaseDecodeTarget(movie);
    AlignedFree(movie->Trees);
    AlignedFree(movie->FastTables);
    AlignedFree(movie->FrameTypes);
    AlignedFree(movie->IOBuffer);
    AlignedFree(movie->RingBase);
    const bool callerRecord = movie->OpenFlags & kOpenCallerRecord;
    std::memset(movie, 0, QuapRecordSize);
    if (!callerRecord) AlignedFree(movie);
}
