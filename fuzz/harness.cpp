// The fuzz targets' work, shared with the regression tests that replay every input that ever
// crashed, hung or leaked.
#include "fuzz/harness.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/decompress.h"
#include "audio/driver.h"
#include "movie/quap.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/sound.h"
#include "video/bitreader.h"
#include "video/fast_tables.h"
#include "video/rects.h"
#include "video/target.h"
#include "video/trees.h"

namespace {

struct Layout {
    uint32_t openFlags;
    uint32_t mode;   // decode target mode
    uint32_t pixel;  // bytes per pixel
};

// Decodes a frame's sound chunks the way a tool does, into a small ring that wraps.
void DecodeSound(Quap* q, std::vector<uint32_t>& workspace, std::vector<uint8_t>& ring) {
    for (uint32_t k = 0; k < kQuapMaxTracks; ++k) {
        const uint8_t* c = q->AudioChunk[k];
        if (!c) continue;
        uint32_t length = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
        if (q->TrackDesc[k] & kTrackCompressed) {
            if (length < 8) continue;
            uint32_t unpacked = uint32_t(c[4]) | uint32_t(c[5]) << 8 | uint32_t(c[6]) << 16 | uint32_t(c[7]) << 24;
            uint32_t count = unpacked < ring.size() ? unpacked : uint32_t(ring.size());
            DecompressAudio(c + 8, count, workspace.data(), ring.data(), ring.data() + ring.size(),
                            ring.data() + ring.size() / 3, c + length);
        } else {
            uint32_t count = length - 4 < ring.size() ? length - 4 : uint32_t(ring.size());
            CopyRawAudio(c, count, ring.data(), ring.data() + ring.size(), ring.data() + ring.size() / 2);
        }
    }
}

// A sound output that plays every block at once, so that the tracks' rings are drained and
// refilled through the driver on every service.
const PlatformSoundBackend instantSound = {
    "instant",
    [](PlatformWaveOut** out, const PlatformPcmFormat*, uint32_t) {
        static int device;
        *out = reinterpret_cast<PlatformWaveOut*>(&device);
        return 0u;
    },
    [](PlatformWaveOut*, PlatformWaveHeader* h) {
        h->Flags |= kWaveDone;
        return 0u;
    },
    [](PlatformWaveOut*) {}, [](PlatformWaveOut*) {}, [](PlatformWaveOut*) {},
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr,
};

bool Play(const uint8_t* data, size_t size, const Layout& layout, int32_t extra) {
    QuapFile file = PlatformOpenMemory(data, size);
    Quap* q = QuapOpen(reinterpret_cast<void*>(uintptr_t(file)), kOpenByHandle | layout.openFlags, extra);
    const bool opened = q != nullptr;
    // Decoding costs time in proportion to the picture, whatever the file holds: a picture of a
    // few bytes' worth of 0-bit codes may still cover a gigapixel. Such pictures are opened and
    // closed only, so that the fuzzer spends its time on the rules rather than on filling pixels.
    if (q && uint64_t(q->Width) * q->Height > (1u << 20)) {
        QuapClose(q);
        q = nullptr;
    }
    if (q) {
        const uint32_t pitch = (q->Width * layout.pixel + 7) & ~7u;
        std::vector<uint8_t> picture(size_t(pitch) * q->Height);
        QuapSetDecodeTarget(q, 0, 0, pitch, q->Height, picture.data(), layout.mode);
        std::vector<uint32_t> workspace(kAudioTreeWorkspaceSize / 4);
        std::vector<uint8_t> ring(4096);
        // One pass and a little more, so that looping is taken too.
        const uint64_t frames = uint64_t(q->Frames) + 2;
        for (uint64_t n = 0; n < frames; ++n) {
            QuapDecodeFrame(q);
            uint32_t rects = 0;
            while (QuapChangedRect(q, n % 3) && ++rects < 100000) {
            }
            DecodeSound(q, workspace, ring);
            QuapAdvance(q);
            QuapMustWait(q);
        }
        QuapSummary summary;
        QuapGetSummary(q, &summary);
        QuapClose(q);
    }
    PlatformClose(file);
    return opened;
}

}  // namespace

bool FuzzPlayback(const uint8_t* data, size_t size) {
    static const Layout layouts[] = {
        {0, 0, 1},
        {0, kTarget565, 2},
        {kOpenDoubled, kTargetBottomUp, 1},
        {kOpenInterlaced, kTarget555, 2},
    };
    bool opened = false;
    for (const Layout& layout : layouts)
        opened |= Play(data, size, layout, layout.openFlags ? 8192 : -1);

    // Once more with every track opened on the waveOut driver, on a clock that stands still.
    const bool wasVirtual = PlatformClockIsVirtual();
    const char* sound = PlatformSound()->Name;
    const SoundDriver slots = SoundDriverSlots;
    PlatformRegisterSound(&instantSound);
    PlatformChooseSound("instant");
    PlatformSetVirtualClock(true);
    ResetSoundDriverSlots();
    QuapSelectWaveOut();
    Play(data, size, Layout{kOpenTrackMask, 0, 1}, -1);
    SoundDriverSlots = slots;
    PlatformSetVirtualClock(wasVirtual);
    PlatformChooseSound(sound);
    return opened;
}

bool FuzzTrees(const uint8_t* data, size_t size) {
    if (size < 16) return false;
    uint32_t sizes[4];
    std::memcpy(sizes, data, 16);
    uint64_t total = kTreeSetBase;
    for (uint32_t& s : sizes) {
        s %= 1u << 20;  // larger than any tree needs; the unpacking refuses those
        total += s;
    }
    const uint8_t* block = data + 16;
    const uint32_t blockSize = uint32_t(size - 16);
    std::vector<uint32_t> storage((total + 3) / 4);
    std::vector<uint8_t> scratch(std::max<size_t>(8192, 4096 + ((blockSize + 3) & ~3u)));
    std::memcpy(scratch.data() + 4096, block, blockSize);
    TreeSet* trees = reinterpret_cast<TreeSet*>(storage.data());
    if (!QuapUnpackTrees(scratch.data(), blockSize, trees, sizes[0], sizes[1], sizes[2], sizes[3]))
        return false;
    // The decoder's two-level tables for these trees.
    if (uint32_t fastSize = FastTablesSize(trees)) {
        std::vector<uint32_t> fast(fastSize / 4);
        BuildFastTables(trees, fast.data(), fastSize);
    }
    // Decode values from the present trees, the block itself serving as a code stream.
    ResetTreeCaches(trees);
    BitReader reader;
    reader.Start(block, block + blockSize);
    for (int i = 0; i < 256 && !reader.overrun; ++i) {
        uint32_t tree = uint32_t(i) % 4;
        if (trees->Present(tree)) DecodeTreeValue(trees, tree, reader);
    }
    return true;
}

bool FuzzAudio(const uint8_t* data, size_t size) {
    if (size < 6) return false;
    const uint32_t ringSize = 1 + (uint32_t(data[0]) | uint32_t(data[1]) << 8);
    const uint32_t write = (uint32_t(data[2]) | uint32_t(data[3]) << 8) % ringSize;
    const uint32_t count = (uint32_t(data[4]) | uint32_t(data[5]) << 8) % (ringSize + 1);
    // The stream gets a block of exactly its size, so that any read past it is caught.
    std::vector<uint8_t> stream(data + 6, data + size);
    std::vector<uint8_t> ring(ringSize);
    std::vector<uint32_t> workspace(kAudioTreeWorkspaceSize / 4);
    const bool sound = DecompressAudio(stream.data(), count, workspace.data(), ring.data(),
                                       ring.data() + ringSize, ring.data() + write,
                                       stream.data() + stream.size());
    if (size >= 10) {
        std::vector<uint8_t> chunk(data + 2, data + size);
        uint32_t raw = uint32_t(chunk.size() - 4);
        CopyRawAudio(chunk.data(), raw < ringSize ? raw : ringSize, ring.data(), ring.data() + ringSize,
                     ring.data() + write);
    }
    return sound;
}
